// SPDX-License-Identifier: GPL-3.0-or-later
// Beside a mailbox that takes its import file without a lock (LinBPQ), the run never
// writes that file: it appends to a staging file of its own in the same directory, and
// hands it over by a rename once the run's work is on disk.
#pragma once
#include <string>
#include <string_view>

namespace velkarn {

// What the import file's name gets behind it to name its staging file.
inline constexpr std::string_view staging_suffix = ".velkarn";

// The staging file of the import file at path: the same path with staging_suffix behind
// it, so that the relay's and the server's import files, when they are one, share one.
std::string staging_path_of(std::string_view import_path);

// Whether the path is a staging file's (ends in staging_suffix).
bool is_staging_path(std::string_view path);

}  // namespace velkarn
