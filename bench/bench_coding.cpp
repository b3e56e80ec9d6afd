// Speed of the 7PLUS coding core: the CRC step, packing and unpacking of data lines,
// and the line repair at its worst, a line that cannot be repaired.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/alphabet.hpp"
#include "coding/crc.hpp"
#include "coding/part_format.hpp"

namespace {

using namespace velkarn::coding;

line_bytes random_line_bytes(std::mt19937& rng) {
    line_bytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

void crc_over_buffer(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)));
    std::mt19937 rng(1);
    for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(crc_of(std::span<const std::uint8_t>(buffer)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(crc_over_buffer)->Arg(64 * 1024);

void encode_line(benchmark::State& state) {
    std::mt19937 rng(2);
    const line_bytes bytes = random_line_bytes(rng);
    std::uint16_t number = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode_data_line(bytes, number));
        number = static_cast<std::uint16_t>((number + 1) & 0x1FF);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(encode_line);

void decode_line(benchmark::State& state) {
    std::mt19937 rng(3);
    const code_line line = encode_data_line(random_line_bytes(rng), 9);
    const std::string_view text(line.data(), line.size());
    for (auto _ : state) benchmark::DoNotOptimize(decode_data_line(text));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(decode_line);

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
