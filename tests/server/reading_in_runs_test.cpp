// The standard line reader, which copies a line's run up to its end in one go, against
// the reader's rules taken one character at a time; and the completeness check, which
// asks for the last part first, on sets with a part missing anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "request_fixture.hpp"
#include "server/part_store.hpp"
#include "server/standard_line.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

// At most 79 characters, the line end kept, one get() at a time.
std::string plain_standard_line(platform::stream& in, bool& got) {
    std::string line;
    while (line.size() < standard_line::capacity) {
        const int c = in.get();
        if (c == platform::end_of_file) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    got = !line.empty();
    return line;
}

TEST(ReadingInRuns, StandardLinesAgreeWithTheCharacterRule) {
    std::mt19937 rng(12);
    testing::temp_dir dir;
    static const char pool[] = "\r\n\r\nab \0\xFF";
    int lines = 0;
    for (int round = 0; round < 150; ++round) {
        std::string content(1 + rng() % 900, ' ');
        for (char& c : content) c = pool[rng() % (sizeof pool - 1)];
        content.insert(rng() % content.size(), std::string(rng() % 250, 'z'));  // long lines
        dir.write("T.TXT", content);
        const auto mode =
            round % 2 ? platform::open_mode::read_text : platform::open_mode::read_binary;
        platform::stream fast = platform::open_file(dir / "T.TXT", mode);
        platform::stream plain = platform::open_file(dir / "T.TXT", mode);
        fast.set_buffer_size(1 + rng() % 90);
        for (;;) {
            standard_line line;
            const bool read = read_standard_line(fast, line);
            bool got = false;
            const std::string expected = plain_standard_line(plain, got);
            ASSERT_EQ(read, got) << "round " << round;
            ASSERT_EQ(fast.tell(), plain.tell()) << "round " << round;
            ASSERT_EQ(fast.eof(), plain.eof()) << "round " << round;
            if (!read) break;
            ASSERT_EQ(std::string(line.view()), expected) << "round " << round;
            ASSERT_EQ(line.text[line.length], '\0');
            ++lines;
        }
    }
    EXPECT_GT(lines, 3000);
}

std::string first_part(int count) {
    const coding::code_line line =
        coding::format_header_line(1, count, "name.zip", 20000, 0x2600, 0x98);
    return "SP X < Y\nNAME.P01\n" + std::string(line.data(), line.size()) + "\n";
}

TEST(ReadingInRuns, ASetIsIncompleteWhicheverPartIsMissing) {
    for (int count : {2, 3, 17, 255}) {
        for (int missing : {0, 1, 2, count / 2, count - 1, count}) {
            if (missing > count) continue;
            testing::request_fixture f("SP KORMUL@KORMUL < USER\nNAME.P01\n");
            testing::current_dir_guard here(f.dir.path());
            f.dir.make_dir("WORK");
            f.ctx.work_dir = "WORK\\";
            for (int k = 1; k <= count; ++k) {
                if (k == missing) continue;
                char name[32];
                std::snprintf(name, sizeof name, "WORK/NAME.P%02X", static_cast<unsigned>(k));
                f.dir.write(name, k == 1 ? first_part(count) : "x\n");
            }
            const std::int16_t expected = missing == 0 ? result::ok : result::incomplete_set;
            EXPECT_EQ(check_parts_complete(f.ctx, "F\\NAME.P01"), expected)
                << count << " parts, missing " << missing;
        }
    }
}

}  // namespace
}  // namespace velkarn
