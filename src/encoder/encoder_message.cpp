// SPDX-License-Identifier: GPL-3.0-or-later
// The shared steps of encoder messages.
#include "encoder/encoder_message.hpp"

#include <algorithm>

#include "coding/part_format.hpp"

namespace velkarn {

platform::stream open_encoder_input(server_context& ctx, std::string_view path) {
    platform::stream in = platform::open_file(path, platform::open_mode::read_binary);
    if (!in)
        ctx.error_detail.format("%.*s Does not exist\n", static_cast<int>(path.size()),
                                path.data());
    return in;
}

bool begin_encoder_message(server_context& ctx, std::string_view title_name,
                           std::string_view request_dir, std::string_view part_name) {
    const std::int32_t sequence = ctx.output_sequence;
    bool rolled = check_import_rollover(ctx);
    if (ctx.output_sequence != sequence)
        ctx.output_file.set_buffer_size(ctx.io_buffer_size);  // a new file gets the run's buffer
    if (!rolled)
        ctx.error_detail.format("Cannot open import file %s\n", next_import_path(ctx).c_str());
    std::string title = "7+ File: ";
    title += title_name;
    write_message_header(ctx, title, destination_line{request_dir, part_name});
    return rolled;
}

bool write_data_line(platform::stream& in, platform::stream& out, std::uint16_t line_number) {
    // The 62 bytes as 62 reads of one byte would take them, in one call; bytes behind
    // the end of the file stay 0, and a line whose first byte is missing is not written.
    // Mostly they are encoded where they stand in the input buffer, into the place the
    // line takes in the output buffer.
    coding::line_bytes bytes{};
    const unsigned char* in_place = in.take_in_place(bytes.size());
    if (!in_place && in.read(bytes) == 0) return false;
    const std::span<const std::uint8_t, coding::data_line_bytes> data(
        in_place ? in_place : bytes.data(), bytes.size());
    const auto number = static_cast<std::uint16_t>(line_number & 0x1FF);
    if (char* place = out.place_for(coding::code_line_length + 1)) {
        coding::encode_data_line_at(data, number, place);
        place[coding::code_line_length] = '\n';
        out.placed(coding::code_line_length + 1);
        return true;
    }
    const coding::code_line line = coding::encode_data_line(data, number);
    out.write(std::string_view(line.data(), line.size()));
    out.put('\n');
    return true;
}

std::size_t write_data_lines(platform::stream& in, platform::stream& out,
                             std::uint16_t first_number, std::size_t max_lines) {
    constexpr std::size_t line_with_end = coding::code_line_length + 1;
    const std::size_t count = std::min({max_lines, in.bytes_in_place() / coding::data_line_bytes,
                                        out.room_in_place() / line_with_end});
    if (count == 0) return 0;
    char* place = out.place_for(count * line_with_end);
    coding::encode_data_lines_at(in.take_in_place(count * coding::data_line_bytes), count,
                                 first_number, place);
    out.placed(count * line_with_end);
    return count;
}

bool end_encoder_message(server_context& ctx) {
    ctx.output_file.write("/EX\n");
    ++ctx.messages_written;
    ctx.output_file.flush();
    return !ctx.output_file.error();
}

}  // namespace velkarn
