// The status of the work directory: stored parts grouped into their sets.
#include "commands/status_command.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "context/server_context.hpp"
#include "platform/directory.hpp"
#include "platform/dos_path.hpp"
#include "platform/letter_case.hpp"
#include "commands/part_summary.hpp"
#include "server/line_text.hpp"
#include "server/path_parts.hpp"
#include "server/server_settings.hpp"

namespace velkarn {
namespace {

struct stored_part {
    int number = 0;
    std::string name;
    part_summary summary;
    std::optional<std::int64_t> changed;
};

struct waiting_set {
    std::vector<stored_part> parts;  // in part order
};

struct other_entry {
    std::string name;
    std::string what;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = to_upper_ascii(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The part number a stored part's name gives: NAME.7PL is part 1 of 1, NAME.Pnn part
// nn (two hex digits); 0 for any other name.
int part_number_of(std::string_view name, bool& one_part) {
    std::size_t dot = name.rfind('.');
    one_part = false;
    if (dot == std::string_view::npos || dot == 0) return 0;
    std::string extension = upper_copy(name.substr(dot));
    if (extension == ".7PL") {
        one_part = true;
        return 1;
    }
    if (extension.size() != 4 || extension[1] != 'P') return 0;
    int high = hex_digit(extension[2]);
    int low = hex_digit(extension[3]);
    if (high < 0 || low < 0) return 0;
    return high * 16 + low;
}

bool same_file(const coding::header_fields& a, const coding::header_fields& b) {
    return platform::same_without_case(a.file_name, b.file_name) && a.file_size == b.file_size &&
           a.part_count == b.part_count && a.lines_per_part == b.lines_per_part;
}

// "2, 4" or "2, 5-9": runs of three or more as a range.
std::string number_list(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j - i >= 2) {
            text += "-" + std::to_string(numbers[j]);
        } else if (j > i) {
            text += ", " + std::to_string(numbers[j]);
        }
        i = j + 1;
    }
    return text;
}

std::string plural(long long n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

void print_entry(std::ostream& out, std::string_view name, std::string_view text) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-12.*s ", static_cast<int>(name.size()), name.data());
    out << head;
    if (name.size() > 12) out << ' ';
    out << text << '\n';
}

std::string set_text(const waiting_set& set, std::int64_t now) {
    const coding::header_fields& header = set.parts.front().summary.header;
    std::vector<int> missing;
    for (int j = 1, k = 0; j <= header.part_count; ++j) {
        if (k < static_cast<int>(set.parts.size()) &&
            set.parts[static_cast<std::size_t>(k)].number == j)
            ++k;
        else
            missing.push_back(j);
    }
    char size[24];
    std::snprintf(size, sizeof size, "%8ld bytes  ", static_cast<long>(header.file_size));
    std::string text = size;
    text += std::to_string(set.parts.size()) + " of " + plural(header.part_count, "part");
    if (!missing.empty())
        text += "; missing " + number_list(missing);
    else
        text += "; all there, waiting for a correction of missing lines";

    bool rebuilt = false;
    int marked = 0;
    std::optional<std::int64_t> newest;
    for (const stored_part& part : set.parts) {
        rebuilt = rebuilt || part.summary.rebuilt;
        marked += part.summary.marked_missing;
        if (part.changed && (!newest || *part.changed > *newest)) newest = part.changed;
    }
    if (rebuilt) {
        text += "; correction applied";
        if (marked > 0) text += " (" + plural(marked, "line") + " still missing)";
    } else {
        text += "; no correction applied";
    }
    if (newest) text += "; newest part " + age_text(now - *newest) + " old";
    return text;
}

}  // namespace

std::string age_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 120) return plural(seconds, "second");
    if (seconds < 2 * 3600) return plural(seconds / 60, "minute");
    if (seconds < 2 * 86400) return plural(seconds / 3600, "hour");
    return plural(seconds / 86400, "day");
}

