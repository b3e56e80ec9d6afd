// SPDX-License-Identifier: GPL-3.0-or-later
// The encode command files exactly the 7PLUS lines the server mails for the same file,
// and refuses what the server refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/encode_command.hpp"
#include "context/server_context.hpp"
#include "encoder/encode_file.hpp"
#include "server/part_size.hpp"
#include "support/import_file.hpp"
#include "support/mailbox.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

// Repeatable noise from a fixed start: the unsigned product wraps by definition, and the byte is
// taken from the upper bits, since the low bits of such a generator repeat after short periods.
std::string bytes_of(std::size_t size) {
    std::string text(size, '\0');
    unsigned state = 99;
    for (auto& b : text) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return text;
}

// What the server mails for the file: the part text of each message.
std::vector<std::string> mailed_parts(const testing::temp_dir& dir, const std::string& name,
                                      std::int32_t part_bytes) {
    // Encodes through the server's own path into an import file and splits that again, which gives
    // the reference the command's files are compared with.
    server_context ctx;
    ctx.output_path = dir / "IMPORT.TXT";
    ctx.output_file = platform::open_file(ctx.output_path, platform::open_mode::append_text);
    EXPECT_EQ(encode_file(ctx, dir / name, part_bytes, "\\", std::nullopt), 0);
    // Closed before the file is read back, so that nothing is left in the stream's buffer.
    ctx.output_file.close();
    std::vector<std::string> parts;
    for (const auto& message : testing::read_import_file(dir.path() / "IMPORT.TXT"))
        parts.push_back(testing::part_text(message));
    return parts;
}

// Both sides encode the same source file with the same part size, so a difference in the text
// comes from the command alone.
TEST(EncodeCommand, WritesThePartsTheServerMails) {
    struct encode_case {
        std::size_t size;
        std::int32_t part_bytes;
        std::vector<std::string> names;
    };
    // A part size of 0 means one part. 1240 bytes at 620 fill two parts exactly, with no empty
    // third. At 50003 a part, 120000 bytes would fit in three; four are expected, so a size that
    // large must be cut down, to somewhere from 30000 to 39999.
    const encode_case cases[] = {
        {100, default_part_bytes(), {"SOME.7PL"}},
        {20000, default_part_bytes(), {"SOME.P01", "SOME.P02", "SOME.P03"}},
        {20000, 0, {"SOME.7PL"}},
        {62 * 20, 62 * 10, {"SOME.P01", "SOME.P02"}},
        {120000, 50003, {"SOME.P01", "SOME.P02", "SOME.P03", "SOME.P04"}},
    };
    // Ties the command's default to the server's own calculation, so that changing one without the
    // other fails here.
    EXPECT_EQ(default_part_bytes(), part_bytes_for(0, 9424, 4092));
    for (const auto& c : cases) {
        testing::temp_dir source;
        testing::temp_dir out_dir;
        source.write("SOME.ZIP", bytes_of(c.size));
        std::ostringstream out;
        std::ostringstream err;
        // Asked for in lower case while the disk has SOME.ZIP: the file must be found all the
        // same, and the report and the part names use the spelling on disk.
        ASSERT_EQ(run_encode(source / "some.zip", c.part_bytes, out_dir.path().string(), out, err),
                  0)
            << err.str();
        std::vector<std::string> mailed = mailed_parts(source, "SOME.ZIP", c.part_bytes);
        // An assertion that stops the test, because the loop below indexes the mailed parts by the
        // expected names.
        ASSERT_EQ(mailed.size(), c.names.size()) << c.size;
        for (std::size_t k = 0; k < c.names.size(); ++k) {
            ASSERT_TRUE(out_dir.exists(c.names[k])) << c.names[k];
            EXPECT_EQ(out_dir.read(c.names[k]), mailed[k]) << c.names[k];
        }
        // Compares up to the count and stops before the word for parts, so one check serves both
        // one and several.
        EXPECT_TRUE(out.str().starts_with("SOME.ZIP: " + std::to_string(c.size) + " bytes in " +
                                          std::to_string(c.names.size())))
            << out.str();
    }
}

