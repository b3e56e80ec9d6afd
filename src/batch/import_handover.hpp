// SPDX-License-Identifier: GPL-3.0-or-later
// Handing the staged import files to a mailbox that takes its import file without a lock
// (LinBPQ): once everything the run wrote is on disk, the staging file is renamed to the
// import file's name, never over an import file the mailbox has not taken yet.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velkarn {

enum class handover_result : std::uint8_t {
    nothing_staged,  // no staging file, or an empty one (removed)
    handed_over,     // renamed into place, its directory flushed
    import_present,  // the mailbox has not taken the last import file: the staging file stays
    not_whole,       // it ends inside a message (a run cut off): it stays for the next run
    failed,          // the rename or the flush failed; error tells why
};

struct handover {
    handover_result result = handover_result::nothing_staged;
    int error = 0;
};

// Hands the staging file over as the import file: a rename that never replaces.
handover hand_over_staged(std::string_view staging_path, std::string_view import_path);


// The import file the staging path stands for (the staging suffix taken away).
std::string import_path_of_staging(std::string_view staging_path);

}  // namespace velkarn
