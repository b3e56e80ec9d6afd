// SPDX-License-Identifier: GPL-3.0-or-later
// The paths the batch run's own records may name: only those the configuration gives.
// A record whose checksum holds can still name any path (whoever can write the mailbox
// directory can write one), and the run cuts, removes and writes the files it names.
#pragma once
#include <string>
#include <string_view>

#include "relay/relay_settings.hpp"

namespace velkarn {

// The server's paths as kormul.cfg gives them now: its import file and work directory
// (server false, and both empty, when the server is off).
struct configured_paths {
    bool server = false;
    std::string server_import;
    std::string work_dir;
};
// staged: the run stages its import files (LinBPQ), and the server's import file is then
// its staging file.
configured_paths configured_server_paths(const relay_settings& settings, bool staged = false);

// The server's import file, or one of its numbered import files (the name up to its
// first '.', then '.' and a number of at least three digits).
bool is_server_import_path(std::string_view path, std::string_view configured);

// A file directly in the server's work directory, under a plain name (no separator, no
// drive, not "." or ".."), spelled as the work directory is in the configuration.
bool is_work_dir_file(std::string_view path, const configured_paths& paths);

}  // namespace velkarn
