// SPDX-License-Identifier: GPL-3.0-or-later
// Data lines: the packing of 62 bytes, the check field and the line CRC.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

std::string_view text_of(const code_line& line) {
    return {line.data(), line.size()};
}

int digit_at(const code_line& line, std::size_t column) {
    return decode_table[static_cast<unsigned char>(line[column])];
}

line_bytes random_bytes(std::mt19937& rng) {
    line_bytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Group j of a block is bits 31j .. 31j+30 counted from the top bit of its first byte;
// taken here one bit at a time.
std::uint32_t reference_group(const line_bytes& bytes, int group) {
    const int block = group / 8, j = group % 8;
    std::uint32_t g = 0;
    for (int b = 0; b < 31; ++b) {
        const int bit = 31 * j + b;
        const int byte = block * 31 + bit / 8;
        g = (g << 1) | ((bytes[byte] >> (7 - bit % 8)) & 1u);
    }
    return g;
}

TEST(DataLine, ZeroBytesGiveTheKnownCheckDigits) {
    const line_bytes zero{};
    const code_line line = encode_data_line(zero, 0);
    EXPECT_EQ(std::string(line.data(), 64), std::string(64, '!'));
    EXPECT_EQ(data_crc(text_of(line)), 4716);
    EXPECT_EQ(digit_at(line, 64), 180);
    EXPECT_EQ(digit_at(line, 65), 21);
    EXPECT_EQ(digit_at(line, 66), 0);
    EXPECT_EQ(digit_at(line, 67), 203);
    EXPECT_EQ(digit_at(line, 68), 28);
    EXPECT_EQ(line_crc(text_of(line)), 203 + 216 * 28);
    EXPECT_EQ(get_line_crc_field(text_of(line)), 203 + 216 * 28);
}

TEST(DataLine, LineNumberEntersTheCheckField) {
    const line_bytes zero{};
    const code_line line = encode_data_line(zero, 5);
    EXPECT_EQ(digit_at(line, 64), 20);
    EXPECT_EQ(digit_at(line, 65), 185);
    EXPECT_EQ(digit_at(line, 66), 1);
    const check_field field = get_check_field(text_of(line));
    EXPECT_EQ(field.data_crc, 4716);
    EXPECT_EQ(field.line_number, 5u);
    // Only nine bits of the line number are kept.
    EXPECT_EQ(get_check_field(text_of(encode_data_line(zero, 512 + 7))).line_number, 7u);
}

TEST(DataLine, AllOnesGiveTheLargestGroups) {
    line_bytes ones;
    ones.fill(0xFF);
    const code_line line = encode_data_line(ones, 0);
    for (int group = 0; group < 16; ++group) {
        EXPECT_EQ(digit_at(line, 4 * group), 199) << group;
        EXPECT_EQ(digit_at(line, 4 * group + 1), 5) << group;
        EXPECT_EQ(digit_at(line, 4 * group + 2), 20) << group;
        EXPECT_EQ(digit_at(line, 4 * group + 3), 213) << group;
    }
}

TEST(DataLine, GroupsFollowTheBitsFromTheTop) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const line_bytes bytes = random_bytes(rng);
        const std::uint16_t number = static_cast<std::uint16_t>(rng() % 512);
        const code_line line = encode_data_line(bytes, number);
        for (int group = 0; group < 16; ++group) {
            const std::uint32_t g =
                digit_at(line, 4 * group) + 216u * digit_at(line, 4 * group + 1) +
                46656u * digit_at(line, 4 * group + 2) + 10077696u * digit_at(line, 4 * group + 3);
            ASSERT_EQ(g, reference_group(bytes, group)) << "group " << group;
        }
        // The checks, computed straight from their definitions.
        std::uint16_t dcrc = 0, lcrc = 0;
        for (int i = 0; i < 64; ++i) dcrc = crc_step(dcrc, static_cast<std::uint8_t>(line[i]));
        for (int i = 66; i >= 0; --i) lcrc = crc_step(lcrc, static_cast<std::uint8_t>(line[i]));
        const std::uint32_t v = number * 16384u + (dcrc & 0x3FFF);
        EXPECT_EQ(digit_at(line, 64) + 216u * digit_at(line, 65) + 46656u * digit_at(line, 66), v);
        EXPECT_EQ(digit_at(line, 67) + 216 * digit_at(line, 68), lcrc & 0x7FFF);
        for (char c : line) ASSERT_NE(decode_table[static_cast<unsigned char>(c)], not_in_alphabet);
    }
}

