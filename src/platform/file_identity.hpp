// SPDX-License-Identifier: GPL-3.0-or-later
// What tells one file from another whatever its name: the device and the inode number,
// of a path or of an open stream.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkarn::platform {

struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const file_identity& other) const = default;
};

// The identity of the file or directory at the path (found without regard to case; an
// empty path is the current directory); none when there is nothing there.
std::optional<file_identity> identity_of(std::string_view dos_path);

// Whether two paths name one file, whatever their spelling: by the names, which a DOS
// mailbox takes without regard to case, separator or "." steps, and where the names
// differ, by identity (hard links included). A name that is not there is another file.
bool same_file_or_spelling(std::string_view dos_path_a, std::string_view dos_path_b);

}  // namespace velkarn::platform
