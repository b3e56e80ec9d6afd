// Reading a part file's header for the sysop's commands.
#include "commands/part_summary.hpp"

#include <cstring>

#include "platform/stream.hpp"
#include "server/line_text.hpp"

namespace velkarn {
namespace {

// Summarises a part file without decoding it: lines before the header are skipped, the header is
// repaired if its check fails and then tested for plausible values, and the markers for missing
// lines are counted up to the footer. A file that cannot be opened gives no summary, one without a
// usable header gives a summary with has_header false.
constexpr std::string_view header_start = " go_7+.";
constexpr std::string_view footer_start = " stop_7+";
constexpr std::string_view marker_start = "Line ";
constexpr std::string_view marker_end = " missing";

// A repair may still leave nonsense, so the numbers must fit each other and the format's limits:
// part 3 of 2 is refused.
bool plausible(const coding::header_fields& h, std::string_view line) {
    std::string_view name = h.file_name.view();
    return h.count == 10 && line.find("\xB0\xB1\xB2") != std::string_view::npos &&
           h.part_number >= 1 && h.part_count >= 1 && h.part_number <= h.part_count &&
           h.part_count <= coding::max_part_count && h.lines_per_part >= 1 &&
           h.lines_per_part <= coding::max_lines_per_part && h.file_size >= 0 && !name.empty() &&
           name.size() <= 12;
}

// "Line %03d missing", as the rebuilt part marks a line the correction did not carry.
bool is_marker_line(std::string_view line) {
    line = strip_line_end(line);
    if (!line.starts_with(marker_start) || !line.ends_with(marker_end)) return false;
    std::string_view digits =
        line.substr(marker_start.size(), line.size() - marker_start.size() - marker_end.size());
    if (digits.size() < 3) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<part_summary> read_part_summary(std::string_view path) {
    platform::stream in = platform::open_file(path, platform::open_mode::read_text);
    if (!in) return std::nullopt;
    part_summary part;
    // Room for the repair, which works on a line with its line end in 81 bytes.
    char line[coding::line_buffer_size] = {};
    bool first = true;
    while (in.read_line(line, 80)) {
        std::string_view text(line);
        if (text.starts_with(header_start)) {
            // True only when no other line came before the header.
            part.rebuilt = first;
            // The repair changes the line in place, so it must precede the reading of the fields.
            if (!coding::header_check(line, false)) coding::repair_line(line, true);
            part.header = coding::read_header_fields(line);
            part.header.file_name.to_lower();
            part.has_header = plausible(part.header, line);
            break;
        }
        first = false;
    }
    if (!part.has_header) return part;
    while (in.read_line(line, 80)) {
        std::string_view text(line);
        if (text.starts_with(footer_start)) break;
        if (is_marker_line(text)) ++part.marked_missing;
    }
    return part;
}

// Returns a view into part, which must outlive it; "dir\x.zip" gives "x.zip".
std::string_view stored_file_name(const part_summary& part) {
    std::string_view name = part.header.file_name.view();
    std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace velkarn
