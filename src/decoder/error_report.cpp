// SPDX-License-Identifier: GPL-3.0-or-later
// The error report writer: names, header block, part blocks and the trailer.
#include "decoder/error_report.hpp"

#include <array>

#include "context/import_append.hpp"
#include "platform/stream.hpp"

namespace velkarn {
namespace {

// Goes through write_message_header into the message header, ahead of the " go_text." line, so it
// lies before report_start.
constexpr std::array<std::string_view, 3> notice = {
    "An automatic file receiver has detected an error in",
    "in your sendout. Please send correction as bulletin or as private",
    "mail to adress noted in 7PFrom field. 73 de Velkarn V1.2",
};

// add_missing_line breaks the row after this many numbers: a part with 40 missing lines gets rows
// of 18, 18 and 4, the last one ended by the block end.
constexpr int numbers_per_line = 18;
// Shares the three-digit form of the line numbers, so a reader of the list takes this value as the
// end of the block and not as a line.
constexpr int end_of_part_block = 0xFFF;

// The position just behind the last '\', '/' or ':' of a path.
std::size_t file_name_start(std::string_view path) {
    // "C:\UP\FOO.ZIP" gives 6 and "C:FOO.ZIP" gives 2; a bare name gives 0.
    std::size_t pos = path.find_last_of("\\/:");
    return pos == std::string_view::npos ? 0 : pos + 1;
}

struct report_names {
    fixed_text<79> report_name;  // base name and ".err"
    path_text title;
    fixed_text<79> text_name;  // the name on the " go_text." line, upper case
};

// With a destination "C:\UP\FOO.TAR.GZ" the title is "C:\UP\FOO.TAR.err", cut at the last dot,
// while text_name joins the stem "FOO" to everything from the first dot and becomes "FOO.TAR.GZ".
// Without a destination both come from the base name.
report_names name_report(const report_subject& subject) {
    report_names names;
    names.report_name = subject.base_name;
    names.report_name.append(".err");
    if (!subject.destination) {
        names.title = subject.request_dir;
        names.title.append(names.report_name);
        names.text_name = names.report_name;
    } else {
        std::string_view destination = *subject.destination;
        names.title = destination.substr(0, destination.rfind('.'));
        names.title.append(".err");
        std::string_view file = destination.substr(file_name_start(destination));
        fixed_text<8> stem(file.substr(0, file.find('.')));
        names.text_name = stem;
        std::size_t first_dot = destination.find('.');
        if (first_dot != std::string_view::npos)
            names.text_name.append(destination.substr(first_dot));
    }
    names.text_name.to_upper();
    return names;
}

}  // namespace

void begin_report(server_context& ctx, error_report& report, const report_subject& subject) {
    report_names names = name_report(subject);
    std::optional<destination_line> destination;
    if (subject.destination) destination = destination_line{subject.request_dir, names.report_name};
    write_message_header(ctx, names.title, destination, notice);

    platform::stream& out = ctx.output_file;
    out.print(" go_text. %s\n", names.text_name.c_str());
    // Taken after the " go_text." line and before the report line is printed, because
    // finish_report hands this position to crc_trailer as the place where the report begins.
    report.report_start = out.tell();
    fixed_text<79> file_name(subject.file_name);
    file_name.to_upper();
    out.print("7PLUS error report: %s %03X", file_name.c_str(),
              static_cast<unsigned>(subject.lines_per_part));
    if (!subject.long_name.empty()) {
        // A string_view need not end in a zero byte, so the name is copied before "%s" prints it.
        fixed_text<64> long_name(subject.long_name);
        out.print(" /%s/", long_name.c_str());
    }
    out.print(" %ld\n", static_cast<long>(subject.file_size));
    report.begun = true;
}

void open_part_block(server_context& ctx, int part_number) {
    ctx.output_file.print("%02X\n", static_cast<unsigned>(part_number));
}

void add_missing_line(server_context& ctx, int line_number, int missing_count) {
    ctx.output_file.print("%03X ", static_cast<unsigned>(line_number));
    // The count starts at 1 with the part's first missing line, so the row breaks after the 18th
    // and 36th number.
    if (missing_count % numbers_per_line == 0) ctx.output_file.put('\n');
}

// After 20 missing lines the marker follows the second number of the second row; after exactly 18
// it stands on a row of its own.
void close_part_block(server_context& ctx) {
    ctx.output_file.print("%03X\n", static_cast<unsigned>(end_of_part_block));
}

bool finish_report(server_context& ctx, error_report& report) {
    // Cleared before anything can fail, so the report no longer counts as begun even when false is
    // returned.
    report.begun = false;
    ctx.output_file.write("00\n");
    // The trailer is appended by a stream of its own, so everything written so far
    // has to be in the file first.
    ctx.output_file.close();
    crc_trailer(ctx, ctx.output_path, "7P", "00\n", false,
                static_cast<std::int32_t>(report.report_start));
    // The last two lines belong behind the CRC trailer, so they need a stream opened after
    // crc_trailer has appended it.
    ctx.output_file = reopen_import_file(ctx);
    if (!ctx.output_file) return false;
    ctx.output_file.write(" stop_text.\n");
    ctx.output_file.write("/EX\n");
    return true;
}

void abort_report(server_context& ctx, error_report& report) {
    report.begun = false;
    // The failure may come in the middle of a row of line numbers, which add_missing_line leaves
    // open; the leading line feed keeps "/EX" at the start of a line.
    ctx.output_file.write("\n/EX\n");
}

}  // namespace velkarn
