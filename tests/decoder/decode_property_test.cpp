// SPDX-License-Identifier: GPL-3.0-or-later
// Files sent through the encoder, with every data line damaged on the way by one
// changed, lost or added character, decode to their original bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "context/result_codes.hpp"
#include "decoder/decode_parts.hpp"
#include "encoder/encode_file.hpp"
#include "part_builder.hpp"

namespace velkarn::testing {
namespace {

using DecodeProperty = decoder_test;

// Runs twelve rounds of encoding, damage and decoding on random files and compares the bytes at
// the end. The import text the encoder writes is cut into messages that become part files in the
// work directory, each data line there is damaged once, and decoding starts from the first name
// stored. One fixed-seed generator draws sizes and damage alike, so an extra draw shifts
// everything after it.
constexpr std::string_view title_prefix = "7+ File: ";

// Stores every message of the import text as the part store would: under its title's
// name, up to its "/EX" line. Returns the names stored.
std::vector<std::string> store_messages(const temp_dir& dir, std::string_view import) {
    std::vector<std::string> names;
    std::string name, text;
    for (const std::string& line : split_lines(import)) {
        if (line.rfind(title_prefix, 0) == 0) name = line.substr(title_prefix.size());
        // Text gathers from behind the previous "/EX", so a stored part keeps its mail header and
        // title line; what follows the last "/EX" is not stored.
        if (line.rfind("/EX", 0) == 0) {
            dir.write("work/" + name, text);
            names.push_back(name);
            text.clear();
            continue;
        }
        text += line + "\n";
    }
    return names;
}

bool is_data_line(const std::string& line) {
    // A full header line is 69 characters long too, so length alone would let it through.
    return line.size() == 69 && line.rfind(" go_7+.", 0) != 0;
}

// One character changed, lost or added somewhere in the columns that repair restores.
void damage(std::string& line, std::mt19937& random) {
    auto any_char = [&] {
        char c;
        do c = static_cast<char>(random() % 224 + 32);
        while (c == '\r' || c == '\n');
        return c;
    };
    switch (random() % 3) {
        case 0: {
            // Columns 67 and 68, the last two, are left out. Redrawing until the character differs
            // makes sure the line really changes.
            std::size_t q = random() % 67;
            char c;
            do c = any_char();
            while (c == line[q]);
            line[q] = c;
            break;
        }
        case 1:
            line.erase(random() % 67, 1);
            break;
        default:
            line.insert(random() % 68, 1, any_char());
            break;
    }
}

TEST_F(DecodeProperty, EveryLineDamagedOnceStillDecodesToTheOriginal) {
    dir.make_dir("out");
    std::mt19937 random(20261223);
    for (int round = 0; round < 12; ++round) {
        std::size_t size = 1 + random() % 6000;
        std::int32_t part_bytes = static_cast<std::int32_t>(62 * (1 + random() % 30));
        std::string bytes = random_bytes(size, static_cast<std::uint32_t>(round));
        std::string name = "R" + std::to_string(round) + ".BIN";
        dir.write("files/" + name, bytes);

        // Closed before the file is emptied and then opened again, so that import_text() returns
        // this round's messages alone.
        ctx.output_file.close();
        dir.write("IMPORT.IMP", "");
        ctx.output_file = platform::open_file(ctx.output_path, platform::open_mode::append_text);
        ASSERT_EQ(encode_file(ctx, dir / "files\\" + name, part_bytes, "\\", std::nullopt),
                  result::ok);
        std::vector<std::string> stored = store_messages(dir, import_text());
        ASSERT_FALSE(stored.empty());

        int damaged = 0;
        for (const std::string& part : stored) {
            std::vector<std::string> lines = split_lines(dir.read("work/" + part));
            std::string text;
            for (std::string& line : lines) {
                if (is_data_line(line)) {
                    damage(line, random);
                    ++damaged;
                }
                text += line + "\n";
            }
            dir.write("work/" + part, text);
        }
        // Rounds up to whole 62-byte lines: 6000 bytes give 6061 / 62 = 97. A header or footer
        // taken for data would break the count.
        ASSERT_EQ(damaged, static_cast<int>((size + 61) / 62));

        // A decode that finds gaps also returns ok but appends a report, so only an unchanged size
        // shows that every line was repaired.
        std::size_t import_before = import_text().size();
        std::string target = dir / "out\\" + stored.front();
        EXPECT_EQ(decode_parts(ctx, target, "\\", std::nullopt), result::ok)
            << "size " << size << ", part bytes " << part_bytes;
        EXPECT_EQ(dir.read("out/r" + std::to_string(round) + ".bin"), bytes)
            << "size " << size << ", part bytes " << part_bytes;
        EXPECT_EQ(import_text().size(), import_before) << "no error report";
        EXPECT_TRUE(entries("work").empty());
    }
}

TEST_F(DecodeProperty, AFileLargerThanTheOutputBufferDecodesWhole) {
    // Most lines are unpacked into the decoded file's buffer where they go; the line
    // that finds too little room there, and every line after a flush, go the other way.
    dir.make_dir("out");
    for (const std::size_t size : {std::size_t{65536 + 61}, std::size_t{3 * 31744 - 17}}) {
        const std::string bytes = random_bytes(size, static_cast<std::uint32_t>(size));
        dir.write("files/BIG.BIN", bytes);
        ctx.output_file.close();
        dir.write("IMPORT.IMP", "");
        ctx.output_file = platform::open_file(ctx.output_path, platform::open_mode::append_text);
        ASSERT_EQ(encode_file(ctx, dir / "files\\BIG.BIN", 31744, "\\", std::nullopt), result::ok);
        const std::vector<std::string> stored = store_messages(dir, import_text());
        ASSERT_EQ(stored.size(), (size + 31743) / 31744);
        EXPECT_EQ(decode_parts(ctx, dir / "out\\" + stored.front(), "\\", std::nullopt), result::ok)
            << "size " << size;
        EXPECT_EQ(dir.read("out/big.bin"), bytes) << "size " << size;
        std::filesystem::remove(dir.path() / "out" / "big.bin");
    }
}

}  // namespace
}  // namespace velkarn::testing
