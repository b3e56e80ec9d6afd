// SPDX-License-Identifier: GPL-3.0-or-later
// Making and cleaning up scratch names.
#include "platform/scratch_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/dos_path.hpp"
#include "platform/file_identity.hpp"
#include "platform/host_directory.hpp"
#include "platform/own_file.hpp"
#include "platform/test_switches.hpp"

namespace velkarn::platform {
namespace {

constexpr std::string_view prefix = "VK";
constexpr std::string_view suffix = ".$$$";
constexpr int digits = 6;
constexpr unsigned name_count = 1000000;
constexpr int tries = 1000;

std::vector<file_identity>& cleaned_directories() {
    static std::vector<file_identity> cleaned;
    return cleaned;
}

// The directories cleaned, as they were named: a name seen before needs no status call.
std::vector<std::string>& cleaned_names() {
    static std::vector<std::string> names;
    return names;
}

// Removes the scratch files of the open directory, named dir for reports, once a process
// per directory; takes the descriptor over. false when it is no directory that can be read.
bool remove_scratch_files_of(int fd, const std::string& dir) {
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        ::close(fd);
        return false;
    }
    const file_identity identity{static_cast<std::uint64_t>(status.st_dev),
                                 static_cast<std::uint64_t>(status.st_ino)};
    std::vector<file_identity>& cleaned = cleaned_directories();
    if (std::find(cleaned.begin(), cleaned.end(), identity) != cleaned.end()) {
        ::close(fd);
        return true;
    }
    // The entries read straight from the descriptor: a stream of the directory would
    // look at it again first.
    std::vector<std::string> found;
    alignas(dirent64) char entries[32768];
    bool read_whole = true;
    for (;;) {
        const ssize_t n = ::getdents64(fd, entries, sizeof entries);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            read_whole = n == 0;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (is_scratch_name(entry->d_name)) found.emplace_back(entry->d_name);
        }
    }
    if (read_whole) cleaned.push_back(identity);
    for (const std::string& name : found) {
        struct stat info;
        // Only files: a directory, a link or a FIFO of that name is no file of ours, and
        // is told of and left alone.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode))
            ::unlinkat(fd, name.c_str(), 0);
        else
            tell_not_regular(detail::host_entry(dir, name));
    }
    ::close(fd);
    return read_whole;
}

}  // namespace

bool is_scratch_name(std::string_view name) {
    if (name.size() != prefix.size() + digits + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    return std::all_of(name.begin() + prefix.size(), name.end() - suffix.size(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

void remove_scratch_files(std::string_view dos_dir) {
    std::vector<std::string>& names = cleaned_names();
    if (std::find(names.begin(), names.end(), dos_dir) != names.end()) return;
    // Opened as it is spelled where it can be: no look-up before the listing.
    const int fd = detail::open_existing(dos_dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (remove_scratch_files_of(fd, std::string(dos_dir)) && names.size() < 8) names.emplace_back(dos_dir);
}

namespace detail {

bool remove_scratch_files_in(const std::string& directory) {
    int fd;
    do fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd >= 0 && remove_scratch_files_of(fd, directory);
}

std::string next_scratch_name() {
    // Numbers from a start of this process onwards, so that two runs one after the
    // other seldom try the same names.
    static unsigned next = static_cast<unsigned>(::getpid()) % name_count;
    char name[16];
    std::snprintf(name, sizeof name, "VK%06u.$$$", next);
    next = (next + 1) % name_count;
    return name;
}

int create_scratch_file(const std::string& host_dir, int access_flags, std::string& path) {
    remove_scratch_files_in(host_dir);  // an earlier run's, before this one makes its own
    for (int attempt = 0; attempt < tries; ++attempt) {
        path = host_entry(host_dir, next_scratch_name());
        int fd;
        // O_EXCL makes a new regular file or nothing: no link is followed, no FIFO opened.
        do fd = ::open(path.c_str(),
                       access_flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    path.clear();
    return -1;
}

}  // namespace detail

void forget_cleaned_directories() {
    cleaned_directories().clear();
    cleaned_names().clear();
}
}  // namespace velkarn::platform
