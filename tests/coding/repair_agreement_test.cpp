// SPDX-License-Identifier: GPL-3.0-or-later
// The solving line repair must give exactly what the search over all candidates gives:
// the same answer, the same restored line, the same first candidate when several pass.
// Compared on a large corpus of random data and header lines with every kind of damage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"
#include "coding/reference_repair.hpp"

namespace velkarn::coding {
namespace {

// Lines per mode and column; the search is slow without optimisation, so the corpus is
// smaller there.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
constexpr int corpus_scale = 3;
#else
constexpr int corpus_scale = 10;
#endif

struct tally {
    int cases = 0;
    int repaired = 0;
    int refused = 0;
    int disagreements = 0;
};

// A line as a reader hands it over, in a buffer whose bytes after the NUL are set too,
// so that a write past the line would show.
struct line_buffer {
    char text[line_buffer_size];
    explicit line_buffer(const std::string& s) {
        std::memset(text, 0x5A, sizeof text);
        s.copy(text, s.size());
        text[s.size()] = '\0';
    }
};

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Runs both forms on the line and records whether they agree in result and buffer.
void compare(const std::string& damaged, bool is_header, tally& t) {
    ASSERT_LT(damaged.size(), line_buffer_size);
    line_buffer solved(damaged), searched(damaged);
    const int solved_result = repair_line(solved.text, is_header);
    const int searched_result = reference::searched_repair_line(searched.text, is_header);
    ++t.cases;
    (searched_result ? t.repaired : t.refused)++;
    if (solved_result != searched_result ||
        std::memcmp(solved.text, searched.text, sizeof solved.text) != 0) {
        if (++t.disagreements <= 5)
            ADD_FAILURE() << (is_header ? "header" : "data") << " line \"" << printable(damaged)
                          << "\": solved " << solved_result << " \"" << printable(solved.text)
                          << "\", searched " << searched_result << " \"" << printable(searched.text)
                          << "\"";
    }
}

class line_source {
  public:
    explicit line_source(unsigned seed) : rng_(seed) {}

    std::string data_line() {
        line_bytes bytes;
        // Some lines of few distinct bytes, whose code has runs of one character.
        const bool plain = rng_() % 8 == 0;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(plain ? (rng_() % 2) * 0xFF : rng_());
        const code_line line = encode_data_line(bytes, static_cast<std::uint16_t>(rng_() % 512));
        return std::string(line.data(), line.size()) + line_end();
    }

    std::string header_line() {
        static const char* const names[] = {"FOO.ZIP", "TEST.BIN", "A", "LONGNAME.TXT",
                                            "x.7pl",   "DATA.",    "",  "README.DOC"};
        const int count = 1 + static_cast<int>(rng_() % 255);
        const int number = 1 + static_cast<int>(rng_() % static_cast<unsigned>(count));
        std::string name = names[rng_() % 8];
        if (!name.empty() && rng_() % 2) name[0] = static_cast<char>('A' + rng_() % 26);
        const code_line line =
            format_header_line(number, count, name, static_cast<std::int32_t>(rng_() % 8094721),
                               static_cast<std::uint16_t>(64 * (1 + rng_() % 512)),
                               static_cast<std::uint16_t>(1 + rng_() % 512));
        return std::string(line.data(), line.size()) + line_end();
    }

