// SPDX-License-Identifier: GPL-3.0-or-later
// File streams: text reading, line reading, positions, buffers, modes and states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream.hpp"
#include "support/stream_text.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

using testing::read_all;

// Drives streams through small files in a temporary directory and compares text, offsets and end
// or error states with fixed values. Reading tests write the raw bytes first; writing tests close
// the stream before they read the file back, since bytes may still wait in its buffer. Offsets
// count raw file bytes, even where text mode hands out fewer characters. The helper here gathers
// lines until read_line gives null, with a guard byte behind the size it passes.
std::vector<std::string> read_lines(stream& in, std::size_t size = 80) {
    std::vector<std::string> lines;
    std::vector<char> buffer(size + 4, '#');
    while (char* line = in.read_line(buffer.data(), size)) {
        EXPECT_EQ(buffer[size], '#') << "nothing written behind the buffer";
        lines.emplace_back(line);
    }
    return lines;
}

// Only a CR directly before an LF is dropped: the one between b and c stays, and so does the one
// that ends the file, with no byte after it to decide by.
TEST(Stream, TextModeReadsCrLfAsOneLineEnd) {
    testing::temp_dir dir;
    dir.write("T.TXT", "a\r\nb\rc\n\r\nd\r");
    stream text = open_file(dir / "T.TXT", open_mode::read_text);
    EXPECT_EQ(read_all(text), "a\nb\rc\n\nd\r");
    stream binary = open_file(dir / "T.TXT", open_mode::read_binary);
    EXPECT_EQ(read_all(binary), "a\r\nb\rc\n\r\nd\r");
}

// With 4 bytes a fill can end on the CR of "abc", and its LF comes with the next one. The text
// read is 8 characters, but the position is 10, as both dropped CRs count.
TEST(Stream, CrLfSplitAcrossBuffersIsStillOneLineEnd) {
    testing::temp_dir dir;
    dir.write("T.TXT", "abc\r\ndef\r\n");
    for (std::size_t size : {1u, 2u, 3u, 4u, 5u}) {
        stream in = open_file(dir / "T.TXT", open_mode::read_text);
        in.set_buffer_size(size);
        EXPECT_EQ(read_all(in), "abc\ndef\n") << "buffer of " << size;
        EXPECT_EQ(in.tell(), 10) << "buffer of " << size;
    }
}

TEST(Stream, ReadLineKeepsAtMostSizeMinusOneCharacters) {
    testing::temp_dir dir;
    const std::string s78(78, 'a'), s79(79, 'b'), s100(100, 'c');
    dir.write("T.TXT", s78 + "\n" + s79 + "\r\n" + s100 + "\nlast");
    stream in = open_file(dir / "T.TXT", open_mode::read_text);
    // With size 80 a call gives up to 79 characters. 78 and the line end just fit; 79 fill the
    // call, so their line end comes alone as the next line; 100 split into 79 and 21.
    EXPECT_EQ(read_lines(in), (std::vector<std::string>{s78 + "\n", s79, "\n", std::string(79, 'c'),
                                                        std::string(21, 'c') + "\n", "last"}));
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.error());
    char buffer[80];
    EXPECT_EQ(in.read_line(buffer, sizeof buffer), nullptr);
}

