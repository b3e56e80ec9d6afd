// SPDX-License-Identifier: GPL-3.0-or-later
// The stream's fast paths (bytes taken straight from the buffer, lines copied in runs)
// against a plain model of the same reading rules, on random text full of CR and LF,
// with buffers small enough that every run crosses their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

// Reads a string by the rules, one byte at a time.
struct model_reader {
    std::string data;
    bool text;
    std::size_t pos = 0;
    bool eof = false;

    int get() {
        if (pos >= data.size()) {
            eof = true;
            return end_of_file;
        }
        const unsigned char c = static_cast<unsigned char>(data[pos++]);
        if (text && c == '\r' && pos < data.size() && data[pos] == '\n') {
            ++pos;
            return '\n';
        }
        return c;
    }
    std::string read_line(std::size_t size) {
        std::string line;
        while (line.size() + 1 < size) {
            const int c = get();
            if (c == end_of_file) break;
            line.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        return line;
    }
    std::string read(std::size_t n) {
        std::string bytes;
        while (bytes.size() < n) {
            const int c = get();
            if (c == end_of_file) break;
            bytes.push_back(static_cast<char>(c));
        }
        return bytes;
    }
    std::string read_to_line_end(std::size_t max) {
        std::string run;
        while (run.size() < max && pos < data.size() && data[pos] != '\r' && data[pos] != '\n')
            run.push_back(data[pos++]);
        return run;
    }
};

// Full of CR and LF, or (sparse) with a CR only every thousand bytes or so, so that
// lines lie whole in a large buffer.
std::string random_content(std::mt19937& rng, std::size_t size, bool sparse = false) {
    static const char pool[] = "\r\n\r\nab \xFF\x01";
    static const char sparse_pool[] = "\nabcdefgh \xFF\x01";
    std::string s(size, ' ');
    for (char& c : s)
        c = sparse ? sparse_pool[rng() % (sizeof sparse_pool - 1)] : pool[rng() % (sizeof pool - 1)];
    // A CR LF now and then, and a lone CR.
    for (std::size_t at = 0; sparse && at + 1 < size; at += 1 + rng() % 2400) {
        s[at] = '\r';
        if (rng() % 4) s[at + 1] = '\n';
    }
    // Some long runs without line ends, longer than any buffer and any line.
    for (int run = 0; run < 3 && size > 200; ++run) {
        const std::size_t at = rng() % (size - 150);
        for (std::size_t i = 0; i < 120; ++i) s[at + i] = static_cast<char>('c' + i % 20);
    }
    return s;
}

TEST(StreamAgreement, ReadingMatchesTheByteByByteRules) {
    std::mt19937 rng(31);
    testing::temp_dir dir;
    int operations = 0;
    for (int round = 0; round < 300; ++round) {
        const bool sparse = round % 3 == 2;
        const std::string content =
            random_content(rng, 1 + rng() % (sparse ? 9000 : 3000), sparse);
        dir.write("T.TXT", content);
        const bool text = round % 2 == 0;
        stream in = open_file(dir / "T.TXT", text ? open_mode::read_text : open_mode::read_binary);
        ASSERT_TRUE(in.is_open());
        const std::size_t buffer_sizes[] = {1, 2, 3, 7, 64, default_buffer_size};
        in.set_buffer_size(sparse ? default_buffer_size : buffer_sizes[round % 6]);
        model_reader model{content, text};
        char buffer[200];
        for (int step = 0; step < 400 && !model.eof; ++step, ++operations) {
            const unsigned op = rng() % 7;
            if (op == 0) {
                ASSERT_EQ(in.get(), model.get()) << "round " << round << " step " << step;
            } else if (op == 1) {
                const std::size_t size = 1 + rng() % 90;
                std::memset(buffer, '#', sizeof buffer);
                const std::string expected = model.read_line(size);
                char* line = in.read_line(buffer, size);
                if (expected.empty()) {
                    ASSERT_EQ(line, nullptr) << "round " << round << " step " << step;
                } else {
                    ASSERT_EQ(line, buffer);
                    ASSERT_EQ(std::string(line), expected) << "round " << round << " step " << step;
                    ASSERT_EQ(buffer[size], '#') << "nothing written behind the buffer";
                }
            } else if (op == 2) {
                const std::size_t n = rng() % 150;
                const std::string expected = model.read(n);
                unsigned char bytes[150];
                const std::size_t got = in.read(std::span<unsigned char>(bytes, n));
                ASSERT_EQ(std::string(reinterpret_cast<char*>(bytes), got), expected)
                    << "round " << round << " step " << step;
            } else if (op == 3) {
                // Taken in place when the buffer holds them all, else left for read().
                const std::size_t n = rng() % 80;
                const std::size_t before = model.pos;
                if (const unsigned char* bytes = in.take_in_place(n)) {
                    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), n), model.read(n))
                        << "round " << round << " step " << step;
                    ASSERT_EQ(model.pos, before + n) << "no line end among bytes taken in place";
                }
            } else if (op == 6) {
                // A whole line taken in place, or nothing taken.
                const std::size_t max = rng() % 100;
                const bool cr_ends_line = rng() % 2;
                const std::size_t before = model.pos;
                const std::string_view line = in.take_line_in_place(max, cr_ends_line);
                if (!line.empty()) {
                    const std::string expected = content.substr(before, line.size());
                    ASSERT_EQ(std::string(line), expected) << "round " << round << " step " << step;
                    ASSERT_LE(line.size(), max);
                    ASSERT_EQ(line.back(), '\n');
                    ASSERT_EQ(line.find('\n'), line.size() - 1);
                    if (text || cr_ends_line) {
                        ASSERT_EQ(line.find('\r'), std::string::npos);
                    }
                    model.pos += line.size();
                }
            } else if (op == 5) {
                // Back to a place read a little earlier (mostly still in the buffer, taken
                // from it), or a little ahead: the bytes from there are the file's.
                const std::size_t back = rng() % 200, ahead = rng() % 40;
                const std::size_t to = rng() % 4 == 0
                                           ? std::min(content.size(), model.pos + ahead)
                                           : model.pos - std::min(model.pos, back);
                ASSERT_TRUE(in.seek(static_cast<std::int64_t>(to)));
                model.pos = to;
                model.eof = false;
            } else {
                const std::size_t max = rng() % 150;
                const std::string expected = model.read_to_line_end(max);
                const std::size_t n = in.read_to_line_end(buffer, max);
                ASSERT_EQ(std::string(buffer, n), expected)
                    << "round " << round << " step " << step;
            }
            ASSERT_EQ(in.tell(), static_cast<std::int64_t>(model.pos));
            ASSERT_EQ(in.eof(), model.eof);
        }
        ASSERT_FALSE(in.error());
    }
    EXPECT_GT(operations, 15000);
}

