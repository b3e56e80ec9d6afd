// SPDX-License-Identifier: GPL-3.0-or-later
// Directory look-ups for the sysop's commands: the entries of a directory, when a file
// was last changed, and a change of the current directory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::platform {

struct directory_entry {
    std::string name;  // as the host spells it
    bool is_directory = false;
};

// The entries of a directory (an empty path is the current one), sorted by name, without
// "." and "..". None when the directory cannot be read.
std::optional<std::vector<directory_entry>> list_directory(std::string_view dos_path);

// When the file was last changed, in seconds since 1970; none when it does not exist.
std::optional<std::int64_t> modification_time(std::string_view dos_path);

// Whether the two paths name the same existing file.
bool same_file(std::string_view a, std::string_view b);

// Makes the directory the current one; false when it cannot be entered (errno then tells
// why).
bool change_directory(std::string_view dos_path);

// The absolute host path of the current directory; empty when it cannot be told.
std::string current_directory();

}  // namespace velkarn::platform
