// SPDX-License-Identifier: GPL-3.0-or-later
// Flushes to disk: fsync of a directory, syncfs of a file system.
#include "platform/flush.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/host_directory.hpp"

namespace velkarn::platform {
namespace {

file_descriptor open_for_flush(const std::string& path, int flags) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    while (fd < 0 && errno == EINTR);
    return file_descriptor(fd);
}

}  // namespace

bool flush_directory(std::string_view dos_dir) {
    const file_descriptor fd = open_for_flush(detail::host_directory(dos_dir), O_DIRECTORY);
    if (!fd.is_open()) return false;
    int result;
    do result = ::fsync(fd.get());
    while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL;
}

bool flush_file_systems(std::span<const std::string_view> dos_paths) {
    std::vector<dev_t> flushed;
    bool ok = true;
    for (std::size_t i = 0; i < dos_paths.size(); ++i) {
        const std::string_view dos_path = dos_paths[i];
        // A path given twice is on the file system it was on the first time.
        if (std::find(dos_paths.begin(), dos_paths.begin() + static_cast<std::ptrdiff_t>(i),
                      dos_path) != dos_paths.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        // The path as spelled first, which is how the run spelled what it wrote: a
        // case-blind look-up only when nothing stands there.
        const std::string spelled = detail::spelled_host_path(dos_path);
        std::string path = spelled.empty() ? std::string(".") : spelled;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) {
            path = detail::host_directory(dos_path);
            if (::stat(path.c_str(), &info) != 0) continue;
        }
        if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) continue;
        // A file that may not be read is reached through its directory.
        file_descriptor fd = open_for_flush(path, 0);
        if (!fd.is_open() && !S_ISDIR(info.st_mode))
            fd = open_for_flush(detail::directory_of(path), 0);
        if (!fd.is_open()) {
            ok = false;
            continue;
        }
        if (::syncfs(fd.get()) != 0) ok = false;
        flushed.push_back(info.st_dev);
    }
    return ok;
}

}  // namespace velkarn::platform
