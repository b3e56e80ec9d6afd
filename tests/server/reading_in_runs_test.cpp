// SPDX-License-Identifier: GPL-3.0-or-later
// The standard line reader, which copies a line's run up to its end in one go, against
// the reader's rules taken one character at a time; the copying of lines in runs
// against a loop of that reader; and the completeness check, which asks for the last
// part first, on sets with a part missing anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "request_fixture.hpp"
#include "server/part_store.hpp"
#include "server/standard_line.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

// At most 79 characters, the line end kept, one get() at a time.
std::string plain_standard_line(platform::stream& in, bool& got) {
    std::string line;
    while (line.size() < standard_line::capacity) {
        const int c = in.get();
        if (c == platform::end_of_file) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    got = !line.empty();
    return line;
}

// The content as a file read twice, in text mode in odd rounds and binary in even ones:
// the first stream, under test, with a buffer of the size given, the second as a model.
struct two_readers {
    platform::stream tested;
    platform::stream model;
};

two_readers read_twice(const testing::temp_dir& dir, const std::string& content, int round,
                       std::size_t buffer_size) {
    dir.write("T.TXT", content);
    const auto mode = round % 2 ? platform::open_mode::read_text : platform::open_mode::read_binary;
    two_readers readers{platform::open_file(dir / "T.TXT", mode),
                        platform::open_file(dir / "T.TXT", mode)};
    readers.tested.set_buffer_size(buffer_size);
    return readers;
}

TEST(ReadingInRuns, StandardLinesAgreeWithTheCharacterRule) {
    std::mt19937 rng(12);
    testing::temp_dir dir;
    static const char pool[] = "\r\n\r\nab \0\xFF";
    int lines = 0;
    for (int round = 0; round < 150; ++round) {
        std::string content(1 + rng() % 900, ' ');
        for (char& c : content) c = pool[rng() % (sizeof pool - 1)];
        content.insert(rng() % content.size(), std::string(rng() % 250, 'z'));  // long lines
        auto [fast, plain] = read_twice(dir, content, round, 1 + rng() % 90);
        for (;;) {
            standard_line line;
            const bool read = read_standard_line(fast, line);
            bool got = false;
            const std::string expected = plain_standard_line(plain, got);
            ASSERT_EQ(read, got) << "round " << round;
            ASSERT_EQ(fast.tell(), plain.tell()) << "round " << round;
            ASSERT_EQ(fast.eof(), plain.eof()) << "round " << round;
            if (!read) break;
            ASSERT_EQ(std::string(line.view()), expected) << "round " << round;
            ASSERT_EQ(line.text[line.length], '\0');
            ++lines;
        }
    }
    EXPECT_GT(lines, 3000);
}

// The copy as a loop of the standard line reader makes it, line by line.
struct loop_copy {
    std::string written;
    std::string seen;  // the lines each() is shown, one '|' after each
    bool ended_in_line = false;
};

loop_copy copy_by_loop(platform::stream& in, bool (*ends)(std::string_view)) {
    loop_copy copy;
    standard_line line;
    while (read_standard_line(in, line) && !ends(line.view())) {
        copy.written += line.view();
        copy.seen += std::string(line.view()) + "|";
        copy.ended_in_line = !line.has_line_end();
    }
    return copy;
}

TEST(ReadingInRuns, LinesCopiedInRunsAreTheLinesOfTheLoop) {
    std::mt19937 rng(25);
    testing::temp_dir dir;
    // Lines of every length around the 79-character limit, some that end the copy (also
    // where a long line is cut, so that its rest begins with the end line), line ends of
    // every kind, and a file that ends inside a line.
    static const char* const starts[] = {"", "", "", "/EX", "/ex", "/E", " go_7+. ", "\r"};
    auto ends = [](std::string_view text) { return text.starts_with("/EX"); };
    for (int round = 0; round < 300; ++round) {
        std::string content;
        for (int n = 1 + static_cast<int>(rng() % 40); n > 0; --n) {
            std::string line = starts[rng() % std::size(starts)];
            line += std::string(rng() % 3 == 0 ? 70 + rng() % 100 : rng() % 12, 'x');
            if (rng() % 9 == 0) line.insert(line.size() / 2, rng() % 2 ? "\r" : "\r\n");
            if (rng() % 7 == 0) line += std::string(79 - line.size() % 79, 'y') + "/EX";
            content += line + (rng() % 4 == 0 ? "\r\n" : "\n");
        }
        if (rng() % 3 == 0) content.pop_back();  // no line end at the end
        auto [runs, loop] = read_twice(dir, content, round, 1 + rng() % 200);
        // Copies one after the other, as the relay makes a message's copies.
        for (int copy = 0; copy < 3; ++copy) {
            SCOPED_TRACE("round " + std::to_string(round) + " copy " + std::to_string(copy));
            const std::int64_t start = runs.tell();
            platform::stream out = platform::open_file(dir / "OUT.TXT", platform::open_mode::write_binary);
            out.set_buffer_size(1 + rng() % 300);
            std::string seen;
            const copied_lines got = copy_standard_lines(
                runs, &out, ends, [&](std::string_view text) { seen += std::string(text) + "|"; });
            EXPECT_TRUE(got.written);
            ASSERT_TRUE(out.close());
            const loop_copy expected = copy_by_loop(loop, ends);
            ASSERT_EQ(dir.read("OUT.TXT"), expected.written);
            ASSERT_EQ(seen, expected.seen);
            ASSERT_EQ(got.ended_in_line, expected.ended_in_line);
            ASSERT_EQ(runs.tell(), loop.tell());
            if (copy == 1) {  // read again from the same place, now only read past
                ASSERT_TRUE(runs.seek(start) && loop.seek(start));
                copy_standard_lines(runs, nullptr, ends, [](std::string_view) {});
                copy_by_loop(loop, ends);
                ASSERT_EQ(runs.tell(), loop.tell());
            }
        }
    }
}

std::string first_part(int count) {
    const coding::code_line line =
        coding::format_header_line(1, count, "name.zip", 20000, 0x2600, 0x98);
    return "SP X < Y\nNAME.P01\n" + std::string(line.data(), line.size()) + "\n";
}

TEST(ReadingInRuns, ASetIsIncompleteWhicheverPartIsMissing) {
    for (int count : {2, 3, 17, 255}) {
        for (int missing : {0, 1, 2, count / 2, count - 1, count}) {
            if (missing > count) continue;
            testing::request_fixture f("SP KORMUL@KORMUL < USER\nNAME.P01\n");
            testing::current_dir_guard here(f.dir.path());
            f.dir.make_dir("WORK");
            f.ctx.work_dir = "WORK\\";
            for (int k = 1; k <= count; ++k) {
                if (k == missing) continue;
                char name[32];
                std::snprintf(name, sizeof name, "WORK/NAME.P%02X", static_cast<unsigned>(k));
                f.dir.write(name, k == 1 ? first_part(count) : "x\n");
            }
            const std::int16_t expected = missing == 0 ? result::ok : result::incomplete_set;
            EXPECT_EQ(check_parts_complete(f.ctx, "F\\NAME.P01"), expected)
                << count << " parts, missing " << missing;
        }
    }
}

}  // namespace
}  // namespace velkarn
