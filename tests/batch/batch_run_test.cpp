// SPDX-License-Identifier: GPL-3.0-or-later
// The whole relay run: configuration, export file, and what stays when output fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/export_rest.hpp"
#include "batch/batch_run.hpp"
#include "support/file_size_limit.hpp"
#include "support/import_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

using testing::current_dir_guard;
using testing::temp_dir;

std::vector<std::string> entries(const temp_dir& dir, const std::string& sub = "") {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / sub))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct run_box {
    temp_dir dir;
    current_dir_guard here{dir.path()};
    std::string output;

    explicit run_box(const std::string& config) { dir.write("velkarn.cfg", config); }

    int run() {
        ::testing::internal::CaptureStdout();
        int status = batch_run();
        output = ::testing::internal::GetCapturedStdout();
        return status;
    }
};

const std::string relay_only = "box\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\nR1\n";

TEST(RelayMain, NothingUsefulToDo) {
    run_box box("box\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n");
    box.dir.write("EXPORT.TXT", "SP A < B\nt\n go_7+. 001 of 001 x\n/EX\n");
    EXPECT_EQ(box.run(), 0);
    EXPECT_EQ(box.output, "Nothing useful to do\n");
    EXPECT_TRUE(box.dir.exists("EXPORT.TXT"));
    EXPECT_FALSE(box.dir.exists("IMPORT.TXT"));
}

