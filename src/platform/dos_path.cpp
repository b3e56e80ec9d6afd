// Mapping of DOS-style paths onto the host file system.
#include "platform/dos_path.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/letter_case.hpp"

namespace velkarn::platform {
namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool entry_exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

struct directory_closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The name of an entry of `directory` that equals `name` without regard to case.
bool find_entry_without_case(const std::string& directory, std::string_view name,
                             std::string& found) {
    std::unique_ptr<DIR, directory_closer> dir(
        ::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view candidate(entry->d_name);
        if (same_without_case(candidate, name)) {
            found.assign(candidate);
            return true;
        }
    }
    return false;
}

// The path with host separators and the drive prefix taken off.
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

}  // namespace

std::string host_path(std::string_view dos_path) {
    std::string literal = literal_host_path(dos_path);
    if (literal.empty() || entry_exists(literal)) return literal;

    // Walk the components; the first that exists in no letter case ends the search,
    // since nothing below it can exist.
    std::string resolved;
    std::size_t pos = 0;
    if (literal[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    bool searching = true;
    while (pos <= literal.size()) {
        std::size_t end = literal.find('/', pos);
        if (end == std::string::npos) end = literal.size();
        std::string_view name(literal.data() + pos, end - pos);
        if (!name.empty()) {
            if (!resolved.empty() && resolved.back() != '/') resolved.push_back('/');
            std::string candidate = resolved + std::string(name);
            if (searching && name != "." && name != ".." && !entry_exists(candidate)) {
                std::string found;
                if (find_entry_without_case(resolved, name, found))
                    candidate = resolved + found;
                else
                    searching = false;
            }
            resolved = std::move(candidate);
        }
        if (end == literal.size()) break;
        pos = end + 1;
    }
    if (literal.back() == '/' && resolved.back() != '/') resolved.push_back('/');
    return resolved;
}

bool file_exists(std::string_view dos_path) {
    std::string path = host_path(dos_path);
    return !path.empty() && entry_exists(path);
}

bool is_directory(std::string_view dos_path) {
    std::string path = host_path(dos_path);
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool remove_file(std::string_view dos_path) {
    std::string path = host_path(dos_path);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool rename_file(std::string_view from, std::string_view to) {
    std::string source = host_path(from);
    std::string target = host_path(to);
    if (source.empty() || target.empty()) return false;
    return std::rename(source.c_str(), target.c_str()) == 0;
}

bool truncate_file(std::string_view dos_path, std::int64_t size) {
    std::string path = host_path(dos_path);
    struct stat info;
    if (path.empty() || size < 0 || ::stat(path.c_str(), &info) != 0) return false;
    if (info.st_size <= size) return true;  // a file is never made longer
    int result;
    do result = ::truncate(path.c_str(), static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace velkarn::platform
