// SPDX-License-Identifier: GPL-3.0-or-later
// One part's 7PLUS lines.
#include "encoder/part_lines.hpp"

#include <cstdint>

#include "coding/part_format.hpp"
#include "encoder/encoder_message.hpp"

namespace velkarn {

void write_part_lines(platform::stream& in, platform::stream& out, const part_plan& plan,
                      std::int32_t file_size, int part_number, std::string_view header_name,
                      std::string_view footer_name) {
    const std::int32_t bytes = part_bytes_of(plan, file_size, part_number);
    const std::int32_t lines = bytes / static_cast<std::int32_t>(coding::data_line_bytes);
    coding::code_line header = coding::format_header_line(
        part_number, plan.part_count, header_name, file_size,
        static_cast<std::uint16_t>(lines * 64), static_cast<std::uint16_t>(plan.lines_per_part));
    out.write(std::string_view(header.data(), header.size()));
    out.put('\n');

    // The input is never repositioned: each part goes on where the last one stopped.
    // A one-part file runs to its end. Whole lines whose bytes stand in the input's
    // buffer are written in runs, the others one by one.
    constexpr auto line_bytes = static_cast<std::int32_t>(coding::data_line_bytes);
    std::int32_t byte_count = 0;
    std::uint16_t line_number = 0;
    while (!in.eof() && (plan.part_count == 1 || byte_count < bytes)) {
        const std::size_t whole_lines =
            plan.part_count == 1 ? SIZE_MAX
                                 : static_cast<std::size_t>((bytes - byte_count) / line_bytes);
        std::size_t written = write_data_lines(in, out, line_number, whole_lines);
        if (written == 0) {
            if (!write_data_line(in, out, line_number)) break;
            written = 1;
        }
        byte_count += static_cast<std::int32_t>(written) * line_bytes;
        line_number = static_cast<std::uint16_t>(line_number + written);
    }

    out.write(coding::format_footer_line(footer_name));
    out.put('\n');
}

}  // namespace velkarn
