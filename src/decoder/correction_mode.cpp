// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a correction file to the stored parts. The correction is trusted only after
// its CRC trailer has passed; its tokens are read forward in step with the gaps of the
// parts, and every read stops at the end of the message. A rebuilt part is written
// without a name in the work directory and put over the stored part in one step once
// it is on disk, so that the stored part is never lost, whatever fails.
#include "decoder/correction_mode.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

#include "coding/crc_trailer.hpp"
#include "coding/hex_field.hpp"
#include "context/result_codes.hpp"
#include "context/stored_parts.hpp"
#include "decoder/line_checks.hpp"
#include "platform/dos_path.hpp"
#include "platform/nameless_file.hpp"
#include "platform/scratch_names.hpp"

namespace velkarn {
namespace {

constexpr std::string_view correction_start = "7PLUS corr";
constexpr std::string_view correction_end = " P00:\n";
constexpr std::size_t standard_reader_size = 80;  // at most 79 characters

enum class token_kind { part, line, none };

struct token {
    token_kind kind = token_kind::none;
    std::uint16_t value = 0;
};

// A token line is short (data lines have 69 characters) and, behind its leading blanks,
// begins with 'P' for a part or 'L' for a line; the hexadecimal field behind that letter
// is its value. Anything else where a token belongs ends the corrections.
token read_token(const char* line) {
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') --length;
    if (length >= 67) return {};
    const char* text = line;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text != 'P' && *text != 'L') return {};
    return {*text == 'P' ? token_kind::part : token_kind::line,
            coding::parse_hex_field(std::string_view(text + 1))};
}

bool read_correction_line(decode_call& call, char* buffer) {
    return coding::read_text_line(buffer, coding::text_line_chars, call.ctx.request_file);
}

void end_corrections(correction_cursor& cursor) {
    cursor.ended = true;
    cursor.part = 0;
    cursor.data_pending = false;
    cursor.held = false;
}

// Reads on to the next line token; part tokens on the way give the part. The end
// token, the end of the message or a line that is no token ends the corrections.
void next_line_token(decode_call& call) {
    correction_cursor& cursor = call.correction.cursor;
    cursor.data_pending = false;
    while (!cursor.ended) {
        char buffer[coding::line_buffer_size];
        const char* line = buffer;
        if (cursor.held) {
            line = cursor.held_line;
            cursor.held = false;
        } else if (!read_correction_line(call, buffer)) {
            end_corrections(cursor);
            return;
        }
        token t = read_token(line);
        if (t.kind == token_kind::none || (t.kind == token_kind::part && t.value == 0)) {
            end_corrections(cursor);
        } else if (t.kind == token_kind::part) {
            cursor.part = t.value;
        } else {
            cursor.line = t.value;
            cursor.data_pending = true;
            return;
        }
    }
}

// Reads the data line of the current line token. False when it has none: the message
// ended, or a token follows at once (it is kept for the next read).
bool read_token_data(decode_call& call, char* buffer) {
    correction_cursor& cursor = call.correction.cursor;
    cursor.data_pending = false;
    if (!read_correction_line(call, buffer)) {
        end_corrections(cursor);
        return false;
    }
    if (read_token(buffer).kind != token_kind::none) {
        std::memcpy(cursor.held_line, buffer, sizeof cursor.held_line);
        cursor.held = true;
        return false;
    }
    return true;
}

void skip_line_token(decode_call& call) {
    if (call.correction.cursor.data_pending) {
        char unused[coding::line_buffer_size];
        read_token_data(call, unused);
    }
    next_line_token(call);
}

void write_rebuilt(decode_call& call, std::string_view text) {
    if (!call.correction.rebuilt.write(text)) call.correction.write_failed = true;
}

// A line with its line end, also when it had none in its file.
void write_rebuilt_line(decode_call& call, const char* line) {
    std::string_view text(line);
    write_rebuilt(call, text);
    if (text.empty() || text.back() != '\n') write_rebuilt(call, "\n");
}

}  // namespace

