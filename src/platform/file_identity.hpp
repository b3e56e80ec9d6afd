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

}  // namespace velkarn::platform