TEST(RelayMain, NoConfigurationOrExportFileEndsQuietly) {
    temp_dir dir;
    current_dir_guard here(dir.path());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(batch_run(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    run_box box(relay_only);
    EXPECT_EQ(box.run(), 0);
    EXPECT_EQ(box.output, "");
    EXPECT_FALSE(box.dir.exists("IMPORT.TXT"));
}

TEST(RelayMain, TheExportFileIsDeletedWhenAllIsRelayed) {
    run_box box(relay_only);
    box.dir.write("EXPORT.TXT", "SP A < B\nplain\ntext only\n/EX\n");
    EXPECT_EQ(box.run(), 0);
    EXPECT_FALSE(box.dir.exists("EXPORT.TXT"));
    EXPECT_FALSE(box.dir.exists("IMPORT.TXT"));

    box.dir.write("EXPORT.TXT", "SP A < B\nt\n go_7+. 001 of 001 x.bin\n/EX\n");
    EXPECT_EQ(box.run(), 0);
    EXPECT_FALSE(box.dir.exists("EXPORT.TXT"));
    EXPECT_EQ(testing::without_copy_ids(box.dir.read("IMPORT.TXT")), "SP R1 < B\nX.7PL\n go_7+. 001 of 001 x.bin\n/EX\n");
}

TEST(RelayMain, AddressesLeftEmptyStillMoveOn) {
    run_box box("box\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nNO\n0\n   \n");
    box.dir.write(
        "EXPORT.TXT",
        "SP A < B\nt\n go_7+. 001 of 001 x.bin\n/EX\nSP C < D\nt\n go_text. y.err\n/EX\n");
    EXPECT_EQ(box.run(), 0);
    EXPECT_FALSE(box.dir.exists("EXPORT.TXT"));
    EXPECT_FALSE(box.dir.exists("IMPORT.TXT"));
}

TEST(RelayMain, BinaryExportFilesEnd) {
    run_box box(relay_only);
    std::string binary;
    for (int i = 0; i < 20000; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
    box.dir.write("EXPORT.TXT", "sp x\n" + binary + "\n go_7+.\n" + binary);
    EXPECT_EQ(box.run(), 0);
    EXPECT_FALSE(box.dir.exists("EXPORT.TXT"));
}

// The messages from the one that could not be relayed on stay for the next run, byte
// for byte; those passed over before it are gone with the rest of the file.
TEST(RelayMain, OutputFailureKeepsTheMessagesNotRelayed) {
    const std::string passed_over = "SP A < B\r\nplain\r\ntext\r\n/EX\r\n";
    const std::string rest =
        "SP C < D\r\nt\r\n go_7+. 001 of 001 x.bin\r\n/EX\r\nSP E < F\r\nt\r\n go_text. "
        "y.err\r\n/EX\r\n";

    run_box box(relay_only);
    box.dir.make_dir("IMPORT.TXT");
    box.dir.write("EXPORT.TXT", passed_over + rest);
    EXPECT_EQ(box.run(), 0);
    // The rest waits in the claimed file, which the next run finishes first.
    EXPECT_EQ(box.dir.read("VELKARN.EXP"), rest);
    EXPECT_EQ(entries(box.dir),
              (std::vector<std::string>{"IMPORT.TXT", "VELKARN.EXP", "velkarn.cfg"}));

    // A write that fails (a full disk) is a failure as well.
    run_box full(relay_only);
    ASSERT_EQ(::symlink("/dev/full", (full.dir / "IMPORT.TXT").c_str()), 0);
    full.dir.write("EXPORT.TXT", passed_over + rest);
    EXPECT_EQ(full.run(), 0);
    EXPECT_EQ(full.dir.read("VELKARN.EXP"), rest);
}

TEST(RelayMain, ServerOutputFailureKeepsTheMessageToo) {
    // Without kormul.cfg the server has no import file to answer in: the message waits.
    run_box box("box\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\n");
    const std::string message = "SP KORMUL < B\nt\n go_7+. 001 of 001 x.bin\n/EX\n";
    box.dir.write("EXPORT.TXT", message);
    EXPECT_EQ(box.run(), 0);
    EXPECT_EQ(box.dir.read("VELKARN.EXP"), message);
}

TEST(KeepExportFrom, RewritesBesideTheFile) {
    temp_dir dir;
    dir.make_dir("BOX");
    dir.write("BOX/EXPORT.TXT", "first\r\nsecond\r\n");
    EXPECT_TRUE(keep_export_from(dir / "BOX/EXPORT.TXT", 7));
    EXPECT_EQ(dir.read("BOX/EXPORT.TXT"), "second\r\n");
    EXPECT_EQ(entries(dir, "BOX"), std::vector<std::string>{"EXPORT.TXT"});

    // When the shortened file cannot be written, the export file stays as it was.
    {
        testing::file_size_limit full(1);
        EXPECT_FALSE(keep_export_from(dir / "BOX/EXPORT.TXT", 2));
    }
    EXPECT_EQ(dir.read("BOX/EXPORT.TXT"), "second\r\n");
    EXPECT_EQ(entries(dir, "BOX"), std::vector<std::string>{"EXPORT.TXT"});
}

// The export file named again as an import file, in any spelling or as a hard link: the
// run would append to what it reads without end. It does not start: the export file
// stays byte for byte, and one line on standard error and in the run log says why.
TEST(RunStart, ExportAndImportAsOneFileKeepTheExportFile) {
    struct Case {
        const char* why;
        const char* export_name;
        const char* import_name;    // the relay's (velkarn.cfg); used without the server
        const char* server_import;  // the server's (kormul.cfg), or empty: server off
        const char* link;          // a hard link of the export file made under this name
    };
    const Case cases[] = {
        {"the same name twice", "EXPORT.TXT", "EXPORT.TXT", "", ""},
        {"another letter case", "EXPORT.TXT", "export.txt", "", ""},
        {"a \".\" step", "EXPORT.TXT", "./EXPORT.TXT", "", ""},
        {"a \".\" step with a backslash", "EXPORT.TXT", ".\\EXPORT.TXT", "", ""},
        {"backslash and slash", "BOX\\EXPORT.TXT", "BOX/EXPORT.TXT", "", ""},
        {"a hard link", "EXPORT.TXT", "LINKED.TXT", "", "LINKED.TXT"},
        {"the server's import file", "EXPORT.TXT", "IMPORT.TXT", "export.txt", ""},
        {"the server's import file as a hard link", "EXPORT.TXT", "IMPORT.TXT", "./LINKED.TXT",
         "LINKED.TXT"},
    };
    const std::string message = "SP KORMUL < B\r\nt\r\n go_7+. 001 of 001 x.bin\r\n/EX\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const bool server = *c.server_import != '\0';
        const std::string relay = std::string("box\n") + c.export_name + "\n" + c.import_name +
                                  "\nFILES\\\n" + (server ? "YES" : "NO") + "\n0\n" +
                                  (server ? "" : "R1\n");
        run_box box(relay);
        box.dir.make_dir("BOX");
        box.dir.make_dir("FILES");
        box.dir.make_dir("WORK");
        if (server)
            box.dir.write("kormul.cfg", std::string("0\n9424\n4092\n") + c.server_import +
                                            "\n-\nOWNBBS\nWORK\\\nSYSOP\n");
        box.dir.write("velkarn.log", "");
        const std::string export_file =
            *c.export_name == 'B' ? "BOX/EXPORT.TXT" : "EXPORT.TXT";
        box.dir.write(export_file, message);
        if (*c.link)
            std::filesystem::create_hard_link(box.dir / export_file, box.dir / c.link);
        const auto before = entries(box.dir);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(box.run(), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(box.dir.read(export_file), message);
        if (*c.link) {
            EXPECT_EQ(box.dir.read(c.link), message);
        }
        // Nothing made: no import file, no progress record.
        EXPECT_EQ(entries(box.dir), before);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("are one file"), std::string::npos) << err;
        const std::string log = box.dir.read("velkarn.log");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("run ended at once: the export file"), std::string::npos) << log;
        EXPECT_NE(log.find("are one file"), std::string::npos) << log;
    }
}

// Files alike in all but their identity are two files: the run goes on.
TEST(RunStart, ACopyOfTheExportFileIsAnotherFile) {
    run_box box(relay_only);
    const std::string message = "SP A < B\nt\n go_7+. 001 of 001 x.bin\n/EX\n";
    box.dir.write("EXPORT.TXT", message);
    box.dir.write("IMPORT.TXT", message);
    EXPECT_EQ(box.run(), 0);
    EXPECT_FALSE(box.dir.exists("EXPORT.TXT"));
    EXPECT_EQ(testing::without_copy_ids(box.dir.read("IMPORT.TXT")),
              message + "SP R1 < B\nX.7PL\n go_7+. 001 of 001 x.bin\n/EX\n");
}

}  // namespace
}  // namespace velkarn
