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

// 0 when every part of the set that target_path names is stored (or the first part's
// count cannot be read, which leaves the decision to the decoder), incomplete_set when
// one is missing, no_start_line when the first part has no part header line.
std::int16_t check_parts_complete(server_context& ctx, std::string_view target_path);

}  // namespace velkarn