TEST(StreamAgreement, ReadToLineEndOnStreamsThatDoNotRead) {
    testing::temp_dir dir;
    char buffer[8];
    stream none;
    EXPECT_EQ(none.read_to_line_end(buffer, sizeof buffer), 0u);
    unsigned char bytes[4];
    EXPECT_EQ(none.read(bytes), 0u);
    stream out = open_file(dir / "O.TXT", open_mode::write_text);
    ASSERT_TRUE(out.put('x'));
    EXPECT_EQ(out.read_to_line_end(buffer, sizeof buffer), 0u);
    EXPECT_EQ(out.get(), end_of_file) << "bytes waiting to be written are not read back";
    ASSERT_TRUE(out.close());
    EXPECT_EQ(dir.read("O.TXT"), "x");
}

TEST(StreamAgreement, WritesInPiecesMatchTheWholeText) {
    // Bytes, short and long pieces, flushes and seeks in between, on new and appended
    // files, with buffers below a page and above it (which fill up to page boundaries).
    std::mt19937 rng(8);
    testing::temp_dir dir;
    const std::size_t buffer_sizes[] = {1, 2, 5, 9, 4096, 4097, 8192, 12000};
    for (int round = 0; round < 80; ++round) {
        std::string expected(round % 2 ? rng() % 10000 : 0, 'x');
        dir.write("O.BIN", expected);
        stream out = open_file(dir / "O.BIN",
                               round % 2 ? open_mode::append_binary : open_mode::write_binary);
        out.set_buffer_size(buffer_sizes[round % std::size(buffer_sizes)]);
        const bool seeks = round % 4 == 0;
        std::size_t at = expected.size();
        for (int step = 0; step < 300; ++step) {
            std::string piece;
            const unsigned kind = rng() % 16;
            if (kind < 3) {
                piece.assign(1, static_cast<char>(rng()));
                ASSERT_TRUE(out.put(piece[0]));
            } else {
                piece.assign(kind == 15 ? rng() % 9000 : rng() % 80,
                             static_cast<char>('a' + rng() % 26));
                ASSERT_TRUE(out.write(piece));
            }
            expected.replace(at, std::min(piece.size(), expected.size() - at), piece);
            at += piece.size();
            if (rng() % 16 == 0) {
                ASSERT_TRUE(out.flush());
            }
            if (seeks && rng() % 32 == 0) {
                at = rng() % (expected.size() + 1);
                ASSERT_TRUE(out.seek(static_cast<std::int64_t>(at)));
            }
            ASSERT_EQ(out.tell(), static_cast<std::int64_t>(at));
        }
        ASSERT_TRUE(out.close());
        ASSERT_EQ(dir.read("O.BIN"), expected) << "round " << round;
    }
}

}  // namespace
}  // namespace velkarn::platform
