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

}  // namespace
}  // namespace velkarn
