// SPDX-License-Identifier: GPL-3.0-or-later
// Shortening the export file to the messages not yet relayed.
#include "batch/export_rest.hpp"
#include "batch/run_progress.hpp"

#include <array>

#include "platform/flush.hpp"
#include "platform/nameless_file.hpp"
#include "platform/stream.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// Copies the rest of in to out, keeping the first bytes copied in start.
bool copy_from(platform::stream& in, platform::stream& out, std::string& start) {
    std::array<unsigned char, 4096> block;
    std::size_t filled = 0;
    for (int c; (c = in.get()) != platform::end_of_file;) {
        block[filled++] = static_cast<unsigned char>(c);
        if (start.size() < fingerprint_bytes) start.push_back(static_cast<char>(c));
        if (filled == block.size()) {
            if (!out.write(std::span<const unsigned char>(block.data(), filled))) return false;
            filled = 0;
        }
    }
    if (in.error()) return false;
    return out.write(std::span<const unsigned char>(block.data(), filled));
}

}  // namespace

bool keep_export_from(std::string_view export_path, std::int64_t offset,
                      run_progress* progress) {
    const std::string_view directory = directory_part(export_path);
    platform::stream in = platform::open_file(export_path, platform::open_mode::read_binary);
    if (!in || !in.seek(offset)) return false;
    platform::stream out = platform::open_nameless(directory, platform::open_mode::write_binary);
    if (!out) return false;
    std::string start;
    bool copied = copy_from(in, out, start);
    in.close();
    std::optional<platform::file_identity> identity = out.identity();
    if (copied && progress && identity)
        progress->export_replaced_from(offset, fingerprint_of(*identity, start));
    // The shortened file is on disk before it takes the place of the whole one, and
    // its name after.
    if (!copied || !platform::replace_with(out, export_path, true)) return false;
    platform::flush_directory(directory);
    return true;
}

}  // namespace velkarn
