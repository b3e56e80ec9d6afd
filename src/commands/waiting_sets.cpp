// SPDX-License-Identifier: GPL-3.0-or-later
// Grouping the work directory's entries into sets by their names and parts' headers.
#include "commands/waiting_sets.hpp"

#include <algorithm>
#include <map>

#include "batch/decoded_set_note.hpp"
#include "context/server_context.hpp"
#include "platform/directory.hpp"
#include "platform/dos_path.hpp"
#include "platform/io_failure.hpp"
#include "platform/letter_case.hpp"
#include "platform/stream.hpp"
#include "platform/symbolic_link.hpp"
#include "server/line_text.hpp"
#include "server/path_parts.hpp"
#include "server/server_settings.hpp"

namespace velkarn {
namespace {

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

// Parts of one file: the same name and count, and, where both headers read whole, the
// same sizes (a damaged header's sizes say nothing).
bool same_file(const part_summary& a, const part_summary& b) {
    const coding::header_fields& x = a.header;
    const coding::header_fields& y = b.header;
    if (!platform::same_without_case(x.file_name, y.file_name) || x.part_count != y.part_count)
        return false;
    if (a.reading.header_read != header_state::sound ||
        b.reading.header_read != header_state::sound)
        return true;
    return x.file_size == y.file_size && x.lines_per_part == y.lines_per_part;
}

// A stored part that joins no set because of its damage: it goes by its own age.
other_entry damaged_entry(std::string name, std::string what, std::string_view path) {
    other_entry entry;
    entry.name = std::move(name);
    entry.what = "damaged: " + std::move(what);
    entry.ties = tie::damaged_part;
    entry.changed = platform::modification_time(path);
    return entry;
}

// The name without its extension, upper case: what a set's parts and the correction
// file and error report about it have in common.
std::string base_of(std::string_view name) {
    return upper_copy(name.substr(0, name.rfind('.')));
}

// A correction file or error report as the decode command keeps them beside the parts.
const char* companion_kind(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return nullptr;
    const std::string extension = upper_copy(name.substr(dot));
    if (extension == ".COR") return "the correction file for ";
    if (extension == ".ERR") return "the error report about ";
    return nullptr;
}

// An entry that goes with no set.
other_entry foreign_entry(std::string name, std::string what) {
    other_entry entry;
    entry.name = std::move(name);
    entry.what = std::move(what);
    return entry;
}

void note_change(std::optional<std::int64_t>& newest, const std::optional<std::int64_t>& changed) {
    if (changed && (!newest || *changed > *newest)) newest = changed;
}

// The set whose parts the record of a run cut off names with its decoded file.
void mark_decoded_set(work_directory& result, std::string_view work_dir) {
    const std::optional<decode_note> note = decoded_set_left_behind();
    if (!note) return;
    for (waiting_set& set : result.sets)
        if (is_part_of(*note, work_dir, set.parts.front().name))
            set.decoded_file = std::string(note->decoded_path.view());
}

}  // namespace

std::optional<work_directory> read_work_directory(std::string_view work_dir) {
    work_directory result;
    result.directory = directory_part(work_dir);
    const std::string_view prefix = file_name_part(work_dir);
    std::optional<std::vector<platform::directory_entry>> entries =
        platform::list_directory(result.directory);
    if (!entries) return std::nullopt;

    std::map<std::string, waiting_set> sets;
    std::vector<std::pair<std::string, std::string>> companions;  // name, base
    std::vector<other_entry>& others = result.others;
    for (const platform::directory_entry& entry : *entries) {
        // Hidden entries (a placeholder that keeps a directory in version control) are no
        // DOS names and nothing the server put there.
        if (entry.name.starts_with('.')) continue;
        if (!begins_with_no_case(entry.name, prefix)) continue;
        const std::string name = entry.name.substr(prefix.size());
        const std::string path = result.directory + entry.name;
        // A host name with a DOS separator or drive colon would be read, and removed, as a
        // path leading elsewhere; the server never names a part so.
        if (entry.name.find_first_of("\\:") != std::string::npos) {
            others.push_back(foreign_entry(entry.name, "not a DOS file name, not read"));
            continue;
        }
        // The server stores plain files; a link may lead out of the work directory.
        if (platform::is_symbolic_link(path)) {
            others.push_back(foreign_entry(entry.name, "a symbolic link, not followed"));
            continue;
        }
        if (entry.is_directory) {
            others.push_back(foreign_entry(entry.name, "a directory, not a part"));
            continue;
        }
        bool one_part = false;
        const int number = part_number_of(name, one_part);
        if (number == 0) {
            if (companion_kind(name))
                companions.emplace_back(entry.name, base_of(name));
            else
                others.push_back(foreign_entry(entry.name, "not a 7PLUS part"));
            continue;
        }
        std::optional<part_summary> summary = read_part_summary(path);
        if (!summary) {
            others.push_back(foreign_entry(entry.name, "cannot be read"));
            continue;
        }
        if (!summary->has_header) {
            others.push_back(damaged_entry(entry.name, damage_words(summary->reading), path));
            continue;
        }
        const coding::header_fields& header = summary->header;
        if (header.part_number != number || (one_part && header.part_count != 1)) {
            others.push_back(damaged_entry(entry.name,
                                           "its header is part " +
                                               std::to_string(header.part_number) + " of " +
                                               std::to_string(header.part_count) + " of " +
                                               std::string(stored_file_name(*summary)),
                                           path));
            continue;
        }
        sets[base_of(name) + (one_part ? ".7PL" : ".P")].parts.push_back(
            {number, entry.name, *summary, platform::modification_time(path)});
    }

    std::multimap<std::string, std::size_t> sets_by_base;
    for (auto& [key, set] : sets) {
        const std::size_t index = result.sets.size();
        sets_by_base.emplace(key.substr(0, key.rfind('.')), index);
        std::stable_sort(
            set.parts.begin(), set.parts.end(),
            [](const stored_part& a, const stored_part& b) { return a.number < b.number; });
        // Parts whose header tells of another file than the set's first part, and second
        // copies of a part under a name that differs only in letter case.
        // The first part whose header reads whole stands for the set, where there is one.
        const auto sound =
            std::find_if(set.parts.begin(), set.parts.end(), [](const stored_part& p) {
                return p.summary.reading.header_read == header_state::sound;
            });
        const part_summary reference =
            (sound != set.parts.end() ? *sound : set.parts.front()).summary;
        waiting_set kept;
        for (stored_part& part : set.parts) {
            if (!same_file(part.summary, reference)) {
                other_entry foreign = foreign_entry(
                    part.name,
                    "damaged or foreign: its header does not match the other parts of its set");
                foreign.ties = tie::damaged_part;
                foreign.changed = part.changed;
                others.push_back(std::move(foreign));
                continue;
            }
            note_change(kept.newest, part.changed);
            if (!kept.parts.empty() && kept.parts.back().number == part.number)
                others.push_back({part.name,
                                  "a second copy of part " + std::to_string(part.number) +
                                      " of its set (the names differ only in case)",
                                  tie::copy_of_part,
                                  {index},
                                  {}});
            else
                kept.parts.push_back(std::move(part));
        }
        result.sets.push_back(std::move(kept));
    }
    mark_decoded_set(result, work_dir);
    for (auto& [name, base] : companions) {
        auto [first, last] = sets_by_base.equal_range(base);
        if (first == last) {
            others.push_back(foreign_entry(name, "not a 7PLUS part"));
            continue;
        }
        other_entry companion{name, companion_kind(name), tie::beside_set, {}, {}};
        companion.what +=
            std::string(stored_file_name(result.sets[first->second].parts.front().summary));
        for (auto it = first; it != last; ++it) companion.goes_with.push_back(it->second);
        others.push_back(std::move(companion));
    }
    std::sort(others.begin(), others.end(),
              [](const other_entry& a, const other_entry& b) { return a.name < b.name; });
    return result;
}

std::optional<std::string> configured_work_dir(std::ostream& err) {
    platform::stream settings =
        platform::open_file(server_configuration_name, platform::open_mode::read_text);
    if (!settings) {
        // Where it was looked for, in full: the sysop may have named another directory.
        const std::string here = platform::current_directory();
        const std::string path = here.empty() ? std::string(server_configuration_name)
                                              : here + "/" + std::string(server_configuration_name);
        err << "velkarn: " << platform::failure_words("read", path, settings.last_error())
            << ", which names the work directory\n";
        return std::nullopt;
    }
    settings.close();
    server_context ctx;
    load_server_settings(ctx);
    return std::string(ctx.work_dir.view());
}

}  // namespace velkarn
