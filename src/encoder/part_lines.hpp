// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS lines of one part, without any message around them: the header line, the
// data lines and the footer line. The server mails them; the encode command files them.
#pragma once
#include <cstdint>
#include <string_view>

#include "encoder/part_plan.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// Writes part `part_number` of the plan, each line with its line end: the header with
// header_name, the data lines read from `in` where the previous part stopped, and the
// footer with footer_name.
void write_part_lines(platform::stream& in, platform::stream& out, const part_plan& plan,
                      std::int32_t file_size, int part_number, std::string_view header_name,
                      std::string_view footer_name);

}  // namespace velkarn
