// SPDX-License-Identifier: GPL-3.0-or-later
// Names of encoder messages.
#include "encoder/part_names.hpp"

#include <algorithm>

namespace velkarn {
namespace {

// The last component of a DOS path (behind the last separator or a drive's colon).
std::string_view last_component(std::string_view path) {
    // A path that ends in a separator gives an empty component.
    std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

file_name_parts split_file_name(std::string_view path) {
    std::string_view name = last_component(path);
    // ARCHIVE.TAR.GZ splits into ARCHIVE.TAR, which the base field cuts to "ARCHIVE.", and .GZ.
    // Without a full stop, substr(0, npos) takes the whole name and the extension stays empty.
    std::size_t dot = name.rfind('.');
    file_name_parts parts;
    parts.base = name.substr(0, dot);
    if (dot != std::string_view::npos) parts.extension = name.substr(dot);
    return parts;
}

std::optional<std::string_view> given_destination(std::optional<std::string_view> destination) {
    // title_name and header_name test only whether a destination is present, so an empty one would
    // leave a title of nothing but the part's extension.
    if (destination && destination->empty()) return std::nullopt;
    return destination;
}

std::string title_name(std::string_view part_name, std::optional<std::string_view> destination) {
    if (!destination) return std::string(part_name);
    // Directories stay in the title, where footer_name looks for them: DOCS\NOTE.TXT with A.P01
    // becomes DOCS\NOTE.P01.
    std::string title(destination->substr(0, destination->rfind('.')));
    std::size_t dot = part_name.rfind('.');
    if (dot != std::string_view::npos) title += part_name.substr(dot);
    return title;
}

header_file_name header_name(const file_name_parts& file,
                             std::optional<std::string_view> destination) {
    header_file_name name;
    if (!destination) {
        name = file.base;
        name.append(file.extension);
        return name;
    }
    std::string_view last = last_component(*destination);
    // LONGFILENAME.TAR.GZ becomes LONGFILE.TAR. Without a full stop, dot is npos and the min below
    // takes 8.
    std::size_t dot = last.find('.');
    // The base cut to 8 characters and the extension to 4, as the header's field takes them.
    std::string_view base = last.substr(0, std::min<std::size_t>(dot, 8));
    std::string_view extension = dot == std::string_view::npos ? "" : last.substr(dot, 4);
    name = base;
    name.append(extension);
    return name;
}

std::string_view footer_name(std::string_view title_name, std::string_view part_name) {
    // A slash counts only when there is no backslash at all. The result is a view into one of the
    // two arguments, which must outlive it.
    std::size_t cut = title_name.rfind('\\');
    if (cut == std::string_view::npos) cut = title_name.rfind('/');
    return cut == std::string_view::npos ? part_name : title_name.substr(cut + 1);
}

}  // namespace velkarn
