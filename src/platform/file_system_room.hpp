// SPDX-License-Identifier: GPL-3.0-or-later
// How much more a directory's file system takes, for a choice that needs a file written
// later to fit: the free bytes and files a user may have, and the largest file the
// process may write.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkarn::platform {

struct file_system_room {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t block_size = 1;
};

// None when the directory (found without regard to case) cannot be asked.
std::optional<file_system_room> room_in_directory(std::string_view dos_dir);

// The length no file this process writes may pass (RLIMIT_FSIZE).
std::uint64_t file_size_limit();

}  // namespace velkarn::platform
