// SPDX-License-Identifier: GPL-3.0-or-later
// "velkarn encode": a file as 7PLUS part files, written by the server's own encoder
// steps: the part size rules, the part names and the header, data and footer lines.
#pragma once
#include <cstdint>
#include <ostream>
#include <string_view>

namespace velkarn {

// Writes FILE as NAME.P01 ... (or NAME.7PL) into out_dir (empty: the current directory),
// the lines the server mails without any message around them. part_bytes as the server
// gives it to its encoder (0: as few parts as possible; above 50000: the amount above
// 50000 is a number of parts). Reports the parts on out; 0, or 1 with the reason on err.
int run_encode(std::string_view file, std::int32_t part_bytes, std::string_view out_dir,
               std::ostream& out, std::ostream& err);

// The part size the server uses for a request without a body.
std::int32_t default_part_bytes();

}  // namespace velkarn
