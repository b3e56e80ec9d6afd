// SPDX-License-Identifier: GPL-3.0-or-later
// The names a file stands under while it is written where the file system cannot make
// a file without a name, or for the moment between the two steps of a replacement:
// "VK", six digits and ".$$$". A run killed meanwhile leaves one behind; the next run
// knows it by this form and removes it.
#pragma once
#include <string>
#include <string_view>

namespace velkarn::platform {

// Whether the name has the form of the scratch names (letter case as written: no name
// the decoder gives a file, all of them lower case, has it).
bool is_scratch_name(std::string_view name);

// Removes the files of the directory that have the form of a scratch name, and nothing
// else. A directory is looked through once per process: the process itself leaves no
// scratch name behind, so only an earlier run's can be there.
void remove_scratch_files(std::string_view dos_dir);

namespace detail {

// remove_scratch_files for a host directory; false when it is no directory that can be
// read.
bool remove_scratch_files_in(const std::string& host_dir);

// A scratch name, a different one at every call.
std::string next_scratch_name();

// Creates a new file under a free scratch name in the host directory (open flags for
// its access mode, O_CREAT | O_EXCL are added); its descriptor, or -1. path is its name.
// An earlier run's scratch files there are removed first.
int create_scratch_file(const std::string& host_dir, int access_flags, std::string& path);

}  // namespace detail
}  // namespace velkarn::platform