    // Any byte but NUL, which would end the line; every other byte can arrive.
    char any_byte() { return static_cast<char>(1 + rng_() % 255); }
    char alphabet_char() { return static_cast<char>(alphabet[rng_() % alphabet_size]); }
    char damage_byte() { return rng_() % 2 ? alphabet_char() : any_byte(); }
    char other_byte(char c) {
        char d;
        do d = damage_byte();
        while (d == c);
        return d;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  private:
    std::string line_end() { return rng_() % 16 == 0 ? "\r" : "\n"; }
    std::mt19937 rng_;
};

std::string line_of(line_source& source, bool is_header) {
    return is_header ? source.header_line() : source.data_line();
}

TEST(RepairAgreement, OneMistakeInEveryColumnInEveryMode) {
    line_source source(20240611);
    tally t;
    for (int round = 0; round < corpus_scale; ++round)
        for (bool is_header : {false, false, true}) {
            // Changed: every column, the CRC field and the line end included.
            for (std::size_t q = 0; q < 70; ++q) {
                std::string line = line_of(source, is_header);
                line[q] = source.other_byte(line[q]);
                compare(line, is_header, t);
            }
            // Lost: every column of the line.
            for (std::size_t q = 0; q < 69; ++q) {
                std::string line = line_of(source, is_header);
                line.erase(q, 1);
                compare(line, is_header, t);
            }
            // Added: in front of every column and of the line end.
            for (std::size_t q = 0; q < 70; ++q) {
                std::string line = line_of(source, is_header);
                line.insert(q, 1, source.damage_byte());
                compare(line, is_header, t);
            }
        }
    EXPECT_EQ(t.disagreements, 0) << "of " << t.cases;
    // Most single mistakes can be put back; those in the CRC field and the spaces and
    // marker bytes of headers changed to other characters cannot.
    EXPECT_GT(t.repaired, t.cases / 2);
    EXPECT_GT(t.refused, t.cases / 20);
}

TEST(RepairAgreement, LinesWithMoreDamageOrNoRepair) {
    line_source source(777);
    tally t;
    for (int round = 0; round < 60 * corpus_scale; ++round) {
        const bool is_header = round % 3 == 2;
        // Two mistakes of any kinds, so that the length may still be one the repair
        // takes: almost always no repair, now and then a wrong one that passes.
        std::string line = line_of(source, is_header);
        for (int m = 0; m < 2; ++m) {
            const std::size_t q = source.below(static_cast<unsigned>(line.size() - 1));
            switch (source.below(3)) {
                case 0:
                    line[q] = source.other_byte(line[q]);
                    break;
                case 1:
                    line.erase(q, 1);
                    break;
                default:
                    line.insert(q, 1, source.damage_byte());
                    break;
            }
        }
        compare(line, is_header, t);
        // Lines that were never 7PLUS: alphabet characters only, or any bytes.
        std::string noise(68 + source.below(3), ' ');
        const bool alphabet_only = source.below(2) == 0;
        for (char& c : noise) c = alphabet_only ? source.alphabet_char() : source.any_byte();
        compare(noise + "\n", is_header, t);
    }
    // A stored line CRC that is no 15-bit value: a character outside the alphabet there.
    for (int round = 0; round < 10; ++round) {
        std::string line = source.data_line();
        line[67 + source.below(2)] = ' ';
        compare(line, false, t);
    }
    // Lengths the repair does not take, from the empty line to the longest buffer.
    for (std::size_t length = 0; length < line_buffer_size; ++length) {
        if (length >= 69 && length <= 71) continue;
        std::string line = source.data_line();
        line.resize(length, '!');
        if (length > 0) line.back() = '\n';
        compare(line, false, t);
        compare(line, true, t);
    }
    EXPECT_EQ(t.disagreements, 0) << "of " << t.cases;
    EXPECT_GT(t.refused, t.cases * 9 / 10);
}

// Every candidate that passes, by the plainest form: the repair must give the first.
void expect_first_of_several(const std::string& damaged, bool is_header, tally& t) {
    const std::vector<std::string> passing = reference::passing_candidates(damaged, is_header);
    ASSERT_GE(passing.size(), 2u) << printable(damaged);
    line_buffer solved(damaged);
    EXPECT_EQ(repair_line(solved.text, is_header), 1);
    EXPECT_EQ(std::string(solved.text), passing.front()) << printable(damaged);
    compare(damaged, is_header, t);
}

TEST(RepairAgreement, FirstOfSeveralPassingCandidates) {
    line_source source(4242);
    tally t;
    // Two characters of one column: column 1 takes a character c and c ^ 0x80 with line
    // CRCs that differ only in the masked top bit. A header check tells them apart unless
    // one of them moves the marker: with 0xB1 in column 2, 0xB0 in column 1 makes the
    // check read column 5, which is set to match, while '0' leaves the real marker. Both
    // pass, and '0' (value 14) comes before 0xB0 (value 139).
    int top_bit_set = 0, top_bit_clear = 0, in_value_order = 0;
    for (int round = 0; round < 8; ++round) {
        std::string text = source.header_line().substr(0, 67);
        text[1] = '0';
        text[2] = static_cast<char>(0xB1);
        std::string early = text;
        early[1] = static_cast<char>(0xB0);
        text[5] = static_cast<char>(alphabet[crc_of(std::string_view(early).substr(0, 5)) % 216]);
        text[66] = static_cast<char>(alphabet[crc_of(std::string_view(text).substr(0, 66)) % 216]);
        std::uint16_t crc = 0;
        for (std::size_t i = 67; i-- > 0;) crc = crc_step(crc, static_cast<std::uint8_t>(text[i]));
        (crc & 0x8000 ? top_bit_set : top_bit_clear)++;
        crc &= 0x7FFF;
        text += static_cast<char>(alphabet[crc % 216]);
        text += static_cast<char>(alphabet[crc / 216]);
        std::string changed = text + "\n";
        changed[1] = source.other_byte('0');
        std::string lost = text + "\n";
        lost.erase(1, 1);
        for (const std::string& damaged : {changed, lost}) {
            const std::vector<std::string> passing = reference::passing_candidates(damaged, true);
            ASSERT_GE(passing.size(), 2u);
            // Unless a candidate further right happens to pass first.
            if (passing[0][1] == '0' && passing[1][1] == static_cast<char>(0xB0)) ++in_value_order;
            expect_first_of_several(damaged, true, t);
        }
    }
    // Both of the two wanted register values occur as the one that comes first.
    EXPECT_GT(top_bit_set, 0);
    EXPECT_GT(top_bit_clear, 0);
    EXPECT_GE(in_value_order, 12);
    // Different columns: a damaged header that comes back as another line than the one
    // written, because a candidate further right passes both checks first.
    int other_line = 0;
    for (int tries = 0; tries < 40000 && other_line < 6; ++tries) {
        const std::string header = source.header_line();
        std::string damaged = header;
        const std::size_t q = source.below(67);
        if (decode_table[static_cast<unsigned char>(header[q])] == not_in_alphabet) continue;
        if (tries % 2)
            damaged[q] = source.other_byte(header[q]);
        else
            damaged.erase(q, 1);
        line_buffer solved(damaged);
        if (repair_line(solved.text, true) != 1 || std::string(solved.text) == header) continue;
        expect_first_of_several(damaged, true, t);
        ++other_line;
    }
    EXPECT_EQ(other_line, 6);
    EXPECT_EQ(t.disagreements, 0) << "of " << t.cases;
}

// The search itself against the plainest form, on a smaller sample of the same kinds.
TEST(RepairAgreement, SearchAgreesWithWholeCandidates) {
    line_source source(99);
    int repaired = 0;
    for (int round = 0; round < 24; ++round) {
        const bool is_header = round % 3 == 2;
        std::string line = line_of(source, is_header);
        const std::size_t q = source.below(69);
        switch (round % 4) {
            case 0:
                line[q] = source.other_byte(line[q]);
                break;
            case 1:
                line.erase(q, 1);
                break;
            case 2:
                line.insert(q, 1, source.damage_byte());
                break;
            default:
                line[q] = source.other_byte(line[q]);
                line.erase(source.below(69), 1);
                break;
        }
        const std::vector<std::string> passing = reference::passing_candidates(line, is_header);
        line_buffer searched(line);
        const int result = reference::searched_repair_line(searched.text, is_header);
        EXPECT_EQ(result, passing.empty() ? 0 : 1) << printable(line);
        EXPECT_EQ(std::string(searched.text), passing.empty() ? line : passing.front())
            << printable(line);
        repaired += result;
    }
    EXPECT_GT(repaired, 8);
    EXPECT_LT(repaired, 24);
}

}  // namespace
}  // namespace velkarn::coding
