// SPDX-License-Identifier: GPL-3.0-or-later
// The correction file: the lines an error report lists, encoded afresh from the file
// and read with positioning, between " go_text." and " stop_text." with a CRC trailer.
#include "encoder/correction_file.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "coding/part_format.hpp"
#include "context/import_append.hpp"
#include "context/result_codes.hpp"
#include "encoder/encoder_message.hpp"
#include "encoder/part_names.hpp"
#include "encoder/report_reader.hpp"
#include "platform/letter_case.hpp"

namespace velkarn {
namespace {

constexpr std::uint32_t list_end_line = 0xFFF;

std::int32_t as_offset(std::int64_t position) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(position, -1, std::numeric_limits<std::int32_t>::max()));
}

std::int16_t invalid_report(server_context& ctx, std::string_view target_path) {
    ctx.error_detail.format("\a'%.*s': invalid error report. Break.\n",
                            static_cast<int>(target_path.size()), target_path.data());
    return result::no_file_name;
}

// target_path with everything from its last full stop replaced by the extension of the
// reported name (removed when that has none): B.ERR and name.zip give B.zip. None when
// the reported name would lead the path elsewhere (a separator or drive in it).
std::optional<std::string> file_to_correct(std::string_view target_path,
                                           std::string_view reported_name) {
    std::string path(target_path.substr(0, target_path.rfind('.')));
    std::size_t dot = reported_name.rfind('.');
    if (dot == std::string_view::npos) return path;
    std::string_view extension = reported_name.substr(dot);
    if (extension.find_first_of("\\/:") != std::string_view::npos) return std::nullopt;
    return path += extension;
}

// The part and line tokens and data lines for the report's list, up to the list's end,
// the end of the request message, or a line that lies behind the end of the file.
void write_listed_lines(report_list_reader& list, platform::stream& in, platform::stream& out,
                        std::uint16_t lines_per_part) {
    // Part numbers run from 1 to 255; a list that names none has nothing to send.
    auto is_part = [](std::optional<std::uint32_t> part) {
        return part && *part >= 1 && *part <= coding::max_part_count;
    };
    std::optional<std::uint32_t> part = list.next();
    if (!is_part(part)) return;
    out.print(" P%02x:\n", static_cast<unsigned>(*part));

    while (!in.eof()) {
        std::optional<std::uint32_t> value = list.next();
        if (!value) return;
        if (*value == list_end_line) {
            part = list.next();
            if (!is_part(part)) return;
            out.print(" P%02x:\n", static_cast<unsigned>(*part));
            continue;  // a part may list no line at all
        }
        // A line number outside the part would take a line of another part.
        if (*value >= lines_per_part) continue;
        const std::int64_t offset = ((std::int64_t{*part} - 1) * lines_per_part + *value) *
                                    static_cast<std::int64_t>(coding::data_line_bytes);
        out.print(" L%03X:\n", static_cast<unsigned>(*value));
        // A line behind the end of the file ends the list; one that runs past it is
        // padded with zero bytes and ends it too.
        if (!in.seek(offset) || !write_data_line(in, out, static_cast<std::uint16_t>(*value)))
            return;
    }
}

}  // namespace

bool is_error_report_name(std::string_view target_path) {
    std::size_t dot = target_path.rfind('.');
    if (dot == std::string_view::npos || target_path.size() - dot < 4) return false;
    std::string_view extension = target_path.substr(dot, 4);
    return platform::same_without_case(extension, ".err");
}

std::int16_t encode_correction(server_context& ctx, std::string_view target_path,
                               std::string_view request_dir,
                               std::optional<std::string_view> destination) {
    // Every check of the report comes before anything is written.
    const std::int64_t request_position = ctx.request_file.tell();
    // The request is read where it is open (it may have no name).
    if (coding::check_crc_trailer(ctx.request_file, "7PLUS error", "00\n",
                                  as_offset(request_position), ctx.error_detail) != coding::trailer_ok)
        return result::general_failure;
    if (!ctx.request_file.seek(0)) return result::general_failure;

    report_line_text report_line;
    if (!find_report_line(ctx.request_file, report_line)) return invalid_report(ctx, target_path);
    report_line_fields report = parse_report_line(report_line);
    // Without a line count no listed line can be placed in the file.
    if (report.lines_per_part == 0 || report.lines_per_part > coding::max_lines_per_part)
        return invalid_report(ctx, target_path);
    report.name.to_lower();

    const std::optional<std::string> path = file_to_correct(target_path, report.name);
    if (!path) return invalid_report(ctx, target_path);
    platform::stream in = open_encoder_input(ctx, *path);
    if (!in) return result::file_not_found;
    ctx.output_file.set_buffer_size(ctx.io_buffer_size);
    const std::int64_t file_size = in.size();
    if (report.size != 0 && report.size != file_size) {
        ctx.error_detail = "Size is not the same\n";
        return result::general_failure;
    }

    fixed_text<12> part_name = split_file_name(target_path).base;
    part_name.append(".COR");
    part_name.to_upper();
    const std::string title = title_name(part_name, destination);
    const bool rollover_ok = begin_encoder_message(ctx, title, request_dir, part_name);

    const std::int64_t correction_start = ctx.output_file.tell();
    fixed_text<12> reported_name = report.name;
    reported_name.to_upper();
    ctx.output_file.print(" go_text. %s\n", part_name.c_str());
    ctx.output_file.print("7PLUS correction: %s %ld\n", reported_name.c_str(),
                          static_cast<long>(file_size));
    report_list_reader list(ctx.request_file);
    write_listed_lines(list, in, ctx.output_file, report.lines_per_part);
    ctx.output_file.write(" P00:\n");

    // The trailer is appended to the import file as it stands, so the stream is closed
    // first and opened again behind it. Its own failure is not this message's failure.
    const bool body_written = ctx.output_file.close();
    const coding::error_text kept_detail = ctx.error_detail;
    crc_trailer(ctx, ctx.output_path, "7P", " P00:\n", false, as_offset(correction_start));
    ctx.error_detail = kept_detail;
    ctx.output_file = reopen_import_file(ctx);
    ctx.output_file.set_buffer_size(ctx.io_buffer_size);
    ctx.output_file.write(" stop_text.\n");
    const bool ended = end_encoder_message(ctx);

    if (!body_written || !ended) return result::write_error;
    ctx.outcome.correction_file = part_name;
    return rollover_ok ? result::ok : result::write_error;
}

}  // namespace velkarn
