// SPDX-License-Identifier: GPL-3.0-or-later
// Numbered import files: the first free number of a run, the rollover before each
// encoder message, the count that carries over between runs, and a numbered file that
// cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/server_context.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

// An import area in a temporary directory that is current for the test, so that the
// import paths are relative as a configuration may give them.
class ImportNumbering : public ::testing::Test {
  protected:
    ImportNumbering() : guard_(dir_.path()) {}

    // What a run does before the encoder's first message.
    void start(std::string_view configured_path, std::int16_t per_file) {
        ctx_.output_path = configured_path;
        ctx_.messages_per_file = per_file;
        start_import_numbering(ctx_);
        ctx_.output_file = platform::open_file(ctx_.output_path, platform::open_mode::append_text);
        ASSERT_TRUE(ctx_.output_file.is_open());
    }

    // One encoder message: the rollover check, the message, the count.
    bool send(int number) {
        bool rolled = check_import_rollover(ctx_);
        ctx_.output_file.print("message %d\n", number);
        ++ctx_.messages_written;
        return rolled;
    }

    void send_range(int first, int last) {
        for (int n = first; n <= last; ++n) EXPECT_TRUE(send(n)) << "message " << n;
    }

    void end_run() { ASSERT_TRUE(ctx_.output_file.close()); }

    static std::string messages(int first, int last) {
        std::string text;
        for (int n = first; n <= last; ++n) text += "message " + std::to_string(n) + "\n";
        return text;
    }

    temp_dir dir_;
    current_dir_guard guard_;
    server_context ctx_;
};

TEST_F(ImportNumbering, ThreePerFileSpreadsSevenMessagesOverThreeFiles) {
    start("IMPORT.IMP", 3);
    EXPECT_EQ(ctx_.output_sequence, 1);
    send_range(1, 7);
    EXPECT_EQ(ctx_.output_path, "IMPORT.002");
    EXPECT_EQ(ctx_.output_sequence, 3);
    EXPECT_EQ(ctx_.messages_written, 1);
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), messages(1, 3));
    EXPECT_EQ(dir_.read("IMPORT.001"), messages(4, 6));
    EXPECT_EQ(dir_.read("IMPORT.002"), messages(7, 7));
    EXPECT_FALSE(dir_.exists("IMPORT.003"));
}

TEST_F(ImportNumbering, TheFirstRolloverSkipsNumberedFilesThatExist) {
    dir_.write("IMPORT.001", "old one\n");
    dir_.write("IMPORT.002", "old two\n");
    start("IMPORT.IMP", 2);
    EXPECT_EQ(ctx_.output_sequence, 3);
    EXPECT_EQ(ctx_.output_path, "IMPORT.IMP");  // the run still starts on the configured file
    send_range(1, 3);
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), messages(1, 2));
    EXPECT_EQ(dir_.read("IMPORT.003"), messages(3, 3));
    EXPECT_EQ(dir_.read("IMPORT.001"), "old one\n");
    EXPECT_EQ(dir_.read("IMPORT.002"), "old two\n");
}

TEST_F(ImportNumbering, LaterRolloversAppendToANumberedFileThatExists) {
    dir_.write("IMPORT.002", "old two\n/EX\n");
    start("IMPORT.IMP", 1);
    EXPECT_EQ(ctx_.output_sequence, 1);
    send_range(1, 3);
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.001"), messages(2, 2));
    EXPECT_EQ(dir_.read("IMPORT.002"), "old two\n/EX\n" + messages(3, 3));
}

TEST_F(ImportNumbering, TheBaseNameEndsAtTheFirstFullStopOfThePath) {
    struct Case {
        const char* output_path;
        std::int32_t sequence;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\BBS.DIR\\IMPORT", 1, "C:\\BBS.001"},
        {"C:\\BBS\\IMPORT.IMP", 12, "C:\\BBS\\IMPORT.012"},
        {"IMPORT", 1, "IMPORT.001"},  // no full stop: the number is appended
        {"IMPORT.IMP", 1000, "IMPORT.1000"},
    };
    for (const auto& c : cases) {
        server_context ctx;
        ctx.output_path = c.output_path;
        ctx.output_sequence = c.sequence;
        EXPECT_EQ(next_import_path(ctx), c.expected) << c.output_path;
    }

    // The same rule on real files, relative to the current directory.
    dir_.make_dir("BBS.DIR");
    dir_.write("BBS.001", "");
    start("BBS.DIR\\IMPORT", 1);
    EXPECT_EQ(ctx_.output_sequence, 2);
    send_range(1, 3);
    end_run();
    EXPECT_EQ(dir_.read("BBS.DIR/IMPORT"), messages(1, 1));
    EXPECT_EQ(dir_.read("BBS.002"), messages(2, 2));
    EXPECT_EQ(dir_.read("BBS.003"), messages(3, 3));
}