TEST(Stream, TellAndSeekAreRawOffsetsInCrLfFiles) {
    testing::temp_dir dir;
    dir.write("T.TXT", "first\r\nsecond\r\nthird\r\n");
    stream in = open_file(dir / "T.TXT", open_mode::read_text);
    char buffer[80];
    ASSERT_TRUE(in.read_line(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "first\n");
    const std::int64_t second = in.tell();
    // "first" and its CR LF are 7 raw bytes, though the line read has 6 characters; "second" adds
    // 8, giving 15.
    EXPECT_EQ(second, 7);
    ASSERT_TRUE(in.read_line(buffer, sizeof buffer));
    EXPECT_EQ(in.tell(), 15);
    EXPECT_EQ(read_all(in), "third\n");
    EXPECT_TRUE(in.eof());
    ASSERT_TRUE(in.seek(second));
    EXPECT_FALSE(in.eof()) << "seeking clears the end state";
    ASSERT_TRUE(in.read_line(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "second\n");
    // A refused seek leaves the position where it was.
    EXPECT_FALSE(in.seek(-1));
    EXPECT_EQ(in.tell(), 15);
}

TEST(Stream, TellWhileWritingCountsBufferedBytes) {
    testing::temp_dir dir;
    stream out = open_file(dir / "T.TXT", open_mode::write_text);
    EXPECT_EQ(out.tell(), 0);
    out.write("line one\n");
    EXPECT_EQ(out.tell(), 9);
    out.print("%s %03d\n", "n", 7);
    // "n 007" and its LF are 6 bytes on top of 9: text mode writes the LF without adding a CR.
    EXPECT_EQ(out.tell(), 15);
    EXPECT_EQ(out.size(), 15) << "size counts what is still buffered";
    EXPECT_EQ(out.tell(), 15);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(dir.read("T.TXT"), "line one\nn 007\n");
}

TEST(Stream, AppendModeWritesBehindTheEnd) {
    testing::temp_dir dir;
    dir.write("T.TXT", "old\n");
    // The lower-case name must find T.TXT; a new file would start at 0, not 4.
    stream out = open_file(dir / "t.txt", open_mode::append_text);
    ASSERT_TRUE(out.is_open());
    EXPECT_EQ(out.tell(), 4);
    out.write("new\n");
    EXPECT_EQ(out.tell(), 8);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(dir.read("T.TXT"), "old\nnew\n");

    stream created = open_file(dir / "NEW.TXT", open_mode::append_binary);
    const unsigned char bytes[] = {0, 0xFF, '\r', '\n'};
    created.write(std::span<const unsigned char>(bytes));
    ASSERT_TRUE(created.close());
    // The length is given because the first byte is a NUL, which would end a plain C string.
    EXPECT_EQ(dir.read("NEW.TXT"), std::string("\0\xFF\r\n", 4));
}

TEST(Stream, SetBufferSizeKeepsThePosition) {
    testing::temp_dir dir;
    std::string content;
    for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    dir.write("T.BIN", content);
    // Bytes taken before (or a place sought, none read), then the new size: smaller,
    // the size it has, or a larger one.
    struct change {
        int taken;
        // -1 means no seek.
        std::int64_t sought;
        std::size_t size;
    };
    for (const change& c : {change{10, -1, 7}, change{10, -1, default_buffer_size},
                            change{0, -1, 7}, change{0, -1, default_buffer_size},
                            change{0, 3000, 7}, change{4999, -1, 2 * default_buffer_size}}) {
        SCOPED_TRACE("taken " + std::to_string(c.taken) + ", sought " +
                     std::to_string(c.sought) + ", size " + std::to_string(c.size));
        stream in = open_file(dir / "T.BIN", open_mode::read_binary);
        std::string got;
        for (int i = 0; i < c.taken; ++i) got.push_back(static_cast<char>(in.get()));
        if (c.sought >= 0) {
            ASSERT_TRUE(in.seek(c.sought));
            // The skipped bytes are filled in from content, so that what is read after the resize
            // must complete it exactly, with no byte lost or repeated.
            got = content.substr(0, static_cast<std::size_t>(c.sought));
        }
        in.set_buffer_size(c.size);
        EXPECT_EQ(in.tell(), static_cast<std::int64_t>(got.size()));
        got += read_all(in);
        EXPECT_EQ(got, content);
        EXPECT_EQ(in.size(), 5000);
    }

    stream out = open_file(dir / "O.BIN", open_mode::write_binary);
    out.write("abc");
    // Three bytes may be waiting when the size shrinks to 2; they must still reach the file ahead
    // of what follows.
    out.set_buffer_size(2);
    EXPECT_EQ(out.tell(), 3);
    out.write("defgh");
    out.set_buffer_size(0);  // taken as one byte
    out.write("ij");
    EXPECT_EQ(out.tell(), 10);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(dir.read("O.BIN"), "abcdefghij");
}

TEST(Stream, WriteModeTruncates) {
    testing::temp_dir dir;
    dir.write("T.TXT", "a long old content\n");
    stream out = open_file(dir / "T.TXT", open_mode::write_binary);
    out.write("new");
    ASSERT_TRUE(out.close());
    // Without truncation the old tail would remain: "newong old content".
    EXPECT_EQ(dir.read("T.TXT"), "new");
}

TEST(Stream, LargeFormattedOutputIsWrittenWhole) {
    testing::temp_dir dir;
    const std::string big(3000, 'x');
    stream out = open_file(dir / "T.TXT", open_mode::write_text);
    EXPECT_TRUE(out.print("<%s>", big.c_str()));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(dir.read("T.TXT"), "<" + big + ">");
}

TEST(Stream, DirectoriesAndMissingFilesDoNotOpen) {
    testing::temp_dir dir;
    dir.make_dir("SUB");
    // POSIX lets a directory be opened for reading, so the stream itself has to refuse it. The
    // writing modes also show that "sub" is matched to SUB, as otherwise a new file could be made.
    for (open_mode mode : {open_mode::read_text, open_mode::read_binary, open_mode::write_text,
                           open_mode::append_text})
        EXPECT_FALSE(open_file(dir / "sub", mode).is_open());
    EXPECT_FALSE(open_file(dir / "NONE.TXT", open_mode::read_text));
    EXPECT_FALSE(open_file(dir / "NODIR/NEW.TXT", open_mode::write_text));
    EXPECT_FALSE(open_file("", open_mode::read_text));
}

TEST(Stream, WrongDirectionAndClosedStreamsFailCleanly) {
    testing::temp_dir dir;
    dir.write("T.TXT", "abc");
    stream in = open_file(dir / "T.TXT", open_mode::read_text);
    EXPECT_FALSE(in.write("x"));
    // The two wrong directions differ: writing to a reading stream sets the error state, while
    // reading from a writing one just gives end_of_file.
    EXPECT_TRUE(in.error());

    stream out = open_file(dir / "O.TXT", open_mode::write_text);
    EXPECT_EQ(out.get(), end_of_file);
    EXPECT_FALSE(out.error());

    stream none;
    EXPECT_FALSE(none.is_open());
    EXPECT_EQ(none.get(), end_of_file);
    EXPECT_EQ(none.tell(), -1);
    EXPECT_EQ(none.size(), -1);
    EXPECT_FALSE(none.seek(0));
    EXPECT_FALSE(none.put('x'));
    EXPECT_TRUE(none.close());
}

TEST(Stream, MovedStreamKeepsReadingAndClosesOnce) {
    testing::temp_dir dir;
    dir.write("T.TXT", "abcdef");
    stream first = open_file(dir / "T.TXT", open_mode::read_binary);
    EXPECT_EQ(first.get(), 'a');
    // The position and any bytes already buffered must move along, so that 'b' follows 'a'.
    stream second = std::move(first);
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(second.get(), 'b');
    EXPECT_EQ(second.tell(), 2);
    stream third;
    third = std::move(second);
    EXPECT_EQ(read_all(third), "cdef");
    EXPECT_TRUE(third.eof());
}

TEST(Stream, EndOfFileStateIsSetOnlyByReadingPastTheEnd) {
    testing::temp_dir dir;
    dir.write("T.TXT", "a");
    stream in = open_file(dir / "T.TXT", open_mode::read_text);
    EXPECT_EQ(in.get(), 'a');
    // Taking the last byte does not set the end state; the next get, which finds nothing, does. A
    // loop that tests eof() before reading would therefore go round once too often.
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(in.get(), end_of_file);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.error());
    EXPECT_TRUE(in.close());
}

}  // namespace
}  // namespace velkarn::platform
