// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded set a record left behind.
#include "batch/decoded_set_note.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include "batch/run_progress.hpp"
#include "decoder/set_parts.hpp"
#include "platform/letter_case.hpp"
#include "platform/record_file.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

std::optional<decode_note> decoded_set_left_behind() {
    // More than a record holds: one of another size is no record.
    std::array<std::byte, 8192> bytes;
    const std::optional<std::size_t> read = platform::read_start_of(progress_record_name, bytes);
    if (!read) return std::nullopt;
    const std::optional<progress_state> state = decode_progress(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), *read));
    if (!state || !state->decode || !decoded_file_bears_out(*state->decode)) return std::nullopt;
    return state->decode;
}

bool is_part_of(const decode_note& note, std::string_view work_dir, std::string_view part_name) {
    // The note's parts are named in the work directory as the server formed them.
    const std::string_view first = note.first_part_path;
    if (!platform::same_without_case(directory_part(first), directory_part(work_dir)))
        return false;
    if (platform::same_without_case(file_name_part(first), part_name)) return true;
    const std::string_view stem = file_name_part(note.part_stem);
    if (part_name.size() != stem.size() + 4 ||
        !platform::same_without_case(part_name.substr(0, stem.size()), stem))
        return false;
    for (std::int32_t j = 2; j <= note.part_total; ++j) {
        char extension[12];
        std::snprintf(extension, sizeof extension, ".P%02X", static_cast<unsigned>(j));
        if (platform::same_without_case(part_name.substr(stem.size()), extension)) return true;
    }
    return false;
}

}  // namespace velkarn
