// SPDX-License-Identifier: GPL-3.0-or-later
// The alphabet, its decode table, the CRC table and the CRC step.
#include <gtest/gtest.h>

#include <string_view>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"

namespace velkarn::coding {
namespace {

// Each pair is the first or last value of a run of consecutive codes. Values 9 to 92 take 0x2B to
// 0x7E, so both ends step by 83, and the code left out between 8 and 9 is 0x2A.
TEST(Alphabet, RunEdgesHaveTheirValues) {
    struct Case {
        int value;
        unsigned code;
    };
    const Case cases[] = {{0, 0x21},   {8, 0x29},   {9, 0x2B},   {92, 0x7E}, {93, 0x80},
                          {109, 0x90}, {110, 0x92}, {111, 0x94}, {215, 0xFC}};
    for (const auto& c : cases) EXPECT_EQ(alphabet[c.value], c.code) << "value " << c.value;
}

TEST(DecodeTable, IsTheExactInverseOfTheAlphabet) {
    for (int v = 0; v < alphabet_size; ++v) EXPECT_EQ(decode_table[alphabet[v]], v);
    int inside = 0;
    // The round trip above can't notice a foreign code that also decodes to a value, so the
    // entries in use are counted too.
    for (int c = 0; c < 256; ++c) inside += decode_table[c] != not_in_alphabet;
    EXPECT_EQ(inside, alphabet_size);
}

TEST(DecodeTable, CharactersLeftOutReadAsNotInAlphabet) {
    for (int c = 0; c <= 0x20; ++c) EXPECT_EQ(decode_table[c], not_in_alphabet) << c;
    // These are the gaps between the runs and the codes above the last one, 0xFC.
    for (int c : {0x2A, 0x7F, 0x91, 0x93, 0xFD, 0xFE, 0xFF})
        EXPECT_EQ(decode_table[c], not_in_alphabet) << c;
    EXPECT_EQ(decode_table['!'], 0);
    EXPECT_EQ(decode_table[0xFC], 215);
}

// Eight shift steps of the polynomial 0x1021 on i << 8: the textbook way to the table.
std::uint16_t shifted_entry(int i) {
    std::uint16_t r = static_cast<std::uint16_t>(i << 8);
    // The cast drops the bit shifted out of the 16. For i = 1, seven shifts take 0x0100 to 0x8000,
    // and the eighth gives 0x10000 ^ 0x1021, kept as 0x1021.
    for (int bit = 0; bit < 8; ++bit)
        r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
    return r;
}

TEST(CrcTable, HoldsTheCcittEntries) {
    EXPECT_EQ(crc_table[0x00], 0x0000);
    EXPECT_EQ(crc_table[0x01], 0x1021);
    EXPECT_EQ(crc_table[0x02], 0x2042);
    EXPECT_EQ(crc_table[0x10], 0x1231);
    EXPECT_EQ(crc_table[0x80], 0x9188);
    EXPECT_EQ(crc_table[0xFF], 0x1EF0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(crc_table[i], shifted_entry(i)) << "entry " << i;
}

TEST(CrcStep, GivesTheKnownValues) {
    EXPECT_EQ(crc_of(std::string_view("")), 0x0000);
    EXPECT_EQ(crc_of(std::string_view("a")), 0x0061);
    EXPECT_EQ(crc_of(std::string_view("ab")), 0x6162);
    EXPECT_EQ(crc_of(std::string_view("abc")), 0x1EE4);
    EXPECT_EQ(crc_of(std::string_view("123456789")), 0xBEEF);
    // With a zero register the table entry is 0, so the byte comes out unchanged.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(crc_step(0, static_cast<std::uint8_t>(b)), b);
}

TEST(CrcStep, EnterTheByteBelowTheShiftedRegister) {
    // Distinguishes the system's step from the common ((crc << 8) ^ table[(crc >> 8) ^ b]).
    const std::uint16_t crc = 0x1234;
    // The high byte 0x12 picks the entry, 0x34 moves up and 0x56 fills the low byte. The common
    // step would pick entry 0x12 ^ 0x56 = 0x44.
    EXPECT_EQ(crc_step(crc, 0x56), static_cast<std::uint16_t>(0x3456 ^ crc_table[0x12]));
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc_of(std::span<const std::uint8_t>(bytes)), 0x1EE4);
    // Passing the CRC of "ab" as the start value must equal one pass over "abc", so data can be
    // summed in pieces.
    EXPECT_EQ(crc_of(std::string_view("c"), crc_of(std::string_view("ab"))), 0x1EE4);
}

}  // namespace
}  // namespace velkarn::coding
