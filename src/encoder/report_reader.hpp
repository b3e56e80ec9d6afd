// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a received 7PLUS error report: the report line with the reported name, lines
// per part and size, and the tokens of its list of missing lines.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/fixed_text.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// A whole report line; a long name can take it past the 80 characters of a text line.
using report_line_text = fixed_text<160>;

// Reads text lines until one begins with "7PLUS " and stores it without its line end.
// A line longer than a text line is read on to its line end, so that its rest is never
// taken for list tokens (what does not fit the field is passed over). False when the
// stream ends first.
bool find_report_line(platform::stream& in, report_line_text& line);

struct report_line_fields {
    fixed_text<12> name;               // as written, at most 12 characters
    std::uint16_t lines_per_part = 0;  // 0 when there is no such field
    std::int64_t size = 0;             // 0 when absent
};

// The fields behind the first 20 characters ("7PLUS error report: ") of a report line:
// "NAME.ZIP 098 20000", or with a long name "NAME.ZIP 098 /Long name.zip/ 20000".
report_line_fields parse_report_line(std::string_view line);

// The tokens of the list of missing lines, read from the line behind the report line.
class report_list_reader {
  public:
    // Values above 16 bits come back as this one value.
    static constexpr std::uint32_t too_large = 0x10000;

    explicit report_list_reader(platform::stream& in) : in_(in) {}

    // The next token's hexadecimal value (as parse_hex_field reads it, too_large when
    // it has more than four digits behind its leading zeros). None once the list has
    // nothing more: at the report's end line "00", at a line "/EX" that ends the
    // message, and at the end of the file, so that a list without its closing tokens
    // never reads into the trailer, past the message or for ever.
    std::optional<std::uint32_t> next();

  private:
    platform::stream& in_;
    bool at_line_start_ = true;
    bool ended_ = false;
};

}  // namespace velkarn
