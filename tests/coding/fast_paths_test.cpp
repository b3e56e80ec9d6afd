// SPDX-License-Identifier: GPL-3.0-or-later
// The word-wise packing, the eight-byte CRC steps and the run-wise line reader against
// plain forms written straight from their rules, on random input of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/alphabet.hpp"
#include "coding/column_crc.hpp"
#include "coding/column_values.hpp"
#include "coding/crc.hpp"
#include "coding/crc_shift.hpp"
#include "coding/group_characters.hpp"
#include "coding/part_format.hpp"
#include "coding/text_line.hpp"
#include "platform/stream.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::coding {
namespace {

// Bit b of the line's bytes, counted from the top bit of byte 0 of the block.
int bit_of(const line_bytes& bytes, int block, int b) {
    // A block is 31 bytes, or 248 bits, which is eight groups of 31. For block 1 and b = 31 the
    // byte is 31 + 3 = 34 and the shift is 0, so the result is that byte's lowest bit.
    return (bytes[static_cast<std::size_t>(block * 31 + b / 8)] >> (7 - b % 8)) & 1;
}

// The order of the steps is fixed by what each check covers: the data CRC needs the 64 group
// characters, and the line CRC needs those and the three characters of the check field. The result
// has 64 + 3 + 2 = 69 characters.
std::string plain_encode(const line_bytes& bytes, std::uint16_t line_number) {
    std::string line;
    auto put_digits = [&](std::uint32_t x, int count) {
        // The lowest digit comes first. The largest group, 2147483647, gives the digits 199, 5, 20
        // and 213.
        for (int i = 0; i < count; ++i, x /= 216) line += static_cast<char>(alphabet[x % 216]);
    };
    for (int group = 0; group < 16; ++group) {
        std::uint32_t g = 0;
        for (int b = 0; b < 31; ++b) g = (g << 1) | bit_of(bytes, group / 8, 31 * (group % 8) + b);
        put_digits(g, 4);
    }
    std::uint16_t dcrc = 0;
    for (char c : line) dcrc = crc_step(dcrc, static_cast<std::uint8_t>(c));
    // Nine bits of line number above fourteen bits of CRC make at most 8388607, below 216^3 =
    // 10077696, so three digits are enough. Line number 5 with the CRC 4716 gives 86636, written
    // as the digits 20, 185 and 1.
    put_digits((line_number & 0x1FFu) * 16384u + (dcrc & 0x3FFFu), 3);
    std::uint16_t lcrc = 0;
    // Runs from column 66 down to column 0. Testing before the decrement lets the unsigned index
    // reach 0 without wrapping.
    for (std::size_t i = 67; i-- > 0;) lcrc = crc_step(lcrc, static_cast<std::uint8_t>(line[i]));
    // Fifteen bits are at most 32767, which is below 216^2 = 46656 and so fits two digits.
    put_digits(lcrc & 0x7FFFu, 2);
    return line;
}

line_bytes plain_decode(const std::string& line) {
    line_bytes bytes{};
    for (int group = 0; group < 16; ++group) {
        std::uint32_t g = 0, scale = 1;
        // Even four digits of 255 add up to 2581765095, which still fits 32 bits, so damaged
        // characters cannot make the sum wrap.
        for (int d = 0; d < 4; ++d, scale *= 216) {
            const std::size_t col = static_cast<std::size_t>(4 * group + d);
            // Columns behind the end of a cut line count as NUL characters and still go through
            // the decode table.
            const unsigned char c = col < line.size() ? static_cast<unsigned char>(line[col]) : 0;
            g += scale * decode_table[c];
        }
        // Only bits 30 to 0 are taken. A damaged group can also set bit 31, which is dropped here
        // so that it cannot reach the group before it.
        for (int b = 0; b < 31; ++b) {
            const int bit = 31 * (group % 8) + b;
            // Neighbouring groups share bytes: group 0 ends at bit 30 and group 1 begins at bit
            // 31, both in byte 3. The bits are therefore ORed into bytes that start as zero.
            if ((g >> (30 - b)) & 1)
                bytes[static_cast<std::size_t>((group / 8) * 31 + bit / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    }
    return bytes;
}

TEST(FastPaths, PackingAgreesWithThePlainForm) {
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        line_bytes bytes;
        // Random bytes, and lines of all zero or all one bits in runs, which meet the
        // largest and smallest digits.
        const unsigned kind = rng() % 4;
        // The kind is drawn once per round, so in about a quarter of the rounds every byte of the
        // line is either 0x00 or 0xFF.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(kind == 0 ? (rng() % 2) * 0xFF : rng());
        // Goes up to 1023, beyond the nine bits that are kept, so the masking of the line number
        // is compared too.
        const std::uint16_t number = static_cast<std::uint16_t>(rng() % 1024);
        const code_line line = encode_data_line(bytes, number);
        const std::string written(line.data(), line.size());
        ASSERT_EQ(written, plain_encode(bytes, number)) << "round " << round;
        ASSERT_EQ(decode_data_line(written), bytes);
        // Damaged characters (outside the alphabet) and cut lines unpack as plainly.
        std::string damaged = written;
        // Only the first 64 columns are hit, since the check columns have no part in the unpacked
        // bytes.
        for (int m = 0; m < 3; ++m) damaged[rng() % 64] = static_cast<char>(rng());
        // About half of the lines keep their full length; the others are cut to between 0 and 69
        // characters, often in the middle of a group.
        damaged.resize(rng() % 2 ? damaged.size() : rng() % 70);
        ASSERT_EQ(decode_data_line(damaged), plain_decode(damaged)) << "round " << round;
    }
}

TEST(FastPaths, LinesEncodedInARunAreTheLinesOneByOne) {
    // Runs of every length around the four lines taken side by side, numbered across
    // the wrap of the nine-bit line number.
    std::mt19937 rng(19);
    // Thirteen lines are three fours and one more, so every remainder from 0 to 3 occurs with and
    // without full fours before it. Starting at 65533, the fourth line passes the end of the
    // sixteen-bit number and of its low nine bits together, and is numbered 0.
    for (std::size_t count = 0; count <= 13; ++count)
        for (const std::uint16_t first : {0, 1, 508, 509, 510, 511, 65533}) {
            std::vector<std::uint8_t> bytes(count * data_line_bytes);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            std::string expected;
            for (std::size_t i = 0; i < count; ++i) {
                line_bytes one;
                std::copy_n(bytes.data() + i * data_line_bytes, data_line_bytes, one.begin());
                const code_line line = encode_data_line(one, static_cast<std::uint16_t>(first + i));
                expected.append(line.data(), line.size()) += '\n';
            }
            // Room for each line with its line end, and one more character that must still be '#'
            // afterwards. With a count of 0 this shows that nothing is written.
            std::string run(count * (code_line_length + 1) + 1, '#');
            encode_data_lines_at(bytes.data(), count, first, run.data());
            EXPECT_EQ(run, expected + '#') << count << " lines from " << first;
        }
}

// The bytes whose sixteen groups are the given values (each below 2^31).
line_bytes bytes_of_groups(const std::uint32_t (&groups)[16]) {
    // Sixteen groups of 31 bits fill the 62 bytes exactly, so each bit belongs to one group.
    // Starting from zero is needed because the loop only sets bits.
    line_bytes bytes{};
    for (int group = 0; group < 16; ++group)
        for (int b = 0; b < 31; ++b) {
            const int bit = 31 * (group % 8) + b;
            if ((groups[group] >> (30 - b)) & 1)
                bytes[static_cast<std::size_t>((group / 8) * 31 + bit / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    return bytes;
}

TEST(FastPaths, EachFormOfTheGroupCharactersAgreesWithThePlainForm) {
    // Groups at the edges of the digit arithmetic: the quotients by 216 and 216^2 and
    // the alphabet's gaps change there.
    const std::uint32_t edges[] = {0,        1,          8,          9,           92,
                                   93,       109,        110,        111,         215,
                                   216,      46655,      46656,      46656 * 215, 10077695,
                                   10077696, 0x7FFFFFFE, 0x7FFFFFFF, 2147395599,  2147395600};
    std::mt19937 rng(29);
    for (int round = 0; round < 20000; ++round) {
        std::uint32_t groups[16];
        // Odd rounds take their groups from the edges, even rounds at random. The shift leaves 31
        // bits, the most a group can hold.
        for (auto& g : groups)
            g = round % 2 ? edges[rng() % std::size(edges)]
                          : static_cast<std::uint32_t>(rng() >> 1);
        const line_bytes bytes = bytes_of_groups(groups);
        // The forms under test write only the group characters, so the check field and line CRC
        // are cut off; the line number 0 has no effect on the rest.
        const std::string plain = plain_encode(bytes, 0).substr(0, 64);
        char by_table[64];
        detail::group_characters_by_table(bytes, by_table);
        ASSERT_EQ(std::string(by_table, 64), plain) << "round " << round;
        // Asked at run time, because executing these instructions on a processor without them
        // would stop the test program. There the form is simply not compared.
        if (detail::avx2_available()) {
            char by_avx2[64];
            detail::group_characters_by_avx2(bytes, by_avx2);
            ASSERT_EQ(std::string(by_avx2, 64), plain) << "round " << round;
        }
        if (detail::avx512_available()) {
            char by_avx512[64];
            detail::group_characters_by_avx512(bytes, by_avx512);
            ASSERT_EQ(std::string(by_avx512, 64), plain) << "round " << round;
        }
    }
}

TEST(FastPaths, EachFormOfTheLineEncodingAgreesWithThePlainForm) {
    // Runs of every length around the four lines taken side by side, numbered across
    // the wrap of the nine-bit line number, of random groups and groups at the edges of
    // the digit arithmetic; each form writes exactly the lines and their line ends.
    using form = void (*)(const std::uint8_t*, std::size_t, std::uint16_t, char*);
    // All forms share this signature: source bytes, number of lines, first line number and output.
    // One loop can then run them on the same input.
    const struct {
        const char* name;
        form encode;
        bool available;
    } forms[] = {
        {"table", detail::encode_lines_by_table, true},
        {"AVX2", detail::encode_lines_by_avx2,
         detail::avx2_available() && detail::clmul_available()},
        {"AVX2 with 256-bit carry-less", detail::encode_lines_by_avx2_clmul256,
         detail::clmul256_available()},
        {"AVX-512", detail::encode_lines_by_avx512, detail::avx512_available()},
    };
    const std::uint32_t edges[] = {0,        8,        9,          92,        93,    109,
                                   110,      111,      215,        216,       46655, 46656,
                                   10077695, 10077696, 0x7FFFFFFF, 2147395600};
    std::mt19937 rng(43);
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = static_cast<std::size_t>(round % 14);
        // In about a third of the rounds the numbering starts at 65530, whose low nine bits are
        // 506. The seventh line of such a run is then numbered 0.
        const std::uint16_t first = static_cast<std::uint16_t>(rng() % 3 ? rng() % 512 : 65530);
        std::vector<std::uint8_t> bytes(count * data_line_bytes);
        std::string expected;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t groups[16];
            for (auto& g : groups)
                g = round % 2 ? edges[rng() % std::size(edges)]
                              : static_cast<std::uint32_t>(rng() >> 1);
            const line_bytes one = bytes_of_groups(groups);
            std::copy(one.begin(), one.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(i * data_line_bytes));
            // The cast wraps the number at sixteen bits, and plain_encode then keeps nine of them,
            // which is the numbering every form has to follow.
            expected += plain_encode(one, static_cast<std::uint16_t>(first + i)) + '\n';
        }
        for (const auto& f : forms) {
            if (!f.available) continue;
            std::string run(count * (code_line_length + 1) + 1, '#');
            f.encode(bytes.data(), count, first, run.data());
            ASSERT_EQ(run, expected + '#') << f.name << ", round " << round;
        }
    }
}

TEST(FastPaths, EachFormOfTheUnpackingAgreesWithThePlainForm) {
    // Sound lines, lines with characters outside the alphabet (which count 255), and
    // columns of every code, the gaps of the alphabet and its ends among them.
    std::mt19937 rng(41);
    for (int round = 0; round < 20000; ++round) {
        line_bytes sent;
        for (auto& b : sent) b = static_cast<std::uint8_t>(rng());
        const code_line line = encode_data_line(sent, 0);
        std::string columns(line.data(), 64);
        const unsigned kind = round % 3;
        // Kind 0 leaves the line sound, kind 1 replaces three characters and kind 2 makes 64
        // replacements. Positions may repeat, so some columns can survive even then.
        for (int m = 0; kind > 0 && m < (kind == 1 ? 3 : 64); ++m)
            columns[rng() % 64] = static_cast<char>(rng());
        // The plain form gives the expected bytes, not sent, because a damaged line no longer
        // unpacks to what was encoded.
        const line_bytes expected = plain_decode(columns);
        line_bytes by_table;
        detail::unpack_by_table(columns.data(), by_table.data());
        ASSERT_EQ(by_table, expected) << "round " << round;
        if (detail::avx2_available()) {
            line_bytes by_avx2;
            detail::unpack_by_avx2(columns.data(), by_avx2.data());
            ASSERT_EQ(by_avx2, expected) << "round " << round;
        }
        if (detail::avx512_available()) {
            line_bytes by_avx512;
            detail::unpack_by_avx512(columns.data(), by_avx512.data());
            ASSERT_EQ(by_avx512, expected) << "round " << round;
        }
    }
}

TEST(FastPaths, LineChecksAgreeWithStepByStepCrcs) {
    std::mt19937 rng(23);
    // The lengths include lines cut within the groups, within the check columns, and lines longer
    // than the 69 characters of a code line.
    for (std::size_t length = 0; length <= 80; ++length)
        for (int round = 0; round < 40; ++round) {
            std::string line(length, ' ');
            for (char& c : line) c = static_cast<char>(rng());
            // Gives the plain form the same view of a short line as the functions under test:
            // missing columns are NUL.
            const auto column = [&](std::size_t i) -> std::uint8_t {
                return i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0;
            };
            std::uint16_t dcrc = 0, lcrc = 0;
            for (std::size_t i = 0; i < 64; ++i) dcrc = crc_step(dcrc, column(i));
            for (std::size_t i = 67; i-- > 0;) lcrc = crc_step(lcrc, column(i));
            ASSERT_EQ(data_crc(line), dcrc & 0x3FFF) << "length " << length;
            ASSERT_EQ(line_crc(line), lcrc & 0x7FFF) << "length " << length;
            const std::uint32_t v = decode_table[column(64)] + 216u * decode_table[column(65)] +
                                    46656u * decode_table[column(66)];
            ASSERT_EQ(get_check_field(line).data_crc, v & 0x3FFF);
            // The line number is not reduced to nine bits. Three digits of 255 make 11952615,
            // which gives 729, a number no encoded line can carry.
            ASSERT_EQ(get_check_field(line).line_number, v >> 14);
        }
}

TEST(FastPaths, RegisterMovesAgreeWithZeroSteps) {
    std::mt19937 rng(29);
    for (int round = 0; round < 5000; ++round) {
        const std::uint16_t crc = static_cast<std::uint16_t>(rng());
        // Eight bytes at once are eight single steps.
        std::uint64_t word = 0;
        std::uint16_t stepped = crc;
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t b = static_cast<std::uint8_t>(rng());
            // The first byte ends up in the top eight bits, so crc_step8 has to take the word from
            // its most significant byte down.
            word = (word << 8) | b;
            stepped = crc_step(stepped, b);
        }
        ASSERT_EQ(crc_step8(crc, word), stepped);
        // Moving on by 64 zero bytes, and undoing one zero step.
        std::uint16_t moved = crc;
        for (int i = 0; i < 64; ++i) moved = crc_step(moved, 0);
        ASSERT_EQ(crc_shift<64>(crc), moved);
        // Both orders are checked, so stepping and unstepping must be inverses of each other and
        // not merely agree in one direction.
        ASSERT_EQ(crc_step(crc_unstep(crc), 0), crc);
        ASSERT_EQ(crc_unstep(crc_step(crc, 0)), crc);
    }
}

TEST(FastPaths, EachFormOfTheColumnCrcsAgreesWithSteps) {
    std::mt19937_64 rng(37);
    for (int round = 0; round < 20000; ++round) {
        char columns[64];
        for (std::size_t k = 0; k < 8; ++k) {
            // Random words, and now and then all ones or zero, the extremes of the folds.
            const unsigned kind = static_cast<unsigned>(rng() % 16);
            // One word in sixteen is all ones and one in sixteen is zero, on average; the others
            // are random.
            const std::uint64_t word = kind == 0 ? ~std::uint64_t{0} : kind == 1 ? 0 : rng();
            for (std::size_t i = 0; i < 8; ++i)
                columns[8 * k + i] = static_cast<char>(word >> (8 * i));
        }
        std::uint16_t forward = 0, backward = 0;
        for (std::size_t i = 0; i < 64; ++i)
            forward = crc_step(forward, static_cast<std::uint8_t>(columns[i]));
        // The same 64 columns from the last to the first, also starting from 0. This is the
        // direction in which the line CRC runs.
        for (std::size_t i = 64; i-- > 0;)
            backward = crc_step(backward, static_cast<std::uint8_t>(columns[i]));
        const column_crcs by_table = detail::crcs_by_table(columns);
        ASSERT_EQ(by_table.forward, forward) << "round " << round;
        ASSERT_EQ(by_table.backward, backward) << "round " << round;
        if (detail::clmul_available()) {
            const column_crcs by_clmul = detail::crcs_by_clmul(columns);
            ASSERT_EQ(by_clmul.forward, forward) << "round " << round;
            ASSERT_EQ(by_clmul.backward, backward) << "round " << round;
        }
        if (detail::clmul256_available()) {
            const column_crcs by_clmul256 = detail::crcs_by_clmul256(columns);
            ASSERT_EQ(by_clmul256.forward, forward) << "round " << round;
            ASSERT_EQ(by_clmul256.backward, backward) << "round " << round;
        }
        if (detail::avx512_available()) {
            const column_crcs by_avx512 = detail::crcs_by_avx512(columns);
            ASSERT_EQ(by_avx512.forward, forward) << "round " << round;
            ASSERT_EQ(by_avx512.backward, backward) << "round " << round;
        }
        // These calls name no particular form, so they must give the same values whichever
        // instructions the machine has.
        ASSERT_EQ(forward_crc_of_columns(columns), forward);
        ASSERT_EQ(backward_crc_of_columns(columns), backward);
        ASSERT_EQ(crcs_of_columns(columns).forward, forward);
        ASSERT_EQ(crcs_of_columns(columns).backward, backward);
    }
}

// The reader's rules one character at a time.
std::string plain_text_line(platform::stream& in, std::size_t max_chars, bool& none) {
    // An int and not a char, so that the end of the file stays distinct from every byte value.
    int c;
    // Skipping line ends first drops blank lines and also the LF that the previous call left
    // behind after a CR.
    do c = in.get();
    while (c == '\r' || c == '\n');
    none = c == platform::end_of_file;
    if (none) return {};
    std::string line(1, static_cast<char>(c));
    // The line end counts towards the limit. With a limit of 3, "xyz" comes back without one, and
    // the line end stays in the stream for the next call to skip. The rest of a longer line
    // becomes the next line.
    while (line.size() < max_chars) {
        c = in.get();
        // A last line without a line end is returned as it is, with no '\n' added.
        if (c == platform::end_of_file) break;
        if (c == '\r' || c == '\n') {
            line += '\n';
            break;
        }
        line += static_cast<char>(c);
    }
    return line;
}

TEST(FastPaths, TextLinesAgreeWithTheCharacterByCharacterReader) {
    std::mt19937 rng(41);
    testing::temp_dir dir;
    // Four of the eight characters are line ends, so blank lines and mixed pairs are frequent. The
    // terminator is left out of the draw, because a NUL in the text would cut the string
    // comparison short.
    static const char pool[] = "\r\n\r\nxy \xB0";
    for (int round = 0; round < 200; ++round) {
        std::string content(1 + rng() % 600, ' ');
        for (char& c : content) c = pool[rng() % (sizeof pool - 1)];
        const std::size_t run_at = rng() % content.size();
        content.insert(run_at, std::string(rng() % 200, 'r'));  // lines longer than 80
        dir.write("T.TXT", content);
        const auto mode =
            round % 2 ? platform::open_mode::read_text : platform::open_mode::read_binary;
        platform::stream fast = platform::open_file(dir / "T.TXT", mode);
        platform::stream plain = platform::open_file(dir / "T.TXT", mode);
        // Small buffers make lines and CR LF pairs fall across refills. Only the fast reader gets
        // this size.
        const std::size_t buffer_size = 1 + rng() % 100;
        fast.set_buffer_size(buffer_size);
        for (int line_count = 0;; ++line_count) {
            const std::int16_t max_chars =
                static_cast<std::int16_t>(rng() % 3 ? 80 : 1 + rng() % 80);
            char buffer[line_buffer_size + 8];
            std::memset(buffer, '#', sizeof buffer);
            bool none = false;
            const std::string expected =
                plain_text_line(plain, static_cast<std::size_t>(max_chars), none);
            char* line = read_text_line(buffer, max_chars, fast);
            ASSERT_EQ(line == nullptr, none) << "round " << round << " line " << line_count;
            // Compared after every line, so a reader that takes a run of characters at once must
            // not leave the stream beyond the line it returned.
            ASSERT_EQ(fast.tell(), plain.tell()) << "round " << round << " line " << line_count;
            ASSERT_EQ(fast.eof(), plain.eof());
            // Leaves only after the position and end state have been compared, and before a string
            // is built from a null pointer.
            if (none) break;
            ASSERT_EQ(std::string(line), expected) << "round " << round << " line " << line_count;
            // The line fills at most max_chars places and its terminator one more, so the place
            // behind that must be untouched. For a limit of 80 this is index 81.
            ASSERT_EQ(buffer[max_chars + 1], '#');
        }
    }
}

}  // namespace
}  // namespace velkarn::coding
