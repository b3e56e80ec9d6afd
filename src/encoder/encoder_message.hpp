// SPDX-License-Identifier: GPL-3.0-or-later
// The steps that every encoder message shares, part or correction file: opening the
// file to encode, the start of a message, one data line, and the end of a message.
#pragma once
#include <cstdint>
#include <string_view>

#include "context/server_context.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// Opens the file to encode for reading in binary mode. Unopened on failure, with
// error_detail "%s Does not exist\n" naming the path.
platform::stream open_encoder_input(server_context& ctx, std::string_view path);

// Begins a message: the rollover check, then the header block with the title
// "7+ File: " + title_name and the destination line request_dir + part_name. When the
// rollover fails the message goes to the current import file all the same; the result
// is then false and error_detail names the import file that could not be opened.
bool begin_encoder_message(server_context& ctx, std::string_view title_name,
                           std::string_view request_dir, std::string_view part_name);

// Takes the next 62 bytes of in (those behind its end count as 0) and writes their data
// line with the line number and a line end. When not even the first byte can be read,
// nothing is written and the result is false.
bool write_data_line(platform::stream& in, platform::stream& out, std::uint16_t line_number);

// The next whole data lines, at most max_lines, numbered from first_number on, as far
// as their bytes stand in in's buffer and their lines fit out's: what as many calls of
// write_data_line would write, in one run. Returns how many; 0 when not one fits.
std::size_t write_data_lines(platform::stream& in, platform::stream& out,
                             std::uint16_t first_number, std::size_t max_lines);

// Ends a message with "/EX" and counts it. The message is flushed, so the result (false
// when anything of it could not be written) belongs to this message.
bool end_encoder_message(server_context& ctx);

}  // namespace velkarn
