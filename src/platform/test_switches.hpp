// SPDX-License-Identifier: GPL-3.0-or-later
// For tests only, never called by the program: switches that make the platform layer
// take the way it goes on hosts that lack what it prefers, so that tests cover both.
#pragma once

namespace velkarn::platform {

// false: files are made as where the file system has no O_TMPFILE (a scratch name until
// the file gets its own name, and a named file for the write test). true by default.
void set_nameless_files_enabled(bool enabled);

// false: a file without a name is given its name through /proc/self/fd, as where the
// kernel refuses to link a descriptor by itself (AT_EMPTY_PATH). true by default.
void set_linking_by_descriptor_enabled(bool enabled);

// false: open_anonymous finds no memfd_create. true by default.
void set_memory_files_enabled(bool enabled);

// remove_scratch_files looks through every directory again, as a new process would.
void forget_cleaned_directories();

}  // namespace velkarn::platform