std::int16_t begin_correction(decode_call& call) {
    server_context& ctx = call.ctx;
    // The request is read where it is open (it may have no name), from its start.
    bool sound = coding::check_crc_trailer(ctx.request_file, correction_start, correction_end, 0,
                                           ctx.error_detail) == 0;
    ctx.request_file.seek(0);
    if (!sound) {
        ctx.error_detail.format("%s Contains CRC errors\n", ctx.request_path.c_str());
        return result::general_failure;
    }
    if (!ctx.request_file) {
        ctx.error_detail.format("Could not open %s\n", ctx.request_path.c_str());
        return result::general_failure;
    }

    char line[coding::line_buffer_size];
    bool found = false;
    while (!found && ctx.request_file.read_line(line, standard_reader_size))
        found = begins_with(line, correction_start);
    if (!found) {
        ctx.error_detail.format("No correction line in %s\n", ctx.request_path.c_str());
        return result::general_failure;
    }
    char file_name[13] = {};
    long size = 0;
    std::sscanf(line, "7PLUS correction: %12s %ld", file_name, &size);
    // A size that no file can have is kept as one that matches no header.
    call.correction.file_size = size < 0 || size > INT32_MAX ? -1 : static_cast<std::int32_t>(size);

    // The parts are always those in work_dir: only the last component of the name counts.
    std::string_view name(file_name);
    name = name.substr(0, name.rfind('.'));
    name = name.substr(file_name_start(name));
    call.first_part_name = name;
    call.first_part_name.append(".7PL");
    if (!open_stored_part(ctx, join(ctx.work_dir, call.first_part_name))) {
        call.first_part_name = name;
        call.first_part_name.append(".P01");
    }

    // A run killed while it replaced a part may have left the copy under a scratch name.
    platform::remove_scratch_files(ctx.work_dir);
    call.correction.cursor = correction_cursor{};
    next_line_token(call);
    return result::ok;
}

bool correction_size_differs(const decode_call& call, std::int32_t file_size) {
    return call.correction.file_size != 0 && call.correction.file_size != file_size;
}

std::int16_t begin_rebuilt_part(decode_call& call) {
    correction_state& c = call.correction;
    c.mended = 0;
    c.write_failed = false;
    c.rebuilt = platform::open_nameless(call.ctx.work_dir, platform::open_mode::write_text);
    if (!c.rebuilt) {
        call.ctx.error_detail.format("Could not rebuild %s\n", call.part_name.c_str());
        return result::write_error;
    }
    c.rebuilt.set_buffer_size(call.ctx.io_buffer_size);
    // call.line still holds the header line as checked (and repaired), NULs and all.
    write_rebuilt(call, std::string_view(call.line, call.header_length));
    if (call.header_length == 0 || call.line[call.header_length - 1] != '\n')
        write_rebuilt(call, "\n");
    if (call.part == 1 && call.has_name_line) write_rebuilt_line(call, call.name_line);
    return result::ok;
}

void keep_line(decode_call& call) {
    write_rebuilt_line(call, call.line);
}

void fill_missing_line(decode_call& call, int line_number) {
    correction_cursor& cursor = call.correction.cursor;
    const int part = call.part;
    while (!cursor.ended &&
           (cursor.part < part || (cursor.part == part && cursor.line < line_number)))
        skip_line_token(call);

    bool mended = false;
    if (!cursor.ended && cursor.part == part && cursor.line == line_number) {
        char corrected[coding::line_buffer_size];
        if (cursor.data_pending && read_token_data(call, corrected)) {
            std::size_t length = ensure_line_end(corrected);
            // A line that says it is another line is no copy of this one, repaired or not.
            std::optional<std::uint32_t> number = checked_line_number(corrected, length);
            if (number && *number == static_cast<std::uint32_t>(line_number)) {
                write_rebuilt_line(call, corrected);
                ++call.correction.mended;
                mended = true;
            }
        }
        next_line_token(call);
    }
    if (!mended) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "Line %03d missing\n", line_number);
        write_rebuilt(call, marker);
    }
}

std::int16_t end_rebuilt_part(decode_call& call) {
    correction_state& c = call.correction;
    fixed_text<20> footer_name;
    if (call.part_total > 1) {
        footer_name = call.base_name;
        fixed_text<8> extension;
        extension.format(".p%02x", static_cast<unsigned>(call.part));
        footer_name.append(extension);
    } else {
        footer_name = call.first_part_name;
    }
    footer_name.to_upper();
    write_rebuilt(call, coding::format_footer_line(footer_name));
    write_rebuilt(call, "\n");
    if (call.progress.missing > 0) c.still_missing += call.progress.missing - c.mended;

    call.part_file.close();
    bool gained = c.mended != 0 || call.bad_lines != 0;
    // One step puts the complete copy, on disk, in place of the stored part; if it
    // cannot be made, the stored part stays untouched.
    const bool replaced =
        gained && !c.write_failed && platform::replace_with(c.rebuilt, call.part_path, true);
    if (replaced) stored_part_written(call.ctx, call.part_path);
    if (!replaced) {
        discard_rebuilt_part(call);
        if (gained) {
            call.ctx.error_detail.format("Could not replace %s\n", call.part_name.c_str());
            return result::write_error;
        }
    }
    if (c.still_missing != 0 && call.part == call.part_total) return result::lines_still_missing;
    return result::ok;
}

// Closing the file without a name leaves nothing of it.
void discard_rebuilt_part(decode_call& call) {
    call.correction.rebuilt.close();
}

}  // namespace velkarn
