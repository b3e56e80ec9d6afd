// SPDX-License-Identifier: GPL-3.0-or-later
// The server context: field limits, the per-run reset, the header block of outgoing
// messages and the message CRC trailer wrapper.
#include "context/server_context.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::temp_dir;

// All the fields are filled before the first one is compared, so a value that ran over its end
// would show up in a neighbour whichever of the two was assigned first.
TEST(ServerContext, TextFieldsAreCutAtTheirLimitsAndLeaveTheirNeighboursAlone) {
    server_context ctx;
    const std::string longer(120, 'x');
    ctx.sender_call = longer;
    ctx.reply_bbs = longer;
    ctx.own_call = longer;
    ctx.operator_call = longer;
    ctx.server_name = longer;
    ctx.request_path = longer;
    ctx.base_dir = longer;
    ctx.work_dir = longer;
    ctx.output_path = longer;
    ctx.new_password = longer;
    // The 120 letters come before the fixed words, so the cut at 59 leaves letters alone and the
    // same comparison serves this field too.
    ctx.error_detail.format("%s Does not exist\n", longer.c_str());

    // The values are views of the fields, so they have to be compared before the short values are
    // assigned further down.
    struct Case {
        const char* field;
        std::string_view value;
        std::size_t limit;
    };
    const Case cases[] = {
        {"sender_call", ctx.sender_call, 29},   {"reply_bbs", ctx.reply_bbs, 79},
        {"own_call", ctx.own_call, 79},         {"operator_call", ctx.operator_call, 9},
        {"server_name", ctx.server_name, 79},   {"request_path", ctx.request_path, 79},
        {"base_dir", ctx.base_dir, 79},         {"work_dir", ctx.work_dir, 79},
        {"output_path", ctx.output_path, 79},   {"new_password", ctx.new_password, 79},
        {"error_detail", ctx.error_detail, 59},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, longer.substr(0, c.limit)) << c.field;

    // A short value after a long one is not mixed with the rest of the long one, and a
    // field written to its limit does not run into the next field.
    ctx.sender_call = "DL1ABC";
    // Twelve characters against a limit of nine: "DB0OPERATORX" keeps "DB0OPERAT".
    ctx.operator_call = "DB0OPERATORX";
    EXPECT_EQ(ctx.sender_call, "DL1ABC");
    EXPECT_EQ(ctx.operator_call, "DB0OPERAT");
    EXPECT_EQ(ctx.own_call, longer.substr(0, 79));
    EXPECT_EQ(ctx.message_type, 'P');
}

// The fields get values other than those expected after a reset, so a field that start_run
// forgets, or one that it clears by mistake, fails its check.
TEST(ServerContext, StartRunResetsThePerRunFieldsOnly) {
    server_context ctx;
    ctx.max_message_size = 20000;
    ctx.min_message_size = 100;
    ctx.base_dir = "C:\\USER";
    ctx.auth_state = 2;
    ctx.message_type = 'B';
    ctx.new_password = "secret";
    ctx.sender_call = "DL1ABC";
    ctx.messages_written = 7;
    ctx.messages_per_file = 3;
    ctx.output_path = "IMPORT.001";
    ctx.own_call = "DB0KOR";
    ctx.error_detail = "left from before";

    start_run(ctx, "C:\\FILES");

    // Both size limits go back to fixed values and not to the 20000 and 100 set above, while the
    // base directory comes from the argument.
    EXPECT_EQ(ctx.max_message_size, 9424);
    EXPECT_EQ(ctx.min_message_size, 4092);
    EXPECT_EQ(ctx.base_dir, "C:\\FILES");
    EXPECT_EQ(ctx.auth_state, 0);
    EXPECT_EQ(ctx.message_type, 'P');
    EXPECT_TRUE(ctx.new_password.empty());
    EXPECT_TRUE(ctx.sender_call.empty());
    // The count carries over between runs; configured values are read anew by the run.
    EXPECT_EQ(ctx.messages_written, 7);
    EXPECT_EQ(ctx.messages_per_file, 3);
    EXPECT_EQ(ctx.output_path, "IMPORT.001");
    EXPECT_EQ(ctx.own_call, "DB0KOR");
    // An error text outlives the start of a run, so code that tests for an empty detail has to
    // clear it first.
    EXPECT_EQ(ctx.error_detail, "left from before");
}

// The header block as written to a fresh file.
std::string header_block(server_context& ctx, std::string_view title,
                         std::optional<destination_line> destination,
                         std::span<const std::string_view> text_lines) {
    temp_dir dir;
    std::string path = dir / "IMPORT.IMP";
    ctx.output_file = platform::open_file(path, platform::open_mode::append_text);
    EXPECT_TRUE(ctx.output_file.is_open());
    write_message_header(ctx, title, destination, text_lines);
    // The file is closed before it is read back, so text still held in a buffer reaches the disk.
    // The directory object has to live until the read is done.
    EXPECT_TRUE(ctx.output_file.close());
    return dir.read("IMPORT.IMP");
}

