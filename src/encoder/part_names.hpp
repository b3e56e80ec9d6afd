// SPDX-License-Identifier: GPL-3.0-or-later
// The names an encoder message carries: the file's base name and extension, the title
// name, the file name in the part header and the name in the footer.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/fixed_text.hpp"

namespace velkarn {

// The 8.3 file name field of a part header.
using header_file_name = fixed_text<12>;

// B and E of a path: its last component split at its last full stop, the base name cut
// to 8 characters and the extension (with its full stop) to 4, as DOS names are.
struct file_name_parts {
    fixed_text<8> base;
    fixed_text<4> extension;
};
file_name_parts split_file_name(std::string_view path);

// An empty destination names nothing, so it counts as none.
std::optional<std::string_view> given_destination(std::optional<std::string_view> destination);

// The name after "7+ File: ": the part file name, or with a destination the destination
// without its extension followed by the part file name's extension.
std::string title_name(std::string_view part_name, std::optional<std::string_view> destination);

// The header's file name: B + E, or with a destination the base name of its last
// component (at most 8 characters) and its extension from the first full stop (at most
// 4 characters), so that it always fits the 12-character field.
header_file_name header_name(const file_name_parts& file,
                             std::optional<std::string_view> destination);

// The footer's name: title_name behind its last '\', else its last '/', else part_name.
std::string_view footer_name(std::string_view title_name, std::string_view part_name);

}  // namespace velkarn
