// One part's 7PLUS lines.
#include "encoder/part_lines.hpp"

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
    // A one-part file runs to its end.
    std::int32_t byte_count = 0;
    std::uint16_t line_number = 0;
    while (!in.eof() && (plan.part_count == 1 || byte_count < bytes)) {
        if (!write_data_line(in, out, line_number)) break;
        byte_count += static_cast<std::int32_t>(coding::data_line_bytes);
        ++line_number;
    }

    out.write(coding::format_footer_line(footer_name));
    out.put('\n');
}

}  // namespace velkarn
