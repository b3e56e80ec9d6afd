// SPDX-License-Identifier: GPL-3.0-or-later
// Identities of files on the host.
#include "platform/file_identity.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/host_directory.hpp"
#include "platform/letter_case.hpp"

namespace velkarn::platform {

// Identifies a file by the device and inode that stat gives, so hard links, or a symbolic link and
// its target, share one identity; none when stat fails.
std::optional<file_identity> identity_of(std::string_view dos_path) {
    const std::string path = detail::host_directory(dos_path);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

bool same_file_or_spelling(std::string_view dos_path_a, std::string_view dos_path_b) {
    // By the names first, as a DOS mailbox takes them: no call at all.
    auto spelled = [](std::string_view dos_path) {
        const std::string literal = detail::spelled_host_path(dos_path);
        return std::filesystem::path(literal.empty() ? "." : literal).lexically_normal().string();
    };
    if (same_without_case(spelled(dos_path_a), spelled(dos_path_b))) return true;
    // Then by identity, b as written; another spelling of it is looked up only where a
    // has more names than one (a hard link), for only then can b be a without its name.
    // a as written first; a found only without regard to case is looked up then.
    const std::string literal_a = detail::spelled_host_path(dos_path_a);
    struct stat info_a;
    if (::stat(literal_a.empty() ? "." : literal_a.c_str(), &info_a) != 0 &&
        ::stat(detail::host_directory(dos_path_a).c_str(), &info_a) != 0)
        return false;
    const std::string b = detail::spelled_host_path(dos_path_b);
    struct stat info_b;
    if (::stat(b.empty() ? "." : b.c_str(), &info_b) != 0) {
        if (info_a.st_nlink < 2) return false;
        const std::optional<file_identity> other = identity_of(dos_path_b);
        return other && *other == file_identity{static_cast<std::uint64_t>(info_a.st_dev),
                                                static_cast<std::uint64_t>(info_a.st_ino)};
    }
    return info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

}  // namespace velkarn::platform
