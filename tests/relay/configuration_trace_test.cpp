// SPDX-License-Identifier: GPL-3.0-or-later
// Where the configuration readers found each counted line: the file's line numbers that
// a sysop sees, comments passed over, the pieces of an over-long line, ignored lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream.hpp"
#include "relay/relay_configuration.hpp"
#include "server/server_settings.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

struct seen {
    int line_number;
    bool continued;
    std::string text;
    bool operator==(const seen&) const = default;
};

std::vector<seen> seen_lines(const std::vector<counted_line>& lines) {
    std::vector<seen> result;
    for (const auto& line : lines)
        result.push_back({line.place.line_number, line.place.continued, line.text});
    return result;
}

TEST(ConfigurationTrace, RelayPositionsKeepTheirFileLines) {
    testing::temp_dir dir;
    // A comment too long for one read: its rest counts, as the reader takes it.
    std::string long_comment = "# " + std::string(90, 'c') + "\n";
    std::string text = "# relay\r\nbox\n\n" + long_comment + "export.txt\r\n";
    for (int i = 0; i < 12; ++i) text += "a" + std::to_string(i) + "\n";
    dir.write("velkarn.cfg", text);

    relay_settings settings;
    relay_configuration_trace trace;
    ASSERT_TRUE(read_relay_configuration(dir / "velkarn.cfg", settings, &trace));
    ASSERT_EQ(trace.positions.size(), 14u);
    EXPECT_EQ(seen_lines(trace.positions).at(0), (seen{2, false, "BOX"}));
    EXPECT_EQ(seen_lines(trace.positions).at(1), (seen{4, true, std::string(13, 'C')}));
    EXPECT_EQ(seen_lines(trace.positions).at(2), (seen{5, false, "EXPORT.TXT"}));
    EXPECT_EQ(seen_lines(trace.positions).at(13), (seen{16, false, "A10"}));
    EXPECT_EQ(seen_lines(trace.ignored), (std::vector<seen>{{17, false, "A11"}}));
    // The settings are those the reader gives without a trace.
    relay_settings plain;
    ASSERT_TRUE(read_relay_configuration(dir / "velkarn.cfg", plain));
    EXPECT_EQ(settings.export_path.view(), plain.export_path.view());
    EXPECT_EQ(settings.export_path.view(), std::string(13, 'C'));
    EXPECT_EQ(settings.recipient_count, plain.recipient_count);
}

TEST(ConfigurationTrace, ServerLinesKeepTheirFileLines) {
    testing::temp_dir dir;
    dir.write("kormul.cfg", "# settings\n0\n\n#\n" + std::string(85, '9') + "\nlast");
    platform::stream config =
        platform::open_file(dir / "kormul.cfg", platform::open_mode::read_text);
    standard_line line;
    line_place place;
    std::vector<seen> lines;
    while (read_configuration_line(config, line, place))
        lines.push_back({place.line_number, place.continued, std::string(line.view())});
    EXPECT_EQ(lines, (std::vector<seen>{{2, false, "0\n"},
                                        {3, false, "\n"},
                                        {5, false, std::string(79, '9')},
                                        {5, true, "999999\n"},
                                        {6, false, "last"}}));
}

}  // namespace
}  // namespace velkarn
