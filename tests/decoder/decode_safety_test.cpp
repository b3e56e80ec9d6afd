// SPDX-License-Identifier: GPL-3.0-or-later
// Where the decoded file may go and what happens when it cannot be written: a header
// name never leads out of the file area or the work directory, an existing entry is
// never replaced, and a failed write leaves no file behind and every part in place.
#include <gtest/gtest.h>

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "part_builder.hpp"
#include "platform/scratch_names.hpp"
#include "platform/test_switches.hpp"

namespace velkarn::testing {
namespace {

using DecodeSafety = decoder_test;

TEST_F(DecodeSafety, HeaderNameWithDirectoriesDecodesIntoTheFileArea) {
    std::string bytes = random_bytes(300, 41);
    auto parts = build_parts("..\\..\\EV.ZIP", bytes, 10);
    ASSERT_EQ(parts.size(), 1u);
    parts[0].file_name = "EV.7PL";
    store(parts[0]);

    EXPECT_EQ(decode("EV.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/ev.zip"), bytes);
    EXPECT_EQ(entries(""), (std::vector<std::string>{"IMPORT.IMP", "files", "work"}));
    EXPECT_EQ(entries("files"), std::vector<std::string>{"ev.zip"});
}

TEST_F(DecodeSafety, LaterPartsAreReadFromTheWorkDirectoryItself) {
    std::string bytes = random_bytes(62 * 6, 42);
    auto parts = build_parts("SUB/BAR.ZIP", bytes, 2);
    ASSERT_EQ(parts.size(), 3u);
    for (int k = 0; k < 3; ++k) parts[k].file_name = "BAR.P0" + std::to_string(k + 1);
    store_all(parts);
    // A part 2 of the same shape but other bytes in a directory of the same name.
    dir.make_dir("work/sub");
    auto decoy = build_parts("SUB/BAR.ZIP", random_bytes(62 * 6, 43), 2);
    dir.write("work/sub/bar.P02", stored_text(decoy[1]));

    EXPECT_EQ(decode("BAR.P01"), result::ok);
    EXPECT_EQ(dir.read("files/bar.zip"), bytes);
    EXPECT_EQ(entries("work"), std::vector<std::string>{"sub"});
    EXPECT_TRUE(dir.exists("work/sub/bar.P02"));
}

TEST_F(DecodeSafety, DirectoryOccupyingTheNameIsPassedOverLikeAFile) {
    std::string bytes = random_bytes(300, 44);
    dir.make_dir("files/foo.zip");
    store(build_parts("FOO.ZIP", bytes, 10)[0]);
    EXPECT_EQ(decode("FOO.7PL"), result::renamed(1));
    EXPECT_EQ(dir.read("files/foo.001"), bytes);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "files/foo.zip"));
}

TEST_F(DecodeSafety, FileAreaThatCannotTakeTheFileIsAWriteError) {
    std::string bytes = random_bytes(300, 45);
    auto parts = build_parts("FOO.ZIP", bytes, 2);
    store_all(parts);
    std::vector<std::string> stored = entries("work");

    std::string target = dir / "NOWHERE\\FOO.P01";
    EXPECT_EQ(decode_parts(ctx, target, "\\", std::nullopt), result::write_error);
    EXPECT_EQ(ctx.error_detail.view(), "Could not write foo.zip\n");
    EXPECT_EQ(entries("work"), stored);
    EXPECT_FALSE(dir.exists("NOWHERE"));
}

TEST_F(DecodeSafety, WriteThatFailsOnTheWayLeavesNoFileAndKeepsTheParts) {
    std::string bytes = random_bytes(20000, 46);
    auto parts = build_parts("FOO.ZIP", bytes, 100);
    store_all(parts);
    std::vector<std::string> stored = entries("work");
    std::int16_t code;
    {
        file_size_limit limit(4096);
        code = decode("FOO.P01");
    }
    EXPECT_EQ(code, result::write_error);
    EXPECT_EQ(ctx.error_detail.view(), "Could not write foo.zip\n");
    EXPECT_TRUE(entries("files").empty());
    EXPECT_EQ(entries("work"), stored);
    EXPECT_EQ(import_text(), "");

    // Nothing of the failed attempt stands in the way of the next one.
    EXPECT_EQ(decode("FOO.P01"), result::ok);
    EXPECT_EQ(dir.read("files/foo.zip"), bytes);
}

TEST_F(DecodeSafety, NoTemporaryFileStaysAfterAnyOutcome) {
    auto bytes = random_bytes(62 * 9, 47);
    {
        auto parts = build_parts("FOO.ZIP", bytes, 3);
        parts[1].lines[0] = craft_header(header_text(2, 3, "FOO.ZIP", 1, 3 * 64, 3));
        store_all(parts);
        EXPECT_EQ(decode("FOO.P01"), result::general_failure);
        EXPECT_TRUE(entries("files").empty()) << "corrupt header in part 2";
    }
    {
        auto parts = build_parts("FOO.ZIP", bytes, 3);
        parts[2].drop_lines(1, 1);
        store_all(parts);
        EXPECT_EQ(decode("FOO.P01"), result::ok);
        EXPECT_TRUE(entries("files").empty()) << "report in part 3";
    }
    {
        store_all(build_parts("FOO.ZIP", bytes, 3));
        EXPECT_EQ(decode("FOO.P01"), result::ok);
        EXPECT_EQ(entries("files"), std::vector<std::string>{"foo.zip"}) << "clean decode";
    }
}

TEST_F(DecodeSafety, TemporaryNameNeverReplacesAFileOfTheArea) {
    // Files that look like the decoder's own scratch names are someone's files too.
    dir.write("files/dec00000.$$$", "keep me");
    dir.write("files/DEC00001.$$$", "keep me too");
    std::string bytes = random_bytes(300, 48);
    store(build_parts("DEC00002.$$$", bytes, 10)[0]);
    std::filesystem::rename(dir.path() / "work/DEC00002.7PL", dir.path() / "work/FOO.7PL");

    EXPECT_EQ(decode("FOO.7PL"), result::ok);
    EXPECT_EQ(dir.read("files/dec00000.$$$"), "keep me");
    EXPECT_EQ(dir.read("files/DEC00001.$$$"), "keep me too");
    EXPECT_EQ(dir.read("files/dec00002.$$$"), bytes);
    EXPECT_EQ(entries("files").size(), 3u);

    // A file named like a scratch name of a killed run is decoded in lower case, which
    // no scratch name has: the next run's clean-up passes it by.
    store(build_parts("VK000002.$$$", bytes, 10)[0]);
    std::filesystem::rename(dir.path() / "work/VK000002.7PL", dir.path() / "work/BAR.7PL");
    EXPECT_EQ(decode("BAR.7PL"), result::ok);
    platform::forget_cleaned_directories();
    platform::remove_scratch_files(dir / "files");
    EXPECT_EQ(dir.read("files/vk000002.$$$"), bytes);
}

}  // namespace
}  // namespace velkarn::testing
