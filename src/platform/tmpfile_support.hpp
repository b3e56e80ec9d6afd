// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the platform layer only: whether files without a name (O_TMPFILE) are to be
// made, and the opening of one.
#pragma once
#include <string>

namespace velkarn::platform::detail {

// Whether to try O_TMPFILE at all: not when a test switched it off, nor where
// /proc/self/fd is missing (a file without a name could not be given one).
bool nameless_files_wanted();
bool memory_files_wanted();

// Whether a file without a name is given its name through its descriptor
// (AT_EMPTY_PATH) rather than through /proc/self/fd; stop_ once the kernel refused it.
bool linking_by_descriptor_wanted();
void stop_linking_by_descriptor();

// A file without a name in the host directory, with the access flags given; -1 and
// errno on failure.
int open_without_name(const std::string& host_dir, int access_flags);

// Whether an open of O_TMPFILE failed because the kernel or file system lacks it.
bool lacks_nameless_files(int error);

}  // namespace velkarn::platform::detail
