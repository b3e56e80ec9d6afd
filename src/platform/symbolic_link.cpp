// SPDX-License-Identifier: GPL-3.0-or-later
// The kind of an entry as lstat sees it.
#include "platform/symbolic_link.hpp"

#include <sys/stat.h>

#include <string>

#include "platform/dos_path.hpp"

namespace velkarn::platform {

bool is_symbolic_link(std::string_view dos_path) {
    const std::string path = host_path(dos_path);
    struct stat info;
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace velkarn::platform
