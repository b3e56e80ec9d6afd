// SPDX-License-Identifier: GPL-3.0-or-later
// An uploaded set that announces more parts than a set can have: it is refused once,
// when its last announced part arrives, and its parts stay stored.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/part_format.hpp"
#include "e2e_fixture.hpp"

namespace velkarn::testing {
namespace {

constexpr int line_bytes = 62;

std::string part_name(int part) {
    char name[16];
    std::snprintf(name, sizeof name, "BIG.P%02X", static_cast<unsigned>(part));
    return name;
}

// Part `part` of a set announced as `count` parts of one data line each, as the
// body of an upload message.
std::string one_line_part(int part, int count, const std::string& bytes) {
    const std::int32_t size = count * line_bytes;
    coding::code_line header = coding::format_header_line(part, count, "BIG.BIN", size, 64, 1);
    coding::line_bytes data{};
    const std::size_t offset = static_cast<std::size_t>(part - 1) * line_bytes;
    for (std::size_t k = 0; k < data.size() && offset + k < bytes.size(); ++k)
        data[k] = static_cast<std::uint8_t>(bytes[offset + k]);
    coding::code_line line = coding::encode_data_line(data, 0);
    return std::string(header.data(), header.size()) + "\n" +
           std::string(line.data(), line.size()) + "\n" +
           coding::format_footer_line(part_name(part)) + "\n";
}

std::vector<std::string> uploads(const std::vector<int>& order, int count) {
    const std::string bytes = sample_bytes(static_cast<std::size_t>(count) * line_bytes, 5);
    std::vector<std::string> messages;
    for (int part : order)
        messages.push_back(
            message_to_server("USER", part_name(part), one_line_part(part, count, bytes)));
    return messages;
}

std::vector<int> parts_from(int first, int last) {
    std::vector<int> parts;
    for (int k = first; k <= last; ++k) parts.push_back(k);
    return parts;
}

std::vector<import_message> error_replies(const mailbox& box) {
    std::vector<import_message> replies;
    for (import_message& m : box.imported())
        if (m.address() == "SP SYSOP@OWNBBS < OWNBBS") replies.push_back(std::move(m));
    return replies;
}

TEST(OversizedSet, IsRefusedOnceWhenItsLastAnnouncedPartArrives) {
    constexpr int announced = 300;
    struct Case {
        std::vector<std::vector<int>> runs;  // the parts each run's export file brings
        int completing;                      // the part whose upload is refused
        const char* why;
    };
    std::vector<int> all_but_last = parts_from(1, announced - 1);
    std::vector<int> last_first = {announced};
    last_first.insert(last_first.end(), all_but_last.begin(), all_but_last.end());
    const Case cases[] = {
        {{parts_from(1, announced)}, announced, "in order in one run"},
        {{last_first}, announced - 1, "the last announced part first"},
        {{parts_from(1, 255), {announced}, parts_from(256, announced - 1)},
         announced - 1,
         "the first 255 parts, then the last one, then the rest over three runs"},
    };
    for (const Case& c : cases) {
        mailbox box = new_mailbox();
        for (std::size_t r = 0; r < c.runs.size(); ++r) {
            box.export_messages(uploads(c.runs[r], announced));
            run_quietly(box);
            // Until the set is whole, nobody is answered.
            if (r + 1 < c.runs.size()) {
                EXPECT_FALSE(box.exists("IMPORT.TXT")) << c.why;
            }
        }
        std::vector<import_message> replies = error_replies(box);
        EXPECT_EQ(box.imported().size(), replies.size()) << c.why;
        ASSERT_EQ(replies.size(), 1u) << c.why;
        const std::vector<std::string> expected = {
            "SP SYSOP@OWNBBS < OWNBBS", "",
            "An Error when receiving FILES\\" + part_name(c.completing) + " has been detected",
            "File to big", ""};
        EXPECT_EQ(replies[0].lines, expected) << c.why;
        // Nothing is decoded, and every stored part stays.
        EXPECT_EQ(box.list("FILES"), std::vector<std::string>{}) << c.why;
        EXPECT_EQ(box.list("WORK").size(), static_cast<std::size_t>(announced)) << c.why;
    }
}

}  // namespace
}  // namespace velkarn::testing
