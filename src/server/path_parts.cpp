// SPDX-License-Identifier: GPL-3.0-or-later
// File name and directory parts of a path.
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// Finds the one cut that both functions share, so directory and file name joined give the path
// again. A '\' wins even over a later '/': "A\B/C" splits into "A\" and "B/C".
std::size_t last_separator(std::string_view path) {
    std::size_t pos = path.rfind('\\');
    return pos != std::string_view::npos ? pos : path.rfind('/');
}

}  // namespace

// A path ending in its separator has an empty file name.
std::string_view file_name_part(std::string_view path) {
    std::size_t pos = last_separator(path);
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view directory_part(std::string_view path) {
    std::size_t pos = last_separator(path);
    return pos == std::string_view::npos ? std::string_view{} : path.substr(0, pos + 1);
}

}  // namespace velkarn