TEST(DataLine, DecodeReversesEncode) {
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        const line_bytes bytes = random_bytes(rng);
        const code_line line = encode_data_line(bytes, static_cast<std::uint16_t>(round % 512));
        ASSERT_EQ(decode_data_line(text_of(line)), bytes) << "round " << round;
    }
    line_bytes edge{};
    edge[0] = 0x80;
    edge[30] = 0x01;
    edge[31] = 0xFF;
    edge[61] = 0x7F;
    EXPECT_EQ(decode_data_line(text_of(encode_data_line(edge, 0))), edge);
}

TEST(DataLine, DamagedGroupDoesNotSpillIntoItsNeighbours) {
    // Characters outside the alphabet can make a group larger than 31 bits; only its own
    // bits are affected.
    std::mt19937 rng(5);
    const line_bytes bytes = random_bytes(rng);
    code_line line = encode_data_line(bytes, 1);
    for (std::size_t col = 4; col < 8; ++col) line[col] = '\xFF';  // group 1: bits 31..61
    const line_bytes decoded = decode_data_line(text_of(line));
    // Group 1 holds the low bit of byte 3, bytes 4..6 and the top six bits of byte 7.
    for (std::size_t i = 0; i < 62; ++i) {
        const std::uint8_t kept = i == 3 ? 0xFE : i == 7 ? 0x03 : (i > 3 && i < 7) ? 0x00 : 0xFF;
        EXPECT_EQ(decoded[i] & kept, bytes[i] & kept) << "byte " << i;
    }
}

TEST(DataLine, BothCrcsInOnePassAreTheCrcsOneByOne) {
    // Encoded lines, damaged ones, and lines of any bytes and length, short ones too.
    std::mt19937 rng(19);
    for (int round = 0; round < 3000; ++round) {
        const code_line encoded =
            encode_data_line(random_bytes(rng), static_cast<std::uint16_t>(rng() % 512));
        std::string line(encoded.data(), encoded.size());
        if (round % 3 == 1) line[rng() % line.size()] = static_cast<char>(rng());
        if (round % 3 == 2) {
            line.assign(rng() % 80, ' ');
            for (char& c : line) c = static_cast<char>(rng());
        }
        const line_crcs both = crcs_of_line(line);
        ASSERT_EQ(both.data_crc, data_crc(line)) << "round " << round;
        ASSERT_EQ(both.line_crc, line_crc(line)) << "round " << round;
    }
}

TEST(DataLine, ReadsOfShortLinesStayInsideTheText) {
    // A line cut before its check field: the missing columns read as NUL, so the line
    // number can never look like a real one.
    const line_bytes zero{};
    const code_line line = encode_data_line(zero, 3);
    for (std::size_t length : {0u, 40u, 64u, 65u, 66u}) {
        const std::string cut(line.data(), length);
        EXPECT_GT(get_check_field(cut).line_number, 511u) << length;
        EXPECT_GT(get_line_crc_field(cut), 0x7FFF) << length;
    }
}

TEST(PartFormat, NamesAndFooter) {
    EXPECT_EQ(part_file_name("TEST", 1, 1), "TEST.7PL");
    EXPECT_EQ(part_file_name("TEST", 1, 2), "TEST.P01");
    EXPECT_EQ(part_file_name("FOO", 10, 12), "FOO.P0A");
    EXPECT_EQ(part_file_name("FOO", 255, 255), "FOO.PFF");
    EXPECT_EQ(format_footer_line("FOO.P01"), " stop_7+. (FOO.P01)");
}

}  // namespace
}  // namespace velkarn::coding