TEST_F(ImportNumbering, TheCountCarriesOverToTheNextRun) {
    start("IMPORT.IMP", 3);
    send_range(1, 2);
    end_run();

    // The next run starts on the configured file again, with two messages counted.
    start_run(ctx_, "FILES");
    start("IMPORT.IMP", 3);
    EXPECT_EQ(ctx_.messages_written, 2);
    send_range(3, 5);
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), messages(1, 3));
    EXPECT_EQ(dir_.read("IMPORT.001"), messages(4, 5));
}

TEST_F(ImportNumbering, ACountAboveTheLimitNeverRollsOver) {
    ctx_.messages_written = 5;
    start("IMPORT.IMP", 3);
    send_range(1, 6);
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), messages(1, 6));
    EXPECT_FALSE(dir_.exists("IMPORT.001"));
    EXPECT_EQ(ctx_.messages_written, 11);
}

TEST_F(ImportNumbering, ZeroPerFileMeansNoNumberingAndNoRollover) {
    dir_.write("IMPORT.001", "");
    ctx_.output_sequence = 42;
    start("IMPORT.IMP", 0);
    EXPECT_EQ(ctx_.output_sequence, 42);  // numbering did not run
    send_range(1, 4);
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), messages(1, 4));
    EXPECT_EQ(dir_.read("IMPORT.001"), "");
    EXPECT_FALSE(dir_.exists("IMPORT.002"));
    EXPECT_EQ(ctx_.messages_written, 4);  // still counted
}

TEST_F(ImportNumbering, ANumberedFileThatCannotBeOpenedKeepsTheCurrentFile) {
    start("IMPORT.IMP", 2);
    EXPECT_EQ(ctx_.output_sequence, 1);
    dir_.make_dir("IMPORT.001");  // a directory of that name cannot be opened for appending
    send_range(1, 2);
    EXPECT_FALSE(send(3));
    EXPECT_EQ(ctx_.output_path, "IMPORT.IMP");
    EXPECT_EQ(ctx_.output_sequence, 1);
    EXPECT_EQ(ctx_.messages_written, 3);
    EXPECT_TRUE(ctx_.output_file.is_open());
    // Past the limit now, so no further attempt; the messages stay in the current file.
    EXPECT_TRUE(send(4));
    end_run();
    EXPECT_EQ(dir_.read("IMPORT.IMP"), messages(1, 4));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "IMPORT.001"));
}

TEST_F(ImportNumbering, ANumberedNameTooLongForThePathIsNeverCutIntoAnotherName) {
    // 77 characters, a full stop, one more: the numbered name needs 81 characters.
    const std::string base(77, 'A');
    dir_.write(base, "a file of the cut name\n");
    dir_.write(base + ".0", "another file of a cut name\n");
    start(base + ".I", 1);
    send_range(1, 1);
    EXPECT_FALSE(send(2));
    EXPECT_EQ(ctx_.output_path, base + ".I");
    end_run();
    EXPECT_EQ(dir_.read(base + ".I"), messages(1, 2));
    EXPECT_EQ(dir_.read(base), "a file of the cut name\n");
    EXPECT_EQ(dir_.read(base + ".0"), "another file of a cut name\n");

    // A path of 79 characters without a full stop, the import file itself present:
    // the search for a free number ends instead of finding the cut name for ever.
    const std::string full(79, 'B');
    dir_.write(full, "");
    server_context ctx;
    ctx.output_path = full;
    ctx.messages_per_file = 1;
    start_import_numbering(ctx);
    EXPECT_EQ(ctx.output_sequence, 1);
    ctx.messages_written = 1;
    EXPECT_FALSE(check_import_rollover(ctx));
    EXPECT_EQ(ctx.output_path, full);
}

}  // namespace
}  // namespace velkarn
