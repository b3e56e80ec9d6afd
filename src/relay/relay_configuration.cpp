// SPDX-License-Identifier: GPL-3.0-or-later
// The relay configuration reader.
#include "relay/relay_configuration.hpp"

#include "platform/stream.hpp"
#include "server/line_text.hpp"
#include "server/standard_line.hpp"

namespace velkarn {
namespace {

// Reads the settings by position: each line that is not a comment raises a counter, and
// apply_position stores the line according to that number. Lines are put in upper case first, so
// paths, addresses and the "YES" test do not depend on how the sysop typed them. Reading goes on
// behind the last position, so that a trace can list the ignored lines too.
constexpr int last_position = 14;
constexpr int first_recipient_position = 7;

bool is_comment(const standard_line& line) {
    // Only the first column is tested: a line of blanks, or a '#' behind a blank, still takes up a
    // position.
    char first = line.text[0];
    return first == '#' || first == '\n' || first == '\0';
}

// The first run of characters other than blanks, tabs and the line end.
std::string_view first_setting_word(std::string_view line) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    std::size_t end = line.find_first_of(" \t\r\n", start);
    return line.substr(start, end == std::string_view::npos ? line.size() - start : end - start);
}

void apply_position(relay_settings& settings, int position, std::string_view line) {
    std::string_view word = first_setting_word(line);
    switch (position) {
        case 2:
            settings.export_path = word;
            break;
        case 3:
            settings.import_path = word;
            break;
        case 4:
            settings.base_dir = base_directory_of(word);
            break;
        case 5:
            // Tests the whole line, not its first word, so a blank before YES leaves the server
            // off.
            settings.server_enabled = line.starts_with("YES");
            break;
        default:
            // Positions 1 and 6 also arrive here and store nothing. Position 7 fills recipients[0]
            // and position 14 recipients[7].
            if (position >= first_recipient_position)
                settings.recipients[position - first_recipient_position] = word;
            break;
    }
}

}  // namespace

std::string_view base_directory_of(std::string_view word) {
    std::size_t cut = word.rfind('\\');
    // A '/' counts only when there is no '\': "A/B\C" gives "A/B", and "A/B" gives "A".
    if (cut == std::string_view::npos) cut = word.rfind('/');
    return cut == std::string_view::npos ? word : word.substr(0, cut);
}

bool read_relay_configuration(std::string_view path, relay_settings& settings,
                              relay_configuration_trace* trace, int* open_error) {
    platform::stream config = platform::open_file(path, platform::open_mode::read_text);
    if (!config) {
        if (open_error) *open_error = config.last_error();
        return false;
    }
    standard_line line;
    line_place place;
    int position = 0;
    while (read_standard_line(config, line)) {
        // Stepped before the comment test, so that comment lines count towards the place a trace
        // reports.
        place.step(line);
        if (is_comment(line)) continue;
        if (trace) {
            counted_line counted{place, upper_copy(strip_line_end(line.view()))};
            (position == last_position ? trace->ignored : trace->positions).push_back(counted);
        }
        if (position == last_position) continue;
        ++position;
        apply_position(settings, position, upper_copy(line.view()));
        // The count follows the position, not the words found: a file ending at position 9 gives
        // 3, even if one of those lines is blank.
        if (position >= first_recipient_position)
            settings.recipient_count =
                static_cast<std::size_t>(position - first_recipient_position + 1);
    }
    // A file with fewer lines also succeeds; settings it does not reach keep the values the caller
    // passed in.
    return true;
}

}  // namespace velkarn
