// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the largest set the format carries (255 parts of 512 lines, 8,094,720 bytes):
// clean, with every line damaged in one character (each one repaired), and with every
// line damaged beyond repair (each one tried in full and reported missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "coding/part_format.hpp"
#include "context/server_context.hpp"
#include "decoder/decode_parts.hpp"
#include "platform/stream.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velkarn;

// Times decode_parts on a complete stored set, with everything around the call kept off the clock.
// The part files are generated once per run of a benchmark function and stay untouched under
// "stored"; each iteration first copies them to "work", clears what the last pass left, and only
// then decodes. Afterwards the result code and the presence of the decoded file are checked
// against the kind of damage, so a decoder that takes a wrong path cannot pass as a fast one.
constexpr int part_count = 255;
constexpr int lines_per_part = 512;
constexpr std::int32_t file_size = part_count * lines_per_part * 62;

enum class damage { none, repairable, beyond_repair };

// A directory with the parts of one variant, made once per variant.
class part_set {
  public:
    // The fixed seed gives every variant the same file bytes, so the timings differ by the damage
    // alone.
    explicit part_set(damage kind) {
        char pattern[] = "/tmp/velkarn-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "stored");
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "files");
        std::mt19937 random(7);
        std::string bytes(62, '\0');
        for (int k = 1; k <= part_count; ++k) {
            char name[16];
            // The part number is two hexadecimal digits: part 10 is BIG.P0A and part 255 is
            // BIG.PFF.
            std::snprintf(name, sizeof name, "BIG.P%02X", k);
            std::ofstream out(root_ / "stored" / name, std::ios::binary);
            out << "SP KORMUL@KORMUL < USER\n" << name << "\n\n";
            coding::code_line header = coding::format_header_line(
                k, part_count, "BIG.BIN", file_size, lines_per_part * 64, lines_per_part);
            out.write(header.data(), header.size()) << '\n';
            // Line numbers restart at 0 in each part, so they run from 0 to 511.
            for (int n = 0; n < lines_per_part; ++n) {
                for (char& b : bytes) b = static_cast<char>(random());
                coding::code_line line = coding::encode_data_line(
                    std::span<const std::uint8_t, 62>(
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), 62),
                    static_cast<std::uint16_t>(n));
                // Changed after encoding, so the line's check characters still belong to the old
                // text. Choosing between two letters guarantees a real change even where the
                // column already held an 'A'.
                if (kind != damage::none) line[10] = line[10] == 'A' ? 'B' : 'A';
                if (kind == damage::beyond_repair) line[40] = line[40] == 'A' ? 'B' : 'A';
                out.write(line.data(), line.size()) << '\n';
            }
            out << coding::format_footer_line(name) << '\n';
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~part_set() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Puts the stored parts into the work directory and empties the file area and the
    // import file.
    void prepare(server_context& ctx) const {
        // A big.bin left from the previous iteration would make decoded() true whatever the next
        // decode does.
        for (const auto& entry : fs::directory_iterator(root_ / "files")) fs::remove(entry);
        for (const auto& entry : fs::directory_iterator(root_ / "stored"))
            fs::copy_file(entry.path(), root_ / "work" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        // The stream of the previous iteration is closed before its file is emptied; the temporary
        // ofstream below closes at the end of its statement, ahead of the reopening for append.
        ctx.output_file.close();
        std::ofstream(root_ / "IMPORT.IMP", std::ios::trunc);
        ctx.work_dir = (root_ / "work").string() + "/";
        ctx.output_path = (root_ / "IMPORT.IMP").string();
        ctx.output_file = platform::open_file(ctx.output_path, platform::open_mode::append_text);
        ctx.io_buffer_size = 8192;
    }

    // Names a part in the file area although the parts lie in "work"; no file of this name is
    // created here.
    std::string target() const { return (root_ / "files").string() + "/BIG.P01"; }
    bool decoded() const { return fs::exists(root_ / "files" / "big.bin"); }

  private:
    fs::path root_;
};

void decode_largest_set(benchmark::State& state, damage kind) {
    part_set set(kind);
    server_context ctx;
    ctx.own_call = "DB0KOR";
    for (auto _ : state) {
        state.PauseTiming();
        set.prepare(ctx);
        state.ResumeTiming();
        std::int16_t result = decode_parts(ctx, set.target(), "\\", std::nullopt);
        benchmark::DoNotOptimize(result);
        // A report leaves no file; both outcomes have the result 0.
        state.PauseTiming();
        // The file must exist for clean and repairable sets and be absent beyond repair; a
        // mismatch either way marks the run as failed.
        if (result != 0 || set.decoded() != (kind != damage::beyond_repair))
            state.SkipWithError("unexpected outcome");
        state.ResumeTiming();
    }
    // Counts decoded file bytes, not the longer encoded text; the 64-bit factors keep the products
    // from overflowing over many iterations.
    state.SetBytesProcessed(state.iterations() * std::int64_t{file_size});
    state.SetItemsProcessed(state.iterations() * std::int64_t{part_count} * lines_per_part);
    state.counters["lines"] = part_count * lines_per_part;
}

void BM_DecodeClean(benchmark::State& state) {
    decode_largest_set(state, damage::none);
}
void BM_DecodeEveryLineRepaired(benchmark::State& state) {
    decode_largest_set(state, damage::repairable);
}
void BM_DecodeEveryLineBeyondRepair(benchmark::State& state) {
    // Every line is reported missing.
    decode_largest_set(state, damage::beyond_repair);
}

BENCHMARK(BM_DecodeClean)->Unit(benchmark::kMillisecond);
// Fixed at one pass, where the clean case leaves the count to the library.
BENCHMARK(BM_DecodeEveryLineRepaired)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecodeEveryLineBeyondRepair)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
