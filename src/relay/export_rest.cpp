// Shortening the export file to the messages not yet relayed.
#include "relay/export_rest.hpp"

#include <array>
#include <string>

#include "platform/dos_path.hpp"
#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// Cuts the front off the export file by copying its tail to a scratch file in blocks of 4096 bytes
// and renaming that over the original. The export file is only read until the rename, so a copy
// that fails earlier costs no messages.
bool copy_from(platform::stream& in, platform::stream& out) {
    std::array<unsigned char, 4096> block;
    std::size_t filled = 0;
    for (int c; (c = in.get()) != platform::end_of_file;) {
        block[filled++] = static_cast<unsigned char>(c);
        if (filled == block.size()) {
            if (!out.write(std::span<const unsigned char>(block.data(), filled))) return false;
            filled = 0;
        }
    }
    if (in.error()) return false;
    return out.write(std::span<const unsigned char>(block.data(), filled));
}

}  // namespace

bool keep_export_from(std::string_view export_path, std::int64_t offset) {
    const std::string scratch =
        std::string(directory_part(export_path)) + std::string(export_scratch_name);
    // Refused before any file is opened or created.
    if (scratch.size() > fixed_text<79>::capacity) return false;

    platform::stream in = platform::open_file(export_path, platform::open_mode::read_binary);
    if (!in || !in.seek(offset)) return false;
    platform::stream out = platform::open_file(scratch, platform::open_mode::write_binary);
    if (!out) return false;
    bool copied = copy_from(in, out);
    // close() stands first so that it runs even after a failed copy, and its own failure counts
    // too.
    copied = out.close() && copied;
    in.close();
    // A failed copy short-circuits past the rename, so an incomplete scratch file never replaces
    // the export file.
    if (!copied || !platform::rename_file(scratch, export_path)) {
        platform::remove_file(scratch);
        return false;
    }
    return true;
}

}  // namespace velkarn
