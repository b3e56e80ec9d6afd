// SPDX-License-Identifier: GPL-3.0-or-later
// Uploaded 7PLUS parts waiting in the work directory, and whether a set is complete.
#pragma once
#include <cstdint>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// Stores the request message, from the current position of request_file up to its
// first line beginning "/EX", as work_dir followed by the file name of target_path.
// The copy is written without a name beside it and given its name, or put over the part
// stored before in one step, only when it is whole, so a failure leaves a part stored
// before untouched. Returns 0, or write_error. request_file stays where
// it was.
std::int16_t store_part(server_context& ctx, std::string_view target_path);

enum class part_written { written, not_created, not_written };
// Writes the lines of request from where it stands up to its first line beginning "/EX"
// as the part stored under part in the work directory dir, as store_part does. request
// is left behind the lines read.
part_written write_part(platform::stream& request, std::string_view dir, std::string_view part);

// 0 when every part of the set that target_path names is stored (or the first part's
// count cannot be read or is below 1, which leaves the decision to the decoder),
// incomplete_set when one is missing or the count is over 999, no_start_line when the
// first part has no part header line. The last announced part is looked up first, the
// others only once it is there.
std::int16_t check_parts_complete(server_context& ctx, std::string_view target_path);

}  // namespace velkarn
