// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the platform layer only: the host path of a directory given in DOS style, and
// the directory of a host path.
#pragma once
#include <string>
#include <string_view>

#include "platform/dos_path.hpp"

namespace velkarn::platform::detail {

// The directory found without regard to case; "." for an empty path.
inline std::string host_directory(std::string_view dos_dir) {
    std::string path = host_path(dos_dir);
    return path.empty() ? std::string(".") : path;
}

// Everything of a host path before its last component ("." when it has no directory).
inline std::string directory_of(const std::string& host_file_path) {
    const std::size_t slash = host_file_path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host_file_path.substr(0, slash);
}

// A name in a host directory.
inline std::string host_entry(const std::string& host_dir, std::string_view name) {
    std::string path = host_dir;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

}  // namespace velkarn::platform::detail
