// SPDX-License-Identifier: GPL-3.0-or-later
// The demo shows the 7PLUS lines of the import file as code page 437 shows them, in
// UTF-8 for the terminal, and leaves the files as the program wrote them.
#include <filesystem>
#include <string>

#include "e2e_fixture.hpp"
#include "support/run_program.hpp"
#include "support/target_programs.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

// Whether the text is well-formed UTF-8 (no byte of a code page passed through raw).
bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x6  ? 2
                                   : (byte >> 4) == 0xE  ? 3
                                   : (byte >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += length;
    }
    return true;
}

TEST(Demo, ShowsThe7PlusLinesReadableAndLeavesTheFilesAsWritten) {
    // The demo script starts the program itself, which only the build's own machine runs.
    if (emulated()) GTEST_SKIP() << "the demo starts the program directly, not through the emulator";
    const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path();
    temp_dir where;
    const fs::path mailbox_copy = where.path() / "demo-mailbox";
    const program_result demo = run_program(
        "/bin/sh", where.path(),
        {"-c", "exec cmake \"$@\"", "sh", "-DVELKARN=" + std::string(VELKARN_EXECUTABLE),
         "-DEXAMPLE=" + (source / "examples" / "mailbox").string(),
         "-DMAILBOX=" + mailbox_copy.string(), "-P", (source / "cmake" / "demo.cmake").string()});
    if (demo.status == 127) GTEST_SKIP() << "no cmake on the path: " << demo.err;
    ASSERT_EQ(demo.status, 0) << demo.err;
    const std::string shown = demo.out + demo.err;  // message() writes to standard error
    EXPECT_TRUE(is_utf8(shown)) << shown;
    EXPECT_NE(shown.find(" go_7+. 001 of 001 WELCOME.TXT  0000177 00C0 003 (7PLUS v1.6) "
                         "\u2591\u2592\u2593\u2588"),
              std::string::npos)
        << shown;
    // The file holds the bytes as written: the marker as code page 437 bytes.
    const std::string imported = read_file(mailbox_copy / "IMPORT.TXT");
    EXPECT_NE(imported.find("(7PLUS v1.6) \xB0\xB1\xB2\xDB"), std::string::npos);
    EXPECT_FALSE(is_utf8(imported));
}

}  // namespace
}  // namespace velkarn::testing
