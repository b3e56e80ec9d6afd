// SPDX-License-Identifier: GPL-3.0-or-later
// A file of the file area as 7PLUS part messages, one message per part, read and
// written as a stream: one line of the file in memory at a time.
#include "encoder/encode_file.hpp"

#include "coding/part_format.hpp"
#include "context/result_codes.hpp"
#include "encoder/correction_file.hpp"
#include "encoder/encoder_message.hpp"
#include "encoder/part_lines.hpp"
#include "encoder/part_names.hpp"
#include "encoder/part_plan.hpp"

namespace velkarn {
namespace {

// The largest file the format carries: 255 parts of 512 lines.
constexpr std::int64_t max_file_size =
    std::int64_t{coding::max_part_count} * coding::max_part_bytes;

}  // namespace

std::int16_t encode_file(server_context& ctx, std::string_view target_path, std::int32_t part_bytes,
                         std::string_view request_dir,
                         std::optional<std::string_view> destination) {
    destination = given_destination(destination);
    if (is_error_report_name(target_path))
        return encode_correction(ctx, target_path, request_dir, destination);

    platform::stream in = open_encoder_input(ctx, target_path);
    if (!in) return result::file_not_found;
    // The file is read in pieces of several parts (eight buffers of the run's size, at
    // most 512 KiB); what is written is flushed message by message anyway.
    in.set_buffer_size(std::size_t{8} * ctx.io_buffer_size);
    ctx.output_file.set_buffer_size(ctx.io_buffer_size);

    const std::int64_t size = in.size();
    if (size < 0) {
        ctx.error_detail.format("%.*s Does not exist\n", static_cast<int>(target_path.size()),
                                target_path.data());
        return result::file_not_found;
    }
    // An empty file has no line to send, and a part without lines is nothing a receiver
    // can decode: it is refused with a reason the operator can read.
    if (size == 0) {
        ctx.error_detail.format("%.*s is empty\n", static_cast<int>(target_path.size()),
                                target_path.data());
        return result::general_failure;
    }
    if (size > max_file_size) return result::file_too_big;
    const auto file_size = static_cast<std::int32_t>(size);

    const part_plan plan = plan_parts(file_size, part_bytes);
    if (plan.part_count > coding::max_part_count) return result::file_too_big;

    const file_name_parts file = split_file_name(target_path);
    const header_file_name in_header = header_name(file, destination);
    bool rollovers_ok = true;

    for (int k = 1; k <= plan.part_count; ++k) {
        const std::string part_name = coding::part_file_name(file.base, k, plan.part_count);
        const std::string title = title_name(part_name, destination);
        if (!begin_encoder_message(ctx, title, request_dir, part_name)) rollovers_ok = false;

        write_part_lines(in, ctx.output_file, plan, file_size, k, in_header,
                         footer_name(title, part_name));
        if (!end_encoder_message(ctx)) return result::write_error;
    }
    ctx.outcome.parts_mailed = plan.part_count;
    // A failed rollover lost nothing (its messages went to the current import file), but
    // the operator is told which numbered file could not be opened.
    return rollovers_ok ? result::ok : result::write_error;
}

}  // namespace velkarn
