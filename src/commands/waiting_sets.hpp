// SPDX-License-Identifier: GPL-3.0-or-later
// The stored parts of the work directory grouped into the sets they belong to, with the
// files that go with a set and every other entry: what status shows and clean removes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/part_summary.hpp"

namespace velkarn {

struct stored_part {
    int number = 0;
    std::string name;  // as the host spells it
    part_summary summary;
    std::optional<std::int64_t> changed;
};

struct waiting_set {
    std::vector<stored_part> parts;  // in part order, one for each number present
    // When the newest of its parts (second copies included) was last changed.
    std::optional<std::int64_t> newest;
    // The decoded file the set's parts belong to, by the record of a run cut off while
    // it removed them: they wait for nothing.
    std::optional<std::string> decoded_file;
};

// An entry that is no part of a set. Some go with sets: a second copy of a part under a
// name that differs only in letter case, and a correction file NAME.COR or error report
// NAME.ERR beside the set of that name; such an entry goes when every set it lists goes.
// A stored part too damaged to join a set goes by its own age.
enum class tie { none, copy_of_part, beside_set, damaged_part };

struct other_entry {
    std::string name;
    std::string what;
    tie ties = tie::none;
    std::vector<std::size_t> goes_with;  // indexes into work_directory::sets
    std::optional<std::int64_t> changed;  // of a damaged part: when it was last changed
};

struct work_directory {
    std::string directory;            // the directory part of the work directory's path
    std::vector<waiting_set> sets;    // by name
    std::vector<other_entry> others;  // by name
};

// Reads the entries under work_dir (a directory with its closing separator, or a name
// prefix as the server forms part paths with it). Hidden entries (names beginning with
// '.') are passed over; symbolic links are never followed. None when the directory
// cannot be read.
std::optional<work_directory> read_work_directory(std::string_view work_dir);

// The work directory that kormul.cfg in the current directory names; none, with the
// reason on err, when there is no kormul.cfg.
std::optional<std::string> configured_work_dir(std::ostream& err);

}  // namespace velkarn
