// SPDX-License-Identifier: GPL-3.0-or-later
// Missing directories of a path made one component at a time.
#include "platform/make_directories.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/dos_path.hpp"

namespace velkarn::platform {
namespace {

bool is_host_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool make_directories(std::string_view dos_path) {
    // The existing components in their host spelling; the missing ones as written.
    const std::string path = host_path(dos_path);
    if (path.empty()) return false;
    std::size_t end = path.find_first_not_of('/');
    while (end != std::string::npos) {
        end = path.find('/', end);
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) != 0 && !(errno == EEXIST && is_host_directory(prefix)))
            return false;
        if (end != std::string::npos) end = path.find_first_not_of('/', end);
    }
    return is_host_directory(path);
}

}  // namespace velkarn::platform
