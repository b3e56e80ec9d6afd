// SPDX-License-Identifier: GPL-3.0-or-later
// DOS-style paths on the host: either slash separates, a drive prefix stands for the
// root, and names match existing entries without regard to letter case.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct stat;

namespace velkarn::platform {

// The host path for a DOS-style path. Existing components are matched without regard
// to ASCII letter case (an exact-case entry wins); a component that does not exist
// keeps the name as formed. The exact path is tried first, so a directory is scanned
// only when letter case differs.
std::string host_path(std::string_view dos_path);

// Whether an entry of any kind (file or directory) exists under the path.
bool file_exists(std::string_view dos_path);
bool is_directory(std::string_view dos_path);

// As host_path and file_exists, for a name that is mostly not there (a file about to be
// made, a part not stored yet): the directory's entries are asked first, which spares
// the status call of the name as written, and costs one more where it is there.
std::string host_path_likely_missing(std::string_view dos_path);
bool file_exists_likely_missing(std::string_view dos_path);

// Removes a file; false when there was none or it could not be removed.
bool remove_file(std::string_view dos_path);
// As remove_file, with the reason: 0 when the file went, else the errno of the removal
// that failed (ENOENT when there was none).
int remove_file_with_reason(std::string_view dos_path);
// As remove_file, for a file this program names itself and never spells otherwise: no
// other spelling is looked for.
bool remove_file_as_spelled(std::string_view dos_path);

// Moves a file, replacing an existing file at the target (matched case-blind) in one
// step; false when the move could not be made, and then both files stay as they were.
bool rename_file(std::string_view from, std::string_view to);

// Cuts a file back to its first `size` bytes (a message that could not be appended whole
// is taken back this way); a shorter file stays as it is. False when the file cannot be
// cut.
bool truncate_file(std::string_view dos_path, std::int64_t size);

// For the end of a run, which looks up few names more: the listings kept for case-blind
// look-ups go, and later look-ups read their directory. Their change notices are let go
// now, so that the kernel is done with them while the run ends, not at the exit.
void stop_keeping_listings();

namespace detail {
// The host path of the path as written (separators and drive prefix made the host's),
// with no entry looked up: for the names the program spells alike every time.
std::string spelled_host_path(std::string_view dos_path);

// Opens a file that exists (flags without O_CREAT): under the path as written, and only
// when no entry is there as written under the spelling a case-blind look-up finds, so
// that a name spelled as it stands costs no look-up. The descriptor, or -1 with errno
// from the open that failed. mode is for O_TMPFILE, which opens a directory to make a
// file without a name in it; an open of a directory (O_DIRECTORY, which O_TMPFILE
// holds) takes no path as the current directory.
int open_existing(std::string_view dos_path, int flags, unsigned mode = 0);

// The host path, as host_path gives it, and the status stat() gives for it: taken from
// the look-up where it had it, so that an existing file costs one status call. found is
// false when there is no such entry (info is then undefined).
std::string host_path_and_status(std::string_view dos_path, struct ::stat& info, bool& found);
}  // namespace detail

}  // namespace velkarn::platform
