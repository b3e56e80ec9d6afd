// SPDX-License-Identifier: GPL-3.0-or-later
// A piece of an open file read into memory behind a head of its own: it reads as that
// file would, in text or binary, leaves the file where it stood, and is refused whole
// when the file does not hold the piece.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_system_room.hpp"
#include "platform/range_copy.hpp"
#include "support/stream_text.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

using testing::read_all;

TEST(RangeCopy, ReadsAsTheHeadAndThePieceWouldAndLeavesTheFileWhereItStood) {
    testing::temp_dir dir;
    dir.write("FILE.TXT", "before\r\nline one\r\nline two\nafter");
    stream file = open_file(dir / "FILE.TXT", open_mode::read_text);
    ASSERT_TRUE(file);
    ASSERT_EQ(file.get(), 'b');

    stream text = copy_range_to_memory(file, "head\n", 8, 19, open_mode::read_text);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_all(text), "head\nline one\nline two\n");
    stream raw = copy_range_to_memory(file, "", 8, 19, open_mode::read_binary);
    ASSERT_TRUE(raw);
    EXPECT_EQ(read_all(raw), "line one\r\nline two\n");
    EXPECT_EQ(file.get(), 'e') << "the file reads on where it stood";

    // A piece that runs past the file's end, or a mode for writing, gives nothing.
    EXPECT_FALSE(copy_range_to_memory(file, "head\n", 30, 10, open_mode::read_text));
    EXPECT_FALSE(copy_range_to_memory(file, "", 0, 4, open_mode::write_text));
    EXPECT_FALSE(copy_range_to_memory(stream{}, "", 0, 4, open_mode::read_text));
}

TEST(FileSystemRoom, IsToldForADirectoryThatIsThereOnly) {
    testing::temp_dir dir;
    dir.make_dir("WORK");
    const std::optional<file_system_room> room = room_in_directory(dir / "work");
    ASSERT_TRUE(room) << "found without regard to case";
    EXPECT_GT(room->block_size, 0u);
    EXPECT_GT(room->files, 0u);
    EXPECT_FALSE(room_in_directory(dir / "MISSING"));
}

}  // namespace
}  // namespace velkarn::platform
