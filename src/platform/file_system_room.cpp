// SPDX-License-Identifier: GPL-3.0-or-later
// Free room of a file system.
#include "platform/file_system_room.hpp"

#include <sys/resource.h>
#include <sys/statvfs.h>

#include <limits>
#include <string>

#include "platform/dos_path.hpp"

namespace velkarn::platform {

// Asks the host what still fits: statvfs gives a directory's free bytes and files, getrlimit the
// longest file. In both, the largest 64-bit number stands for no limit, so a caller can compare
// against it without a special case.
std::optional<file_system_room> room_in_directory(std::string_view dos_dir) {
    const std::string host = dos_dir.empty() ? std::string(".") : host_path(dos_dir);
    struct ::statvfs info;
    if (::statvfs(host.c_str(), &info) != 0) return std::nullopt;
    file_system_room room;
    // f_bavail counts units of f_frsize: 1000 free blocks of 4096 make 4096000 bytes.
    room.block_size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    if (room.block_size == 0) room.block_size = 1;
    room.bytes = static_cast<std::uint64_t>(info.f_bavail) * room.block_size;
    // A file system that counts no files (f_files 0) sets no limit to them.
    room.files = info.f_files == 0 ? std::numeric_limits<std::uint64_t>::max() : info.f_favail;
    return room;
}

std::uint64_t file_size_limit() {
    struct ::rlimit limit;
    // The call's result is tested first, so limit is never read unfilled.
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
               ? static_cast<std::uint64_t>(limit.rlim_cur)
               : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace velkarn::platform
