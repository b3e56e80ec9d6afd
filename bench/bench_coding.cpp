// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the 7PLUS coding core: the CRC floor, encoding and decoding of data lines
// in bytes of the file per second, and the line repair at its worst (see bench_repair
// for the repair against the search).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/alphabet.hpp"
#include "coding/column_crc.hpp"
#include "coding/column_values.hpp"
#include "coding/crc.hpp"
#include "coding/group_characters.hpp"
#include "coding/part_format.hpp"

namespace {

using namespace velkarn::coding;

line_bytes random_line_bytes(std::mt19937& rng) {
    line_bytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// The CRC floor: the CRC of a buffer one byte step at a time, and both CRCs of a data
// line's 64 columns (data CRC forward, line CRC backward), which every encoded line
// needs, in each of their forms (column_crcs_forms' argument: 0 eight-byte table steps,
// 1 128-bit carry-less multiplication, 2 AVX-512, 3 AVX2 with 256-bit carry-less
// multiplication).
void crc_steps_over_buffer(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    std::mt19937 rng(1);
    for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(crc_of(std::span<const std::uint8_t>(buffer)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(crc_steps_over_buffer)->Arg(64 * 1024);

void column_crcs_forms(benchmark::State& state) {
    using form = column_crcs (*)(const char*);
    const form forms[] = {detail::crcs_by_table, detail::crcs_by_clmul, detail::crcs_by_avx512,
                          detail::crcs_by_clmul256};
    const bool available[] = {true, detail::clmul_available(), detail::avx512_available(),
                              detail::clmul256_available()};
    if (!available[state.range(0)]) return state.SkipWithError("not on this processor");
    std::vector<char> columns(64 * 1024);
    std::mt19937 rng(1);
    for (auto& c : columns) c = static_cast<char>(rng());
    const form crcs_of = forms[state.range(0)];
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 64 <= columns.size(); i += 64) {
            const column_crcs crcs = crcs_of(columns.data() + i);
            sum += crcs.forward ^ crcs.backward;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * columns.size()));
}
BENCHMARK(column_crcs_forms)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// Encoding and decoding a run of lines, in bytes of the file per second: 62 bytes each.
// Encoding writes the lines with their line ends into one buffer, as the encoder does:
// one call a line (argument 0) or the whole run in one call (1).
constexpr std::size_t bench_lines = 1024;

void encode_lines(benchmark::State& state) {
    std::mt19937 rng(2);
    std::vector<std::uint8_t> file(bench_lines * data_line_bytes);
    for (auto& b : file) b = static_cast<std::uint8_t>(rng());
    constexpr std::size_t line_with_end = code_line_length + 1;
    std::vector<char> out(bench_lines * line_with_end);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            for (std::size_t n = 0; n < bench_lines; ++n) {
                encode_data_line_at(std::span<const std::uint8_t, data_line_bytes>(
                                        file.data() + n * data_line_bytes, data_line_bytes),
                                    static_cast<std::uint16_t>(n), out.data() + n * line_with_end);
                out[n * line_with_end + code_line_length] = '\n';
            }
        } else {
            encode_data_lines_at(file.data(), bench_lines, 0, out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(encode_lines)->Arg(0)->Arg(1);

// Each form of encoding a run of lines (argument: 0 the table forms, 1 AVX2 with 128-bit
// carry-less multiplication, 2 AVX2 with 256-bit, 3 AVX-512).
void encode_lines_forms(benchmark::State& state) {
    using form = void (*)(const std::uint8_t*, std::size_t, std::uint16_t, char*);
    const form forms[] = {detail::encode_lines_by_table, detail::encode_lines_by_avx2,
                          detail::encode_lines_by_avx2_clmul256, detail::encode_lines_by_avx512};
    const bool available[] = {true, detail::avx2_available() && detail::clmul_available(),
                              detail::clmul256_available(), detail::avx512_available()};
    if (!available[state.range(0)]) return state.SkipWithError("not on this processor");
    std::mt19937 rng(2);
    std::vector<std::uint8_t> file(bench_lines * data_line_bytes);
    for (auto& b : file) b = static_cast<std::uint8_t>(rng());
    std::vector<char> out(bench_lines * (code_line_length + 1));
    const form encode = forms[state.range(0)];
    for (auto _ : state) {
        encode(file.data(), bench_lines, 0, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(encode_lines_forms)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// Each form of a line's 64 characters (argument: 0 the table form, 1 AVX2, 2 AVX-512).
void group_characters_forms(benchmark::State& state) {
    using form = void (*)(line_data, char*);
    const form forms[] = {detail::group_characters_by_table, detail::group_characters_by_avx2,
                          detail::group_characters_by_avx512};
    const bool available[] = {true, detail::avx2_available(), detail::avx512_available()};
    if (!available[state.range(0)]) return state.SkipWithError("not on this processor");
    std::mt19937 rng(2);
    std::vector<std::uint8_t> file(bench_lines * data_line_bytes);
    for (auto& b : file) b = static_cast<std::uint8_t>(rng());
    std::vector<char> out(bench_lines * 64);
    const form write = forms[state.range(0)];
    for (auto _ : state) {
        for (std::size_t n = 0; n < bench_lines; ++n)
            write(line_data(file.data() + n * data_line_bytes, data_line_bytes),
                  out.data() + 64 * n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(group_characters_forms)->Arg(0)->Arg(1)->Arg(2);

// Each form of the unpacking of a line's 64 columns (argument: 0 the table form,
// 1 AVX2, 2 AVX-512).
void unpack_forms(benchmark::State& state) {
    using form = void (*)(const char*, std::uint8_t*);
    const form forms[] = {detail::unpack_by_table, detail::unpack_by_avx2,
                          detail::unpack_by_avx512};
    const bool available[] = {true, detail::avx2_available(), detail::avx512_available()};
    if (!available[state.range(0)]) return state.SkipWithError("not on this processor");
    std::mt19937 rng(3);
    std::vector<code_line> lines;
    for (std::size_t n = 0; n < bench_lines; ++n)
        lines.push_back(encode_data_line(random_line_bytes(rng), static_cast<std::uint16_t>(n)));
    const form unpack = forms[state.range(0)];
    line_bytes bytes;
    for (auto _ : state) {
        for (const code_line& line : lines) {
            unpack(line.data(), bytes.data());
            benchmark::DoNotOptimize(bytes);
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * bench_lines * data_line_bytes));
}
BENCHMARK(unpack_forms)->Arg(0)->Arg(1)->Arg(2);

// What the decoder does with every sound line: its data CRC against the check field,
// then the unpacking.
void decode_lines(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<code_line> lines;
    for (std::size_t n = 0; n < bench_lines; ++n)
        lines.push_back(encode_data_line(random_line_bytes(rng), static_cast<std::uint16_t>(n)));
    for (auto _ : state) {
        for (const code_line& line : lines) {
            const std::string_view text(line.data(), line.size());
            if (data_crc(text) != get_check_field(text).data_crc) state.SkipWithError("bad line");
            benchmark::DoNotOptimize(decode_data_line(text));
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * bench_lines * data_line_bytes));
}
BENCHMARK(decode_lines);

// A data line whose line CRC field is damaged, so every candidate is tried in vain; the
// argument is the length of the line with its line end (69, 70 or 71). The damage is
// chosen so that the stored line CRC is still a 15-bit value, which any candidate could
// match.
std::string unrepairable_line(std::size_t length) {
    std::mt19937 rng(4);
    for (;;) {
        const code_line written = encode_data_line(random_line_bytes(rng), 17);
        std::string line(written.data(), written.size());
        const char other = static_cast<char>(alphabet[rng() % 150]);
        if (length == 69) line.erase(68, 1);
        if (length == 70) line[68] = other;
        if (length == 71) line.insert(68, 1, other);
        line += '\n';
        const std::size_t at = line.size() - 3;
        const unsigned stored = decode_table[static_cast<unsigned char>(line[at])] +
                                216u * decode_table[static_cast<unsigned char>(line[at + 1])];
        char buffer[line_buffer_size];
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        if (stored <= 0x7FFF && repair_line(buffer, false) == 0) return line;
    }
}

void repair_unrepairable(benchmark::State& state) {
    const std::string line = unrepairable_line(static_cast<std::size_t>(state.range(0)));
    char buffer[line_buffer_size];
    for (auto _ : state) {
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        benchmark::DoNotOptimize(repair_line(buffer, false));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(repair_unrepairable)->Arg(69)->Arg(70)->Arg(71);

}  // namespace
