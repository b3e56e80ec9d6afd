// SPDX-License-Identifier: GPL-3.0-or-later
// Directory look-ups on the host.
#include "platform/directory.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/directory_handle.hpp"
#include "platform/dos_path.hpp"

namespace velkarn::platform {
namespace {

// Each look-up first maps its DOS-style path to a host path and then asks the system about that.
// Listing and changing a directory map through host_directory, where an empty path becomes ".";
// modification_time and same_file use host_path as it is, so an empty path fails there.
std::string host_directory(std::string_view dos_path) {
    std::string path = host_path(dos_path);
    return path.empty() ? std::string(".") : path;
}

}  // namespace

std::optional<std::vector<directory_entry>> list_directory(std::string_view dos_path) {
    const std::string directory = host_directory(dos_path);
    detail::directory_handle dir = detail::open_directory(directory.c_str());
    if (!dir) return std::nullopt;
    std::vector<directory_entry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat info;
        const std::string full = directory + "/" + std::string(name);
        // stat follows symbolic links, so a link to a directory counts as one; an entry whose
        // status cannot be had, such as a dangling link, is still listed, as no directory.
        bool is_dir = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        entries.push_back({std::string(name), is_dir});
    }
    // Names compare by bytes, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::int64_t> modification_time(std::string_view dos_path) {
    struct stat info;
    if (::stat(host_path(dos_path).c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtime);
}

bool same_file(std::string_view a, std::string_view b) {
    struct stat first;
    struct stat second;
    // An inode number is unique only within its device, so both must match; hard links to one file
    // compare equal.
    return ::stat(host_path(a).c_str(), &first) == 0 &&
           ::stat(host_path(b).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool change_directory(std::string_view dos_path) {
    return ::chdir(host_directory(dos_path).c_str()) == 0;
}

std::string current_directory() {
    std::string path(256, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) return {};
        path.resize(path.size() * 2);
    }
    path.resize(std::char_traits<char>::length(path.c_str()));
    return path;
}

}  // namespace velkarn::platform
