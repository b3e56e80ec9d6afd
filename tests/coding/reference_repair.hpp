// SPDX-License-Identifier: GPL-3.0-or-later
// Two plain forms of the line repair that the solving repair_line must agree with: the
// search that tries every candidate, carrying the CRC of the unchanged columns, and the
// plainest form, which builds every candidate whole and checks it whole. Both take the
// line checks one CRC step per character, apart from the fast forms of the library.
#pragma once
#include <string>
#include <vector>

namespace velkarn::coding::reference {

// Same contract as repair_line: line is NUL-terminated with its line end in a buffer of
// at least line_buffer_size bytes; 1 and the line restored in place, or 0 and unchanged.
int searched_repair_line(char* line, bool is_header);

// Every candidate that passes both checks, in the order they are tried (columns from
// the right, characters in value order); the first of them is the repair.
std::vector<std::string> passing_candidates(const std::string& line, bool is_header);

}  // namespace velkarn::coding::reference
