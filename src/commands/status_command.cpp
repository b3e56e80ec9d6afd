// SPDX-License-Identifier: GPL-3.0-or-later
// The status of the work directory: stored parts grouped into their sets.
#include "commands/status_command.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "commands/part_summary.hpp"

namespace velkarn {
namespace {

// "2, 4" or "2, 5-9": runs of three or more as a range.
std::string number_list(const std::vector<int>& numbers) {
    // Expects ascending numbers without duplicates, as set_text builds them; an empty list gives
    // an empty text. For 2, 5, 6, 7 the result is "2, 5-7".
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        // j moves to the last index of the consecutive run that starts at i, and the next round
        // resumes behind it.
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        // Two indexes apart means at least three numbers; a run of just two, such as 4 and 5, is
        // written "4, 5".
        if (j - i >= 2) {
            text += "-" + std::to_string(numbers[j]);
        } else if (j > i) {
            text += ", " + std::to_string(numbers[j]);
        }
        i = j + 1;
    }
    return text;
}

}  // namespace

std::string plural(long long n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The precision bounds the read to the view's length, since a string_view need not end in a null.
// The buffer holds 31 characters, so a name longer than 29 is cut there.
void write_entry(std::ostream& out, std::string_view name, std::string_view text) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-12.*s ", static_cast<int>(name.size()), name.data());
    out << head;
    // Names past the 12 column get a space of their own, which still parts name and text when the
    // cut above has dropped the one in the format.
    if (name.size() > 12) out << ' ';
    out << text << '\n';
}

std::string set_text(const waiting_set& set, std::int64_t now) {
    // Sizes from a header that reads whole; the count and name every part has.
    const stored_part* sound = &set.parts.front();
    for (const stored_part& part : set.parts)
        if (part.summary.reading.header_read == header_state::sound) {
            sound = &part;
            break;
        }
    const coding::header_fields& header = sound->summary.header;
    const bool sizes_known = sound->summary.reading.header_read == header_state::sound;
    std::vector<int> missing;
    for (int j = 1, k = 0; j <= header.part_count; ++j) {
        if (k < static_cast<int>(set.parts.size()) &&
            set.parts[static_cast<std::size_t>(k)].number == j)
            ++k;
        else
            missing.push_back(j);
    }
    char size[24];
    if (sizes_known)
        std::snprintf(size, sizeof size, "%8ld bytes  ", static_cast<long>(header.file_size));
    else
        std::snprintf(size, sizeof size, "%8s bytes  ", "?");
    std::string text = size;
    text += std::to_string(set.parts.size()) + " of " + plural(header.part_count, "part");
    if (!missing.empty())
        text += "; missing " + number_list(missing);
    else
        text += "; all there, waiting for a correction of missing lines";

    // What is damaged, as the run log told when the part was stored.
    for (const stored_part& part : set.parts) {
        const std::string damage = damage_words(part.summary.reading);
        if (!damage.empty())
            text += "; part " + std::to_string(part.number) + " damaged: " + damage;
    }
    // A correction shows by the lines it marked as still missing; a part that merely
    // begins with its header (as the encode command writes it) has had none. A correction
    // that mended every line is followed at once by the decode, which takes the set.
    int marked = 0;
    for (const stored_part& part : set.parts) marked += part.summary.marked_missing;
    if (marked > 0)
        text += "; correction applied (" + plural(marked, "line") + " still missing)";
    else
        text += "; no correction applied";
    if (set.newest) text += "; newest part " + age_text(now - *set.newest) + " old";
    if (set.decoded_file)
        text += "; of the decoded file " + *set.decoded_file + ", left by a run cut off: clean "
                "removes them now";
    return text;
}

void write_work_dir_heading(std::ostream& out, std::string_view work_dir) {
    out << "Work directory "
        << (work_dir.empty() ? std::string("(the current directory)") : std::string(work_dir))
        << '\n';
}

std::string age_text(std::int64_t seconds) {
    // A file time later than `now` would give a negative age; it counts as 0 seconds.
    if (seconds < 0) seconds = 0;
    // Each unit lasts until two of the next are full, and divisions round down: 119 stays "119
    // seconds", 120 becomes "2 minutes", 7199 is "119 minutes".
    if (seconds < 120) return plural(seconds, "second");
    if (seconds < 2 * 3600) return plural(seconds / 60, "minute");
    if (seconds < 2 * 86400) return plural(seconds / 3600, "hour");
    return plural(seconds / 86400, "day");
}

int list_waiting_sets(std::string_view work_dir, std::int64_t now, std::ostream& out) {
    write_work_dir_heading(out, work_dir);
    std::optional<work_directory> listing = read_work_directory(work_dir);
    if (!listing) {
        out << "  cannot be read\n";
        return 1;
    }
    // The name shown comes from the first part's header, not from the name the part is stored
    // under.
    for (const waiting_set& set : listing->sets)
        write_entry(out, stored_file_name(set.parts.front().summary), set_text(set, now));
    for (const other_entry& other : listing->others) write_entry(out, other.name, other.what);
    const std::size_t waiting = listing->sets.size();
    const std::size_t others = listing->others.size();
    out << (waiting == 0 ? std::string("No set waiting") : plural(waiting, "set") + " waiting");
    if (others == 1) out << ", 1 other entry";
    if (others > 1) out << ", " << others << " other entries";
    out << ".\n";
    return 0;
}

int run_status(std::int64_t now, std::ostream& out, std::ostream& err) {
    std::optional<std::string> work_dir = configured_work_dir(err);
    // configured_work_dir has already written the reason to err.
    if (!work_dir) return 1;
    return list_waiting_sets(*work_dir, now, out);
}

}  // namespace velkarn
