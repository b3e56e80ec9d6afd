// SPDX-License-Identifier: GPL-3.0-or-later
// The line repair as a search over all candidates, kept as the measure of the solving
// form in tests and benchmarks.
#include "coding/reference_repair.hpp"

#include <cstring>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding::reference {
namespace {

// Tries each possible single mistake and keeps what passes two checks. The length, line end
// included, selects the kind of mistake: 69 means a lost character, 70 a changed one and 71 an
// added one. The two characters before the line end are the stored line CRC, a fixed target for
// each candidate; after it comes header_check for headers or the 14-bit data CRC for data lines.
// searched_repair_line stops at the first match, while passing_candidates collects them all. Both
// go through columns from the right and characters by rising value, so the first results can be
// compared.
constexpr std::size_t crc_columns = 67;  // the line CRC covers columns 66 down to 0

struct candidate_line {
    char text[code_line_length + 2];  // 69 characters, the line end, NUL
};

// The line checks straight from their definitions, one CRC step per character, so that
// the measure does not share the fast forms it is held against.
std::uint16_t plain_data_crc(std::string_view line) {
    std::uint16_t crc = 0;
    // Covers columns 0 to 63 from the left. Columns past the end of a short line count as NUL, as
    // they do in the other plain checks.
    for (std::size_t i = 0; i < 64; ++i)
        crc = crc_step(crc, i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0);
    return crc & 0x3FFF;
}

std::uint16_t plain_line_crc(std::string_view line) {
    std::uint16_t crc = 0;
    // Starts at column 66 and runs to the left, the opposite way to the data CRC. A CRC depends on
    // its order, so the direction must stay.
    for (std::size_t i = 67; i-- > 0;)
        crc = crc_step(crc, i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0);
    return crc & 0x7FFF;
}

std::uint32_t plain_digit(std::string_view line, std::size_t i) {
    return decode_table[i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0];
}

std::uint16_t plain_stored_data_crc(std::string_view line) {
    // Three base-216 digits, lowest first (46656 = 216 * 216). They can hold more than 14 bits,
    // and the mask leaves the higher ones out of the comparison.
    return (plain_digit(line, 64) + 216u * plain_digit(line, 65) + 46656u * plain_digit(line, 66)) &
           0x3FFF;
}

std::uint16_t plain_stored_line_crc(std::string_view line) {
    return static_cast<std::uint16_t>(plain_digit(line, 67) + 216u * plain_digit(line, 68));
}

bool passes_second_check(candidate_line& line, bool is_header) {
    std::string_view text(line.text, code_line_length);
    // header_check takes a NUL-terminated buffer it may write to, hence the non-const parameter;
    // with false it only verifies.
    if (is_header) return header_check(line.text, false) == 1;
    return plain_data_crc(text) == plain_stored_data_crc(text);
}

// The CRC of columns q-1 down to 0 of the damaged line, continuing from crc.
std::uint16_t crc_down_from(std::uint16_t crc, const char* damaged, std::size_t q) {
    for (std::size_t i = q; i-- > 0;) crc = crc_step(crc, static_cast<std::uint8_t>(damaged[i]));
    return crc;
}

}  // namespace