TEST(MessageHeader, WritesTheBlockLineByLine) {
    // The case table holds a span over this array, so the array must outlive the table.
    const std::string_view notice[] = {"first notice line", "second notice line"};
    struct Case {
        const char* why;
        char type;
        const char* password;
        std::optional<destination_line> destination;
        std::span<const std::string_view> text_lines;
        const char* expected;
    };
    // The title is followed by an empty line in each case. The destination is directory and name
    // joined as they stand, so "\SUB\" brings its own separator and an empty directory leaves the
    // bare name.
    const Case cases[] = {
        {"encoder message with a new password",
         'P',
         "geheim",
         destination_line{"\\SUB\\", "FOO.P01"},
         {},
         "SP DL1ABC@DB0XYZ < DB0KOR\n"
         "7+ File: FOO.P01\n"
         "\n"
         "Destination: \\SUB\\FOO.P01\n"
         "7PFrom: KORMUL@DB0KOR\n"
         "Pass: geheim\n"},
        {"bulletin, empty password: no Pass line",
         'B',
         "",
         destination_line{"", "FOO.7PL"},
         {},
         "SB DL1ABC@DB0XYZ < DB0KOR\n"
         "7+ File: FOO.P01\n"
         "\n"
         "Destination: FOO.7PL\n"
         "7PFrom: KORMUL@DB0KOR\n"},
        {"no destination, text lines before the from line", 'P', "", std::nullopt, notice,
         "SP DL1ABC@DB0XYZ < DB0KOR\n"
         "7+ File: FOO.P01\n"
         "\n"
         "first notice line\n"
         "second notice line\n"
         "7PFrom: KORMUL@DB0KOR\n"},
    };
    for (const auto& c : cases) {
        // Each case gets a new context, so the password of the first case cannot reach the
        // bulletin that expects no Pass line.
        server_context ctx;
        ctx.message_type = c.type;
        ctx.sender_call = "DL1ABC";
        ctx.reply_bbs = "DB0XYZ";
        ctx.own_call = "DB0KOR";
        ctx.new_password = c.password;
        EXPECT_EQ(header_block(ctx, "7+ File: FOO.P01", c.destination, c.text_lines), c.expected)
            << c.why;
    }
}

// The cut happens when the field is assigned, so 40 letters become 29 before the header is
// written, and the "@" follows the last letter that was kept.
TEST(MessageHeader, AnOverlongSenderIsWrittenCutAtItsLimit) {
    server_context ctx;
    ctx.sender_call = std::string(40, 'S');
    ctx.reply_bbs = "BBS";
    ctx.own_call = "OWN";
    std::string block = header_block(ctx, "T", std::nullopt, {});
    EXPECT_EQ(block.substr(0, block.find('\n')), "SP " + std::string(29, 'S') + "@BBS < OWN");
}

// The order of the calls is the point: the check fails while the report has no trailer, the call
// with false writes one, and the same check then succeeds.
TEST(ContextCrcTrailer, LeavesItsFailureInTheRunsErrorDetail) {
    temp_dir dir;
    dir.write("REPORT", "text\n7PLUS error report: A.ZIP 002 100\n01\n005 FFF\n00\n");
    server_context ctx;
    std::string path = dir / "REPORT";

    EXPECT_EQ(crc_trailer(ctx, path, "7PLUS error", "00\n", true, 0), coding::trailer_failed);
    EXPECT_EQ(ctx.error_detail, "Bad CRC. Wrong version ??\n");

    // The text of the failed check would otherwise still be there, and the empty detail below
    // could not show that the two successful calls leave it alone.
    ctx.error_detail.clear();
    // Writer and checker may give start words of different length as long as both find the same
    // line; here "7P" and "7PLUS error" meet on the report line.
    EXPECT_EQ(crc_trailer(ctx, path, "7P", "00\n", false, 0), coding::trailer_ok);
    EXPECT_EQ(crc_trailer(ctx, path, "7PLUS error", "00\n", true, 0), coding::trailer_ok);
    EXPECT_TRUE(ctx.error_detail.empty());

    // The file holds an error report and no correction, so the start words are not found. That has
    // its own message, apart from the one for a wrong CRC.
    EXPECT_EQ(crc_trailer(ctx, path, "7PLUS corr", " P00:\n", true, 0), coding::trailer_failed);
    EXPECT_EQ(ctx.error_detail, "Failure CRC no start found in\n");
}

}  // namespace
}  // namespace velkarn
