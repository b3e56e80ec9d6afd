// Data lines: the packing of 62 bytes into sixteen groups of 31 bits written as
// base-216 digits, the check field and the two line checks.
#include <cstring>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"

namespace velkarn::coding {
namespace {

constexpr std::size_t group_count = 16;
constexpr std::size_t groups_per_block = 8;
constexpr std::size_t block_bytes = 31;
constexpr std::uint32_t group_mask = 0x7FFFFFFFu;

// The character in a column; columns beyond the end of a short line read as NUL.
std::uint8_t column(std::string_view line, std::size_t i) {
    return i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0;
}

std::uint32_t digit(std::string_view line, std::size_t i) {
    return decode_table[column(line, i)];
}

}  // namespace

code_line encode_data_line(std::span<const std::uint8_t, data_line_bytes> bytes,
                           std::uint16_t line_number) {
    code_line line{};
    std::size_t group = 0;
    for (std::size_t block = 0; block < 2; ++block) {
        // Read the block big-endian and cut 31-bit groups off its top.
        std::uint64_t bits = 0;
        int held = 0;
        for (std::size_t i = 0; i < block_bytes; ++i) {
            bits = (bits << 8) | bytes[block * block_bytes + i];
            held += 8;
            if (held >= 31) {
                held -= 31;
                std::uint32_t g = static_cast<std::uint32_t>(bits >> held) & group_mask;
                bits &= (std::uint64_t{1} << held) - 1;
                char* out = line.data() + 4 * group++;
                for (int d = 0; d < 4; ++d) {
                    out[d] = static_cast<char>(alphabet[g % alphabet_size]);
                    g /= alphabet_size;
                }
            }
        }
    }
    std::string_view text(line.data(), line.size());
    std::uint32_t v = (std::uint32_t{line_number} & 0x1FF) * 16384u + data_crc(text);
    for (std::size_t i = 64; i < 67; ++i) {
        line[i] = static_cast<char>(alphabet[v % alphabet_size]);
        v /= alphabet_size;
    }
    std::uint16_t crc = line_crc(text);
    line[67] = static_cast<char>(alphabet[crc % alphabet_size]);
    line[68] = static_cast<char>(alphabet[crc / alphabet_size]);
    return line;
}

line_bytes decode_data_line(std::string_view line) {
    line_bytes bytes{};
    for (std::size_t block = 0; block < 2; ++block) {
        std::uint64_t bits = 0;
        int held = 0;
        std::size_t out = block * block_bytes;
        for (std::size_t j = 0; j < groups_per_block; ++j) {
            std::size_t col = 4 * (block * groups_per_block + j);
            std::uint32_t g = digit(line, col) + 216u * digit(line, col + 1) +
                              46656u * digit(line, col + 2) + 10077696u * digit(line, col + 3);
            bits = (bits << 31) | (g & group_mask);
            held += 31;
            while (held >= 8) {
                held -= 8;
                bytes[out++] = static_cast<std::uint8_t>(bits >> held);
            }
            bits &= (std::uint64_t{1} << held) - 1;
        }
    }
    static_assert(group_count == 2 * groups_per_block);
    return bytes;
}

check_field get_check_field(std::string_view line) {
    std::uint32_t v = digit(line, 64) + 216u * digit(line, 65) + 46656u * digit(line, 66);
    return {static_cast<std::uint16_t>(v & 0x3FFF), v >> 14};
}

std::uint16_t get_line_crc_field(std::string_view line) {
    return static_cast<std::uint16_t>(digit(line, 67) + 216u * digit(line, 68));
}

std::uint16_t data_crc(std::string_view line) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < 64; ++i) crc = crc_step(crc, column(line, i));
    return crc & 0x3FFF;
}

std::uint16_t line_crc(std::string_view line) {
    std::uint16_t crc = 0;
    for (std::size_t i = 67; i-- > 0;) crc = crc_step(crc, column(line, i));
    return crc & 0x7FFF;
}

}  // namespace velkarn::coding