int list_waiting_sets(std::string_view work_dir, std::int64_t now, std::ostream& out) {
    const std::string directory(directory_part(work_dir));
    const std::string_view prefix = file_name_part(work_dir);
    out << "Work directory "
        << (work_dir.empty() ? std::string("(the current directory)") : std::string(work_dir))
        << '\n';
    std::optional<std::vector<platform::directory_entry>> entries =
        platform::list_directory(directory);
    if (!entries) {
        out << "  cannot be read\n";
        return 1;
    }

    std::map<std::string, waiting_set> sets;
    std::vector<other_entry> others;
    for (const platform::directory_entry& entry : *entries) {
        // Hidden entries (a placeholder that keeps a directory in version control) are no
        // DOS names and nothing the server put there.
        if (entry.name.starts_with('.')) continue;
        if (!begins_with_no_case(entry.name, prefix)) continue;
        const std::string name = entry.name.substr(prefix.size());
        if (entry.is_directory) {
            others.push_back({entry.name, "a directory, not a part"});
            continue;
        }
        bool one_part = false;
        const int number = part_number_of(name, one_part);
        if (number == 0) {
            others.push_back({entry.name, "not a 7PLUS part"});
            continue;
        }
        const std::string path = directory + entry.name;
        std::optional<part_summary> summary = read_part_summary(path);
        if (!summary) {
            others.push_back({entry.name, "cannot be read"});
            continue;
        }
        if (!summary->has_header) {
            others.push_back({entry.name, "damaged: no readable 7PLUS part header"});
            continue;
        }
        const coding::header_fields& header = summary->header;
        if (header.part_number != number || (one_part && header.part_count != 1)) {
            others.push_back({entry.name, "damaged: its header is part " +
                                              std::to_string(header.part_number) + " of " +
                                              std::to_string(header.part_count) + " of " +
                                              std::string(stored_file_name(*summary))});
            continue;
        }
        std::string key = upper_copy(name.substr(0, name.rfind('.'))) + (one_part ? ".7PL" : ".P");
        sets[key].parts.push_back(
            {number, entry.name, *summary, platform::modification_time(path)});
    }

    int waiting = 0;
    for (auto& [key, set] : sets) {
        std::stable_sort(
            set.parts.begin(), set.parts.end(),
            [](const stored_part& a, const stored_part& b) { return a.number < b.number; });
        // Parts whose header tells of another file than the set's first part, and second
        // copies of a part under a name that differs only in letter case.
        const coding::header_fields reference = set.parts.front().summary.header;
        std::vector<stored_part> matching;
        for (stored_part& part : set.parts) {
            if (!same_file(part.summary.header, reference))
                others.push_back({part.name,
                                  "damaged or foreign: its header does not match "
                                  "the other parts of its set"});
            else if (!matching.empty() && matching.back().number == part.number)
                others.push_back({part.name, "a second copy of part " +
                                                 std::to_string(part.number) +
                                                 " of its set (the names differ only in case)"});
            else
                matching.push_back(std::move(part));
        }
        set.parts = std::move(matching);
        print_entry(out, stored_file_name(set.parts.front().summary), set_text(set, now));
        ++waiting;
    }
    std::sort(others.begin(), others.end(),
              [](const other_entry& a, const other_entry& b) { return a.name < b.name; });
    for (const other_entry& other : others) print_entry(out, other.name, other.what);
    out << (waiting == 0 ? std::string("No set waiting") : plural(waiting, "set") + " waiting");
    if (others.size() == 1) out << ", 1 other entry";
    if (others.size() > 1) out << ", " << others.size() << " other entries";
    out << ".\n";
    return 0;
}

int run_status(std::int64_t now, std::ostream& out, std::ostream& err) {
    if (!platform::file_exists(server_configuration_name)) {
        err << "velkarn: no kormul.cfg here, so the work directory is not known\n";
        return 1;
    }
    server_context ctx;
    load_server_settings(ctx);
    return list_waiting_sets(ctx.work_dir, now, out);
}

}  // namespace velkarn
