// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping of DOS-style paths onto the host file system.
#include "platform/dos_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/directory_listings.hpp"

namespace velkarn::platform {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool entry_exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The path with host separators and the drive prefix taken off; no entry is looked up.
std::string literal_host_path(std::string_view dos_path) {
    std::string path;
    path.reserve(dos_path.size());
    std::size_t start = 0;
    if (dos_path.size() >= 2 && dos_path[1] == ':' &&
        ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z')))
        start = 2;  // "C:\X" is the root's X; "C:X" is X in the current directory
    for (std::size_t i = start; i < dos_path.size(); ++i) {
        char c = dos_path[i];
        if (c == '\0') break;
        path.push_back(is_separator(c) ? '/' : c);
    }
    return path;
}

// Whether a call on the path as written that failed with this errno may still find the
// entry by a case-blind look-up.
bool worth_a_look_up(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The host path and whether an entry exists there.
struct resolved_path {
    std::string path;
    bool exists = false;
};

// Where a look-up leaves the status of the entry it found as written, when that entry
// is not a symbolic link (so the status is the one stat() would give).
struct status_out {
    struct stat* info = nullptr;
    bool known = false;
};

// The parent of a path whose components are plain names (none empty, "." or ".."),
// when it is a directory as written: the path's last component looked up in it.
std::optional<resolved_path> resolve_in_parent(const std::string& literal) {
    const std::size_t cut = literal.rfind('/');
    const std::string parent = cut == std::string::npos ? std::string() : literal.substr(0, cut);
    const std::string_view name =
        std::string_view(literal).substr(cut == std::string::npos ? 0 : cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (std::size_t pos = parent.starts_with('/') ? 1 : 0; pos < parent.size();) {
        std::size_t end = parent.find('/', pos);
        if (end == std::string::npos) end = parent.size();
        const std::string_view component(parent.data() + pos, end - pos);
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        pos = end + 1;
    }
    if (cut == 0) return std::nullopt;  // in the root: the walk has that case
    std::string found;
    bool no_directory = false;
    if (detail::find_entry_without_case(parent, name, found, &no_directory))
        return resolved_path{parent.empty() ? found : parent + "/" + found, true};
    if (no_directory) return std::nullopt;
    return resolved_path{literal, false};
}

// For a name that is mostly not there (a part not stored yet): the look-up in its
// directory comes first, and answers "not there" without a status call of the name as
// written. A spelling as written still wins over another one found.
std::optional<resolved_path> resolve_likely_missing(const std::string& literal) {
    std::optional<resolved_path> quick = resolve_in_parent(literal);
    if (!quick || !quick->exists || quick->path == literal || !entry_exists(literal)) return quick;
    return resolved_path{literal, true};
}

resolved_path resolve(std::string_view dos_path, status_out* status = nullptr,
                      bool likely_missing = false) {
    std::string literal = literal_host_path(dos_path);
    if (literal.empty()) return {};
    if (likely_missing)
        if (std::optional<resolved_path> quick = resolve_likely_missing(literal)) return *quick;
    struct stat info;
    if (::lstat(literal.c_str(), &info) == 0) {
        if (status && status->info && !S_ISLNK(info.st_mode)) {
            *status->info = info;
            status->known = true;
        }
        return {literal, true};
    }

    // Mostly only the last component is missing as written, in a directory that is
    // there as written: one look-up in it answers (its status call checks the directory).
    if (std::optional<resolved_path> quick = resolve_in_parent(literal)) return *quick;

    // Walk the components; the first that exists in no letter case ends the search,
    // since nothing below it can exist.
    std::string resolved;
    std::size_t pos = 0;
    if (literal[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    bool searching = true;
    bool exact_so_far = true;              // every component taken so far as written
    bool confirm = literal.back() == '/';  // "." and ".." are not looked up on the way
    while (pos <= literal.size()) {
        std::size_t end = literal.find('/', pos);
        if (end == std::string::npos) end = literal.size();
        std::string_view name(literal.data() + pos, end - pos);
        const bool last = literal.find_first_not_of('/', end) == std::string::npos;
        if (!name.empty()) {
            if (!resolved.empty() && resolved.back() != '/') resolved.push_back('/');
            std::string candidate = resolved + std::string(name);
            if (name == "." || name == "..") confirm = true;
            // The whole path as written is known to be missing: its last component
            // needs no second status call.
            if (searching && name != "." && name != ".." &&
                ((last && exact_so_far) || !entry_exists(candidate))) {
                std::string found;
                if (detail::find_entry_without_case(resolved, name, found)) {
                    candidate = resolved + found;
                    exact_so_far = false;
                } else {
                    searching = false;
                }
            }
            resolved = std::move(candidate);
        }
        if (end == literal.size()) break;
        pos = end + 1;
    }
    if (literal.back() == '/' && resolved.back() != '/') resolved.push_back('/');
    // Every component was found (a name in another case is confirmed by its look-up),
    // or the first one missing ended the search.
    bool exists = searching && (!confirm || entry_exists(resolved));
    return {std::move(resolved), exists};
}

}  // namespace

std::string host_path(std::string_view dos_path) {
    return resolve(dos_path).path;
}

bool file_exists(std::string_view dos_path) {
    return resolve(dos_path).exists;
}

std::string host_path_likely_missing(std::string_view dos_path) {
    return resolve(dos_path, nullptr, true).path;
}

bool file_exists_likely_missing(std::string_view dos_path) {
    return resolve(dos_path, nullptr, true).exists;
}

namespace detail {

std::string spelled_host_path(std::string_view dos_path) {
    return literal_host_path(dos_path);
}

int open_existing(std::string_view dos_path, int flags, unsigned mode) {
    std::string literal = literal_host_path(dos_path);
    if (literal.empty()) {
        // No path ("" or a drive alone) is the current directory, as a directory.
        if (!(flags & O_DIRECTORY)) {
            errno = ENOENT;
            return -1;
        }
        literal = ".";
    }
    int fd;
    do fd = ::open(literal.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || !worth_a_look_up(errno)) return fd;
    const int error = errno;
    const std::string found = host_path(dos_path);
    if (found.empty() || found == literal) {
        errno = error;  // the open's failure, not the look-up's last call's
        return -1;
    }
    do fd = ::open(found.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string host_path_and_status(std::string_view dos_path, struct stat& info, bool& found) {
    status_out status{&info};
    resolved_path resolved = resolve(dos_path, &status);
    found = status.known || (resolved.exists && ::stat(resolved.path.c_str(), &info) == 0);
    return std::move(resolved.path);
}

}  // namespace detail

bool is_directory(std::string_view dos_path) {
    struct stat info;
    bool found;
    detail::host_path_and_status(dos_path, info, found);
    return found && S_ISDIR(info.st_mode);
}

bool remove_file(std::string_view dos_path) {
    return remove_file_with_reason(dos_path) == 0;
}

int remove_file_with_reason(std::string_view dos_path) {
    // Mostly the name is spelled as it stands: removed without a look-up first. An
    // entry of the exact spelling wins, as in host_path.
    const std::string literal = literal_host_path(dos_path);
    if (literal.empty()) return ENOENT;
    if (::unlink(literal.c_str()) == 0) return 0;
    const int error = errno;
    if (!worth_a_look_up(error)) return error;
    const std::string path = host_path(dos_path);
    if (path.empty() || path == literal) return error;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool remove_file_as_spelled(std::string_view dos_path) {
    const std::string literal = literal_host_path(dos_path);
    return !literal.empty() && ::unlink(literal.c_str()) == 0;
}

bool rename_file(std::string_view from, std::string_view to) {
    std::string source = host_path(from);
    std::string target = host_path(to);
    if (source.empty() || target.empty()) return false;
    return std::rename(source.c_str(), target.c_str()) == 0;
}

bool truncate_file(std::string_view dos_path, std::int64_t size) {
    struct stat info;
    bool found;
    std::string path = detail::host_path_and_status(dos_path, info, found);
    if (!found || size < 0) return false;
    if (info.st_size <= size) return true;  // a file is never made longer
    int result;
    do result = ::truncate(path.c_str(), static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace velkarn::platform