// A refusal means status 1, a reason on the error stream, nothing on the output and no file or
// directory made.
TEST(EncodeCommand, RefusesWhatCannotBeSent) {
    testing::temp_dir dir;
    dir.write("EMPTY.BIN", "");
    dir.write("BIG.BIN", bytes_of(20000));
    // Short enough for one part, whose name would be X.7PL again, the name of the source itself.
    dir.write("X.7PL", "a file that is named like its own part\n");
    dir.write("NOWHERE", "a file, not a directory\n");
    struct refusal {
        const char* file;
        std::int32_t part_bytes;
        const char* out_dir;
        const char* says;
    };
    // 20000 bytes at 62 a part come to 322.6, rounded up to 323 and so over the 255 possible.
    // NOWHERE is a plain file, refused in either letter case and also as the parent of a new
    // directory.
    const refusal cases[] = {
        {"EMPTY.BIN", 8370, "", "EMPTY.BIN is empty"},
        {"BIG.BIN", 62, "", "would need 323 parts of 62 bytes, at most 255 are possible"},
        {"X.7PL", 8370, "", "would overwrite the file being encoded"},
        {"NONE.BIN", 8370, "", "cannot open NONE.BIN"},
        {"BIG.BIN", 8370, "NOWHERE", "NOWHERE is not a directory"},
        {"BIG.BIN", 8370, "nowhere", "nowhere is not a directory"},
        {"BIG.BIN", 8370, "NOWHERE\\SUB", "cannot create the directory NOWHERE\\SUB"},
        // Refused before anything is made: no directory is left behind.
        {"EMPTY.BIN", 8370, "MADE\\FOR\\NOTHING", "EMPTY.BIN is empty"},
    };
    testing::current_dir_guard guard(dir.path());
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_encode(c.file, c.part_bytes, c.out_dir, out, err), 1) << c.says;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "") << c.says;
    }
    // The inputs still hold their content, so the refusal came before the first write.
    EXPECT_EQ(dir.read("X.7PL"), "a file that is named like its own part\n");
    EXPECT_EQ(dir.read("NOWHERE"), "a file, not a directory\n");
    EXPECT_FALSE(dir.exists("MADE"));
    EXPECT_FALSE(dir.exists("BIG.P01"));
    EXPECT_FALSE(dir.exists("EMPTY.7PL"));
}

// The cases share one source directory but have separate targets, so parts left by one case cannot
// satisfy the check of another.
TEST(EncodeCommand, MakesAMissingOutputDirectoryWithItsParents) {
    testing::temp_dir dir;
    dir.write("SOME.ZIP", bytes_of(20000));
    dir.make_dir("Out");
    testing::current_dir_guard guard(dir.path());
    struct out_case {
        const char* out_dir;
        const char* made;  // where the parts are found, host spelling
    };
    // Both separators may be mixed in one path, and a trailing one adds no further level.
    const out_case cases[] = {
        {"NEW", "NEW"},
        {"deep\\er/than\\that", "deep/er/than/that"},
        {"OUT\\PARTS\\", "Out/PARTS"},  // an existing parent in another letter case
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        ASSERT_EQ(run_encode("SOME.ZIP", default_part_bytes(), c.out_dir, out, err), 0)
            << c.out_dir << ": " << err.str();
        for (const char* part : {"SOME.P01", "SOME.P02", "SOME.P03"})
            EXPECT_TRUE(dir.exists(std::string(c.made) + "/" + part)) << c.out_dir << " " << part;
    }
    // OUT was resolved to the existing Out; a second directory differing only in case must not
    // appear beside it.
    EXPECT_FALSE(dir.exists("OUT"));
}

}  // namespace
}  // namespace velkarn
