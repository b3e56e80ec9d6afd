// SPDX-License-Identifier: GPL-3.0-or-later
// Repair of lines that lost, gained or changed one character on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/alphabet.hpp"
#include "coding/part_format.hpp"
#include "coding/reference_repair.hpp"

namespace velkarn::coding {
namespace {

// A line as a reader hands it over: NUL-terminated in a buffer of 81 bytes or more.
struct line_buffer {
    char text[line_buffer_size]{};
    explicit line_buffer(const std::string& s) {
        EXPECT_LT(s.size(), sizeof text);
        // The clamp keeps the last zero byte even when the size check above has failed, since that
        // check does not stop the constructor.
        s.copy(text, std::min(s.size(), sizeof text - 1));
    }
    // Reads up to the first NUL, so a comparison also shows whether the repair ended the line in
    // the right place.
    std::string str() const { return text; }
};

std::string written_data_line() {
    line_bytes bytes;
    // A fixed seed gives the same line on each call, so a failure can be repeated.
    std::mt19937 rng(3);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const code_line line = encode_data_line(bytes, 42);
    // The line end counts towards the length the repair goes by: 69 + 1 = 70 for an undamaged
    // line.
    return std::string(line.data(), line.size()) + "\n";
}

std::string written_header_line() {
    const code_line line = format_header_line(2, 3, "FOO.ZIP", 70000, 0x2000, 0x80);
    return std::string(line.data(), line.size()) + "\n";
}

// Some other alphabet character than c.
char other_than(char c, int step) {
    // Steps through the alphabet by value and wraps around: value 200 with step 100 gives 300 %
    // 216 = 84. The result differs from c as long as step is no multiple of the alphabet size.
    int v = decode_table[static_cast<unsigned char>(c)];
    // A character outside the alphabet has no value to step from, so it counts from 0; whatever
    // comes out is in the alphabet and therefore not c.
    if (v == not_in_alphabet) v = 0;
    return static_cast<char>(alphabet[(v + step) % alphabet_size]);
}

// Every column damaged in every way that can be put back comes back as written.
void expect_every_single_mistake_repaired(const std::string& written, bool is_header) {
    // Stops at column 66 because columns 67 and 68 hold the line CRC itself, the target a repair
    // is measured against.
    for (std::size_t q = 0; q <= 66; ++q) {
        const bool space = written[q] == ' ';
        for (int step : {1, 100}) {
            if (space) break;  // only alphabet characters are tried
            std::string changed = written;
            changed[q] = other_than(written[q], step);
            line_buffer line(changed);
            EXPECT_EQ(repair_line(line.text, is_header), 1) << "changed column " << q;
            EXPECT_EQ(line.str(), written) << "changed column " << q;
        }
        if (!is_header && !space) {
            std::string to_space = written;
            to_space[q] = ' ';
            line_buffer line(to_space);
            EXPECT_EQ(repair_line(line.text, is_header), 1) << "column " << q << " became a space";
            EXPECT_EQ(line.str(), written) << "column " << q << " became a space";
        }
        if (!space) {
            std::string lost = written;
            // The line is now 69 long with its line end, which tells the repair that a character
            // is missing.
            lost.erase(q, 1);
            line_buffer line(lost);
            EXPECT_EQ(repair_line(line.text, is_header), 1) << "lost column " << q;
            EXPECT_EQ(line.str(), written) << "lost column " << q;
        }
    }
    // Goes one column further than the loop above: a character added in front of column 67 sits
    // between the covered columns and the CRC digits, and can still be taken out.
    for (std::size_t q = 0; q <= 67; ++q) {
        // Spaces are not skipped here. Taking a character out needs no guess at its value, so
        // neither the extra character nor its neighbours have to be in the alphabet.
        for (char extra : {' ', '*', static_cast<char>(alphabet[77])}) {
            std::string added = written;
            added.insert(q, 1, extra);
            line_buffer line(added);
            EXPECT_EQ(repair_line(line.text, is_header), 1) << "added in front of column " << q;
            EXPECT_EQ(line.str(), written) << "added in front of column " << q;
        }
    }
}

TEST(RepairLine, DataLineComesBackAsWritten) {
    expect_every_single_mistake_repaired(written_data_line(), false);
}

TEST(RepairLine, HeaderLineComesBackAsWritten) {
    const std::string header = written_header_line();
    line_buffer intact(header);
    // Candidates for a header are accepted by this same check, so the header has to pass it before
    // it is damaged.
    ASSERT_EQ(header_check(intact.text, false), 1);
    expect_every_single_mistake_repaired(header, true);
}

TEST(RepairLine, SpaceOfAHeaderCannotBePutBack) {
    const std::string header = written_header_line();
    // Column 18 is the blank between the part count and the file name. The right candidate would
    // need a space there, and the repair puts in alphabet characters only.
    ASSERT_EQ(header[18], ' ');
    std::string changed = header;
    changed[18] = 'x';
    std::string lost = header;
    lost.erase(18, 1);
    for (const std::string& damaged : {changed, lost}) {
        line_buffer line(damaged);
        EXPECT_EQ(repair_line(line.text, true), 0);
        EXPECT_EQ(line.str(), damaged);
    }
}

TEST(RepairLine, OtherLengthsAndLineCrcDamageAreLeftAlone) {
    const std::string written = written_data_line();
    std::string damaged[] = {
        written.substr(0, 67) + "\n",                       // 68 with its line end
        written.substr(0, 60) + "ab" + written.substr(60),  // 72
        "",
        "\n",
        written,  // already right: the changed-character mode finds nothing to change
    };
    // Replaces the last entry by one whose low CRC digit, in column 67, is wrong. The stored CRC
    // is taken as it stands, so the original columns no longer match it.
    damaged[4][67] = other_than(written[67], 1);
    std::string crc_high = written;
    crc_high[68] = other_than(written[68], 5);
    std::string crc_lost = written;
    // The line is now 69 long and its last two characters before the line end are read as the CRC.
    // Those are the original columns 66 and 67, so the target is wrong.
    crc_lost.erase(68, 1);
    std::string crc_added = written;
    // Here the added character itself is read as the low CRC digit, beside the original column 68
    // as the high one.
    crc_added.insert(68, 1, '!');
    for (const std::string& line_text : {damaged[0], damaged[1], damaged[2], damaged[3], damaged[4],
                                         crc_high, crc_lost, crc_added}) {
        line_buffer line(line_text);
        EXPECT_EQ(repair_line(line.text, false), 0) << line_text.size();
        EXPECT_EQ(line.str(), line_text);
    }
}

TEST(RepairLine, KeepsTheLineEndThatCameWithTheLine) {
    std::string written = written_data_line();
    // A line may end in a carriage return instead of a newline. The line end is outside both
    // checks, so only this comparison shows whether it is kept.
    written.back() = '\r';
    std::string changed = written;
    changed[5] = other_than(written[5], 9);
    line_buffer line(changed);
    EXPECT_EQ(repair_line(line.text, false), 1);
    EXPECT_EQ(line.str(), written);
}

// The plainest form of the repair: the first of the candidates that pass.
int reference_repair(std::string& line, bool is_header) {
    const std::vector<std::string> passing = reference::passing_candidates(line, is_header);
    if (passing.empty()) return 0;
    // The order of the candidates matters: when several pass, repair_line has to settle on the
    // same one.
    line = passing.front();
    return 1;
}

TEST(RepairLine, AgreesWithThePlainFormOnRandomDamage) {
    std::mt19937 rng(1234);
    int repaired = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        // Every fourth round takes a header, which makes 15 headers and 45 data lines.
        const bool is_header = round % 4 == 3;
        std::string line = is_header ? written_header_line() : written_data_line();
        if (!is_header) {
            // Each data round gets fresh bytes, so the checks are tried on many values and not
            // only on the fixed line.
            line_bytes bytes;
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            const code_line encoded =
                encode_data_line(bytes, static_cast<std::uint16_t>(rng() % 512));
            line = std::string(encoded.data(), encoded.size()) + "\n";
        }
        // One to three mistakes of any kind anywhere, so that many lines cannot be
        // repaired and some that can have their mistake in the line CRC field.
        const int mistakes = 1 + static_cast<int>(rng() % 3);
        for (int m = 0; m < mistakes; ++m) {
            const std::size_t q = rng() % 69;
            const char c = static_cast<char>(rng() % 2 ? alphabet[rng() % 216] : rng() % 256);
            switch (rng() % 3) {
                case 0:
                    // A NUL would end the line early for repair_line, which takes a C string,
                    // while the std::string form would still see the rest.
                    line[q] = c == '\0' ? ' ' : c;
                    break;
                case 1:
                    line.erase(q, 1);
                    break;
                default:
                    line.insert(q, 1, c == '\0' ? ' ' : c);
                    break;
            }
        }
        // reference_repair changes its argument in place, so it works on a copy and the damaged
        // line stays as input for repair_line.
        std::string expected = line;
        const int expected_result = reference_repair(expected, is_header);
        line_buffer actual(line);
        ASSERT_EQ(repair_line(actual.text, is_header), expected_result) << "round " << round;
        // On a refusal expected is still the damaged line, so this also proves that a refused line
        // is left untouched.
        ASSERT_EQ(actual.str(), expected) << "round " << round;
        (expected_result ? repaired : refused)++;
    }
    // Keeps the agreement from being empty: a corpus that was only refused, or only repaired,
    // would compare just one of the two outcomes.
    EXPECT_GE(repaired, 10);
    EXPECT_GE(refused, 10);
}

}  // namespace
}  // namespace velkarn::coding
