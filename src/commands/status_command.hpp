// SPDX-License-Identifier: GPL-3.0-or-later
// "velkarn status": the uploads that wait in the server's work directory for their
// missing parts or lines, read from the stored parts' headers; nothing is changed.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/waiting_sets.hpp"

namespace velkarn {

// Lists the sets stored under work_dir (a directory with its closing separator, or a
// name prefix as the server forms part paths with it), each with its file, size, the
// parts present and missing, whether a correction was applied and the age of its newest
// part at the time `now` (seconds since 1970); then every other entry as what it is
// (hidden entries, whose names begin with '.', are passed over; symbolic links are named,
// not followed). 1 when the directory cannot be read, else 0.
int list_waiting_sets(std::string_view work_dir, std::int64_t now, std::ostream& out);

// The work directory from kormul.cfg in the current directory, listed as above; 1 when
// there is no kormul.cfg.
int run_status(std::int64_t now, std::ostream& out, std::ostream& err);

// "45 seconds", "1 minute", "3 hours", "2 days".
std::string age_text(std::int64_t seconds);

// The pieces of the listing, which clean shows the same way: the heading, the line of an
// entry (its name in a column of 12), a set's size, parts, correction and age, and a
// count with its noun ("1 set", "2 sets").
void write_work_dir_heading(std::ostream& out, std::string_view work_dir);
void write_entry(std::ostream& out, std::string_view name, std::string_view text);
std::string set_text(const waiting_set& set, std::int64_t now);
std::string plural(long long n, const char* what);

}  // namespace velkarn
