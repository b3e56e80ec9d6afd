// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder on the largest file the format carries (255 parts of 512 lines), beside
// the CRC floor: crc_step alone over as many code characters as the encoder writes.
// Both report bytes of the file per second, so their ratio reads off one run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coding/crc.hpp"
#include "coding/part_format.hpp"
#include "context/server_context.hpp"
#include "encoder/encode_file.hpp"

namespace {

constexpr std::int64_t file_size =
    std::int64_t{velkarn::coding::max_part_count} * velkarn::coding::max_part_bytes;  // 8,094,720
constexpr std::int64_t data_lines = file_size / velkarn::coding::data_line_bytes;

// A scratch directory holding the file to encode, written in chunks, never held whole.
struct largest_file {
    std::filesystem::path dir;
    std::string path;

    largest_file() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velkarn-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        path = (dir / "LARGEST.BIN").string();
        std::ofstream out(path, std::ios::binary);
        std::vector<char> chunk(65536);
        std::uint32_t state = 12345;
        for (std::int64_t left = file_size; left > 0;) {
            for (auto& c : chunk) {
                state = state * 1664525u + 1013904223u;
                c = static_cast<char>(state >> 24);
            }
            auto n = static_cast<std::streamsize>(std::min<std::int64_t>(left, chunk.size()));
            out.write(chunk.data(), n);
            left -= n;
        }
    }
    ~largest_file() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_EncodeLargestFile(benchmark::State& state) {
    largest_file input;
    velkarn::server_context ctx;
    ctx.sender_call = "DL1ABC";
    ctx.reply_bbs = "DB0XYZ";
    ctx.own_call = "DB0KOR";
    ctx.io_buffer_size = 8192;
    const bool to_file = state.range(0) != 0;
    ctx.output_path = to_file ? (input.dir / "IMPORT.IMP").string() : "/dev/null";
    const long rss_before = peak_rss_kib();
    for (auto _ : state) {
        ctx.output_file =
            velkarn::platform::open_file(ctx.output_path, velkarn::platform::open_mode::write_text);
        std::int16_t result = velkarn::encode_file(ctx, input.path, 0, "\\", std::nullopt);
        if (result != 0 || !ctx.output_file.close()) {
            state.SkipWithError("encoding failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * file_size);
    state.counters["parts"] = static_cast<double>(ctx.messages_written) /
                              static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // Stays near zero: the encoder holds one line, not the file.
    state.counters["peak_rss_growth_KiB"] = static_cast<double>(peak_rss_kib() - rss_before);
}
BENCHMARK(BM_EncodeLargestFile)->Arg(0)->Arg(1)->ArgName("to_file")->Unit(benchmark::kMillisecond);

// What no encoder can beat: one crc_step per character of every data line written, the
// data CRC over 64 columns and the line CRC over 67.
void BM_CrcFloor(benchmark::State& state) {
    std::vector<std::uint8_t> line(velkarn::coding::code_line_length);
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(0x21 + i);
    for (auto _ : state) {
        std::uint16_t crc = 0;
        for (std::int64_t n = 0; n < data_lines; ++n) {
            line[0] = static_cast<std::uint8_t>(n);
            std::uint16_t data = 0;
            for (std::size_t i = 0; i < 64; ++i) data = velkarn::coding::crc_step(data, line[i]);
            std::uint16_t whole = 0;
            for (std::size_t i = 67; i-- > 0;) whole = velkarn::coding::crc_step(whole, line[i]);
            crc ^= static_cast<std::uint16_t>(data ^ whole);
        }
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * file_size);
}
BENCHMARK(BM_CrcFloor)->Unit(benchmark::kMillisecond);

}  // namespace
