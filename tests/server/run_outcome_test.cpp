// SPDX-License-Identifier: GPL-3.0-or-later
// What a file-server run notes in its outcome for the run log: why a request was
// dropped or the run could not start, the part stored and its set, a correction that
// came too early or was refused, and a fresh outcome for every run.
#include <gtest/gtest.h>

#include <string>

#include "context/result_codes.hpp"
#include "server_box.hpp"

namespace velkarn {
namespace {

using testing::server_box;

std::string request(std::string_view title, std::string_view body = "") {
    return "SP KORMUL@KORMUL < USER\n" + std::string(title) + "\n" + std::string(body) + "/EX\n";
}

TEST(RunOutcome, SaysWhyARequestWasDropped) {
    struct Case {
        std::string message;
        drop_reason reason;
        const char* why;
    };
    const Case cases[] = {
        {request("FILE: ..\\kormul.cfg"), drop_reason::dots_in_title, "out of the file area"},
        {request("FILE: " + std::string(79, 'A')), drop_reason::name_too_long,
         "a name longer than its field"},
        {request(std::string(100, 'B')), drop_reason::name_too_long, "a title cut inside the name"},
        {"SP KORMUL@KORMUL < USER\n", drop_reason::no_title, "no title line"},
    };
    for (const auto& c : cases) {
        server_box box;
        EXPECT_EQ(box.run(c.message), 0) << c.why;
        EXPECT_EQ(box.ctx.outcome.dropped, c.reason) << c.why;
        EXPECT_EQ(box.ctx.outcome.target_path.view(), "") << c.why;
        EXPECT_FALSE(box.ctx.outcome.error_reply_sent) << c.why;
    }
}

TEST(RunOutcome, SaysWhichFileARunCouldNotOpen) {
    server_box box;
    EXPECT_EQ(run_file_server(box.ctx, "MISSING.$$$", "FILES"), result::cannot_open);
    EXPECT_EQ(box.ctx.outcome.start_failure, run_start_failure::request_file);

    box.dir.make_dir("REPLY.IMP");
    EXPECT_EQ(box.run(request("FILE: NOSUCH.ZIP")), result::cannot_open);
    EXPECT_EQ(box.ctx.outcome.start_failure, run_start_failure::import_file);
    EXPECT_EQ(box.ctx.outcome.import_path.view(), "REPLY.IMP");
    EXPECT_FALSE(box.ctx.outcome.error_reply_sent) << "nothing could be written";
}

TEST(RunOutcome, NamesThePartStoredAndWhetherItsSetIsComplete) {
    server_box box;
    ASSERT_EQ(box.run(request("NAME.P02",
                              "R:240101/1200z @:DB0ABC\n go_7+. 002 of 003 name.zip "
                              "0020000 1234 087 (7PLUS v1.6)\n")),
              0);
    const run_outcome& o = box.ctx.outcome;
    EXPECT_TRUE(o.part_stored);
    EXPECT_EQ(o.part_number, 2);
    EXPECT_EQ(o.part_count, 3);
    EXPECT_EQ(o.part_of.view(), "name.zip");
    EXPECT_EQ(o.set, part_set_state::incomplete);
    EXPECT_EQ(o.target_path.view(), "FILES\\NAME.P02");
    EXPECT_EQ(o.reply_to.view(), "USER@DB0ABC");

    // A part without a header line is stored all the same, with no numbers to tell.
    ASSERT_EQ(box.run(request("NAME.P03", "no header here\n")), 0);
    EXPECT_TRUE(box.ctx.outcome.part_stored);
    EXPECT_EQ(box.ctx.outcome.part_number, 0);
    EXPECT_EQ(box.ctx.outcome.set, part_set_state::incomplete);

    // With the first part stored the set counts as complete and goes to the decoder,
    // which refuses this one: no decoded file, an error reply.
    ASSERT_EQ(box.run(request("NAME.P01", " go_7+. 001 of 003 name.zip\n")), 0);
    EXPECT_EQ(box.ctx.outcome.set, part_set_state::complete);
    EXPECT_TRUE(box.ctx.outcome.decoded_path.empty());
    EXPECT_TRUE(box.ctx.outcome.error_reply_sent);
}

TEST(RunOutcome, TellsACorrectionTooEarlyFromOneRefused) {
    server_box box;
    ASSERT_EQ(box.run(request("NAME.COR", " go_text. NAME.COR\n")), 0);
    EXPECT_EQ(box.ctx.outcome.correction, correction_step::set_incomplete);
    EXPECT_FALSE(box.ctx.outcome.error_reply_sent);

    // The set is there, the correction's CRC trailer is not.
    box.dir.write("WORK/NAME.7PL", " go_7+. 001 of 001 name.zip\n");
    ASSERT_EQ(box.run(request("NAME.COR", " go_text. NAME.COR\n7PLUS correction: NAME.ZIP 10\n")),
              0);
    EXPECT_EQ(box.ctx.outcome.correction, correction_step::not_applied);
    EXPECT_EQ(box.ctx.outcome.correction_failure.view(), "VELKARN.$$$ Contains CRC errors\n");
}

TEST(RunOutcome, EveryRunStartsWithAnEmptyOne) {
    server_box box;
    box.dir.write("FILES/A.TXT", "text");
    ASSERT_EQ(box.run(request("FILE: A.TXT")), 0);
    EXPECT_EQ(box.ctx.outcome.parts_mailed, 1);
    ASSERT_EQ(box.run(request("FILE: ..\\A.TXT")), 0);
    EXPECT_EQ(box.ctx.outcome.parts_mailed, 0);
    EXPECT_EQ(box.ctx.outcome.target_path.view(), "");
    EXPECT_EQ(box.ctx.outcome.dropped, drop_reason::dots_in_title);
}

}  // namespace
}  // namespace velkarn
