// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a DOS-style path as the server takes them apart: the file name behind
// the last separator, and the directory up to and including it.
#pragma once
#include <string_view>

namespace velkarn {

// The text behind the last '\'; when there is none, behind the last '/'; else the whole.
std::string_view file_name_part(std::string_view path);

// Everything up to and including the last '\'; when there is none, up to and including
// the last '/'; else empty.
std::string_view directory_part(std::string_view path);

inline bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace velkarn