int searched_repair_line(char* line, bool is_header) {
    const std::size_t length = std::strlen(line);
    if (length != code_line_length && length != code_line_length + 1 &&
        length != code_line_length + 2)
        return 0;
    const char line_end = line[length - 1];
    // The damaged line is read through d during the whole search, so nothing may be written to
    // line before a candidate is accepted.
    const char* d = line;
    candidate_line work;
    work.text[code_line_length] = line_end;
    work.text[code_line_length + 1] = '\0';

    // Gives index 66 for a lost, 67 for a changed and 68 for an added character: the two CRC
    // digits always stand just before the line end.
    const std::size_t crc_at = length - 3;
    const std::uint16_t stored =
        static_cast<std::uint16_t>(decode_table[static_cast<unsigned char>(d[crc_at])] +
                                   216u * decode_table[static_cast<unsigned char>(d[crc_at + 1])]);
    // Computed CRCs are masked to 15 bits, so a larger value can never match. The largest usable
    // one has both digits at 151: 151 + 216 * 151 = 32767.
    if (stored > 0x7FFF) return 0;

    auto accept = [&]() {
        // Copies 69 characters, the line end and the NUL. A line that had lost a character grows
        // by one byte here, so the caller's buffer needs that room.
        std::memcpy(line, work.text, code_line_length + 2);
        return 1;
    };

    if (length == code_line_length) {
        std::uint16_t upper = 0;  // CRC of the working copy's columns 66 down to q+1
        for (std::size_t q = crc_columns; q-- > 0;) {
            // Columns to the right of the gap come from one place further left in the damaged
            // line: column q+1 is d[q]. At q = 66 nothing lies to the right and upper stays 0.
            if (q < crc_columns - 1) upper = crc_step(upper, static_cast<std::uint8_t>(d[q]));
            for (int v = 0; v < alphabet_size; ++v) {
                std::uint16_t crc = crc_step(upper, alphabet[v]);
                crc = crc_down_from(crc, d, q);
                // The cheap test comes first; the candidate is only put together once its line CRC
                // matches.
                if ((crc & 0x7FFF) != stored) continue;
                std::memcpy(work.text, d, q);
                work.text[q] = static_cast<char>(alphabet[v]);
                // Moves the rest one place to the right, CRC digits included: at q = 66 it copies
                // d[66] and d[67] into columns 67 and 68.
                std::memcpy(work.text + q + 1, d + q, code_line_length - q - 1);
                if (passes_second_check(work, is_header)) return accept();
            }
        }
    } else if (length == code_line_length + 1) {
        std::uint16_t upper = 0;  // CRC of columns 66 down to q+1
        for (std::size_t q = crc_columns; q-- > 0;) {
            // Nothing has shifted in this mode, so column q+1 is read from d[q+1].
            if (q < crc_columns - 1) upper = crc_step(upper, static_cast<std::uint8_t>(d[q + 1]));
            for (int v = 0; v < alphabet_size; ++v) {
                std::uint16_t crc = crc_step(upper, alphabet[v]);
                crc = crc_down_from(crc, d, q);
                if ((crc & 0x7FFF) != stored) continue;
                // Copies the whole line again, which also removes a character left by an earlier
                // candidate that failed the second check.
                std::memcpy(work.text, d, code_line_length);
                work.text[q] = static_cast<char>(alphabet[v]);
                if (passes_second_check(work, is_header)) return accept();
            }
        }
    } else {
        // Starts at 67, since the extra character may stand directly in front of the CRC digits.
        for (std::size_t q = crc_columns + 1; q-- > 0;) {
            std::memcpy(work.text, d, q);
            std::memcpy(work.text + q, d + q + 1, code_line_length - q);
            // Taking a character out leaves nothing to guess, so there are at most 68 candidates
            // and each CRC is computed in full.
            if (plain_line_crc(std::string_view(work.text, code_line_length)) != stored) continue;
            if (passes_second_check(work, is_header)) return accept();
        }
    }
    return 0;
}

std::vector<std::string> passing_candidates(const std::string& line, bool is_header) {
    std::vector<std::string> passing;
    const std::size_t length = line.size();
    // A std::string can carry a NUL in its middle, where the C string form would see a shorter
    // line; such input gives no candidates.
    if (length < 69 || length > 71 || line.find('\0') != std::string::npos) return passing;
    // The stored line CRC as the first working copy holds it in columns 67 and 68.
    std::string first;
    // The '!' only fills column 66 so that the CRC digits land in columns 67 and 68. No candidate
    // changes those two columns, so stored is worked out once for all of them.
    if (length == 69) first = line.substr(0, 66) + '!' + line.substr(66);
    if (length == 70) first = line;
    if (length == 71) first = line.substr(0, 67) + line.substr(68);
    const std::uint16_t stored = plain_stored_line_crc(first);
    auto check = [&](const std::string& candidate) {
        // The checks read the line as a reader hands it over, NUL-terminated.
        char text[line_buffer_size]{};
        candidate.copy(text, candidate.size());
        if (plain_line_crc(candidate) != stored) return;
        const bool second = is_header
                                ? header_check(text, false) == 1
                                : plain_data_crc(candidate) == plain_stored_data_crc(candidate);
        // Equal candidates are not merged: taking out either of two equal neighbours gives the
        // same line twice, so the size of the result is not a count of different lines.
        if (second) passing.push_back(candidate);
    };
    if (length == 71) {
        // q is signed so that the loop can end below 0.
        for (int q = 67; q >= 0; --q) {
            std::string candidate = line;
            candidate.erase(static_cast<std::size_t>(q), 1);
            check(candidate);
        }
        return passing;
    }
    for (int q = 66; q >= 0; --q)
        for (int v = 0; v < alphabet_size; ++v) {
            std::string candidate = line;
            if (length == 69)
                candidate.insert(static_cast<std::size_t>(q), 1, static_cast<char>(alphabet[v]));
            else
                candidate[static_cast<std::size_t>(q)] = static_cast<char>(alphabet[v]);
            check(candidate);
        }
    return passing;
}

}  // namespace velkarn::coding::reference
