// Names of encoder messages.
#include "encoder/part_names.hpp"

namespace velkarn {
namespace {

// The last component of a DOS path (behind the last separator or a drive's colon).
std::string_view last_component(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

file_name_parts split_file_name(std::string_view path) {
    std::string_view name = last_component(path);
    std::size_t dot = name.rfind('.');
    file_name_parts parts;
    parts.base = name.substr(0, dot);
    if (dot != std::string_view::npos) parts.extension = name.substr(dot);
    return parts;
}

std::optional<std::string_view> given_destination(std::optional<std::string_view> destination) {
    if (destination && destination->empty()) return std::nullopt;
    return destination;
}

std::string title_name(std::string_view part_name, std::optional<std::string_view> destination) {
    if (!destination) return std::string(part_name);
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
    std::size_t dot = last.find('.');
    fixed_text<8> base = last.substr(0, dot);
    fixed_text<4> extension;
    if (dot != std::string_view::npos) extension = last.substr(dot);
    name = base;
    name.append(extension);
    return name;
}

std::string_view footer_name(std::string_view title_name, std::string_view part_name) {
    std::size_t cut = title_name.rfind('\\');
    if (cut == std::string_view::npos) cut = title_name.rfind('/');
    return cut == std::string_view::npos ? part_name : title_name.substr(cut + 1);
}

}  // namespace velkarn
