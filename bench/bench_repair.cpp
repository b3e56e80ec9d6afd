// SPDX-License-Identifier: GPL-3.0-or-later
// The line repair by solving against the search over all candidates, side by side, for
// each way a line can be damaged (a character lost, changed or added), on lines that
// can be repaired (damage in the middle of the line) and lines that cannot (damage in
// the line CRC field, so every candidate is tried in vain).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "coding/alphabet.hpp"
#include "coding/part_format.hpp"
#include "coding/reference_repair.hpp"

namespace {

using namespace velkarn::coding;

enum damage : int { lost = 69, changed = 70, added = 71 };  // the damaged line's length

std::string written_line(std::mt19937& rng) {
    line_bytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const code_line line = encode_data_line(bytes, static_cast<std::uint16_t>(rng() % 512));
    return std::string(line.data(), line.size()) + "\n";
}

// A damaged data line of the given length: repairable, with the damage at column 30, or
// not, with the damage in the line CRC field. There the stored line CRC is kept a 15-bit
// value, so that every candidate has to be looked at.
std::string damaged_line(int length, bool repairable) {
    std::mt19937 rng(static_cast<unsigned>(length * 2 + repairable));
    for (;;) {
        std::string line = written_line(rng);
        const char other = static_cast<char>(alphabet[rng() % 150]);
        if (length == lost) line.erase(repairable ? 30 : 67, 1);
        if (length == changed) line[repairable ? 30 : 68] = other;
        if (length == added) line.insert(repairable ? 30 : 68, 1, other);
        const std::size_t at = line.size() - 3;
        const unsigned stored = decode_table[static_cast<unsigned char>(line[at])] +
                                216u * decode_table[static_cast<unsigned char>(line[at + 1])];
        char buffer[line_buffer_size];
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        const int result = reference::searched_repair_line(buffer, false);
        if (stored <= 0x7FFF && result == (repairable ? 1 : 0)) return line;
    }
}

template <int (*repair)(char*, bool)>
void run_repair(benchmark::State& state) {
    const std::string line = damaged_line(static_cast<int>(state.range(0)), state.range(1) != 0);
    char buffer[line_buffer_size];
    int result = 0;
    for (auto _ : state) {
        std::memcpy(buffer, line.c_str(), line.size() + 1);
        result = repair(buffer, false);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result != (state.range(1) != 0)) state.SkipWithError("unexpected repair result");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void mode_arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"length", "repairable"});
    for (int length : {lost, changed, added})
        for (int repairable : {0, 1}) b->Args({length, repairable});
}

void repair_searched(benchmark::State& state) {
    run_repair<reference::searched_repair_line>(state);
}
void repair_solved(benchmark::State& state) {
    run_repair<repair_line>(state);
}

BENCHMARK(repair_searched)->Apply(mode_arguments);
BENCHMARK(repair_solved)->Apply(mode_arguments);

}  // namespace
