// SPDX-License-Identifier: GPL-3.0-or-later
// Making what a run wrote durable: a directory's entries, or whole file systems, so
// that a power cut loses nothing once the export file that held it is gone.
#pragma once
#include <span>
#include <string_view>

namespace velkarn::platform {

// The directory's entries (the names given, moved and removed in it) reach the disk
// (fsync). Empty is the current directory. False when that failed; a file system that
// cannot flush a directory by itself (EINVAL) counts as done.
bool flush_directory(std::string_view dos_dir);

// Everything written to the file systems that hold the paths (files or directories; a
// missing path is passed over) reaches the disk: one syncfs per file system. False when
// one of them failed.
bool flush_file_systems(std::span<const std::string_view> dos_paths);

}  // namespace velkarn::platform
