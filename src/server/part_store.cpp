// SPDX-License-Identifier: GPL-3.0-or-later
// The part store in the work directory.
#include "server/part_store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "coding/part_format.hpp"
#include "context/part_holder.hpp"
#include "context/result_codes.hpp"
#include "context/stored_parts.hpp"
#include "platform/dos_path.hpp"
#include "platform/nameless_file.hpp"
#include "platform/scratch_names.hpp"
#include "server/decimal_text.hpp"
#include "server/path_parts.hpp"
#include "server/standard_line.hpp"

namespace velkarn {
namespace {

// A stored part is the request up to its first line beginning "/EX".
bool ends_part(std::string_view line) {
    return line.starts_with("/EX");
}

// The largest part count the header's three decimal digits can carry.
constexpr std::int32_t max_announced_parts = 999;

// work_dir followed by the file name of target_path, cut at the name's first '.'.
std::string part_stem(const server_context& ctx, std::string_view target_path) {
    std::string_view name = file_name_part(target_path);
    return std::string(ctx.work_dir.view()) + std::string(name.substr(0, name.find('.')));
}

// The part count of a header line: behind its first eight characters a part number,
// a word and the count.
std::optional<std::int32_t> read_part_count(std::string_view header) {
    if (header.size() <= 8) return std::nullopt;
    std::string_view rest = header.substr(8);
    if (!take_decimal(rest) || !take_word(rest)) return std::nullopt;
    return take_decimal(rest);
}

std::optional<std::int32_t> part_count_of(const standard_line& header) {
    // A damaged header is first restored where it can be, as the decoder does.
    char checked[coding::line_buffer_size]{};
    std::memcpy(checked, header.text, header.length);
    if (coding::header_check(checked, false) == 0) coding::repair_line(checked, true);
    return read_part_count(checked);
}

// The start line of the set's first part and the count it announces, read again only
// when that part is another file than last time or has changed; none when there is no
// first part.
const server_context::announced_parts* read_announced_parts(server_context& ctx,
                                                            const std::string& first_part) {
    server_context::announced_parts& kept = ctx.announced;
    // A held part is told by its hold, a file by its status.
    const std::uint64_t held = ctx.held_parts ? ctx.held_parts->held(first_part) : 0;
    platform::file_status status{};
    if (held == 0) {
        const std::optional<platform::file_status> now = platform::status_of(first_part);
        if (!now) {
            kept.first_part.clear();
            return nullptr;
        }
        status = *now;
    }
    if (kept.first_part == first_part && kept.held == held && kept.status == status) return &kept;
    kept.first_part.clear();
    platform::stream first = open_stored_part(ctx, first_part);
    if (!first) return nullptr;
    standard_line line;
    kept.start_found = false;
    while (read_standard_line(first, line))
        if (line.view().starts_with(" go_7+.")) {
            kept.start_found = true;
            break;
        }
    kept.count = kept.start_found ? part_count_of(line) : std::nullopt;
    kept.first_part = first_part;
    kept.held = held;
    kept.status = status;
    return &kept;
}

}  // namespace

part_written write_part(platform::stream& request, std::string_view dir, std::string_view part) {
    // A run killed while it replaced a part may have left the copy under a scratch name.
    platform::remove_scratch_files(dir);
    platform::stream copy = platform::open_nameless(dir, platform::open_mode::write_text);
    if (!copy) return part_written::not_created;
    bool written = copy_standard_lines(request, &copy, ends_part, [](std::string_view) {}).written;

    // A new part is flushed with the rest of the run; one that replaces a stored part
    // is on disk before it takes that part's place.
    if (written) {
        platform::link_result named = platform::give_name(copy, part, false);
        if (named == platform::link_result::name_taken)
            written = platform::replace_with(copy, part, true);
        else
            written = named == platform::link_result::linked;
    }
    if (!written) {
        copy.close();
        return part_written::not_written;
    }
    return part_written::written;
}

std::int16_t store_part(server_context& ctx, std::string_view target_path) {
    std::string part = std::string(ctx.work_dir.view()) + std::string(file_name_part(target_path));
    if (part.size() > path_text::capacity) {
        ctx.error_detail.format("Cannot create %s", part.c_str());
        return result::write_error;
    }

    // The lines are read once for what the run log tells of them and the part's length,
    // in the request's buffer; a part the batch run keeps in its export file is then
    // not written at all.
    const std::int64_t position = ctx.request_file.tell();
    ctx.outcome.part.check_lines = ctx.check_stored_lines;
    const copied_lines seen =
        copy_standard_lines(ctx.request_file, nullptr, ends_part,
                            [&ctx](std::string_view text) { note_part_line(ctx.outcome, text); });
    ctx.request_file.seek(position);
    if (ctx.held_parts && ctx.held_parts->hold(ctx.work_dir, part, position, seen.bytes)) {
        ctx.outcome.part_stored = true;
        return result::ok;
    }
    const part_written written = write_part(ctx.request_file, ctx.work_dir, part);
    ctx.request_file.seek(position);
    if (written != part_written::written) {
        ctx.error_detail.format(written == part_written::not_created ? "Cannot create %s"
                                                                      : "Cannot write %s",
                                part.c_str());
        return result::write_error;
    }
    stored_part_written(ctx, part);
    ctx.outcome.part_stored = true;
    return result::ok;
}

std::int16_t check_parts_complete(server_context& ctx, std::string_view target_path) {
    const std::string stem = part_stem(ctx, target_path);
    // A one-part set, and the last part of a set until it is stored, are mostly not
    // there: asked for so.
    if (part_is_stored(ctx, stem + ".7PL", true)) return result::ok;

    const server_context::announced_parts* announced = read_announced_parts(ctx, stem + ".P01");
    if (!announced) return result::incomplete_set;
    if (!announced->start_found) {
        ctx.error_detail.format("Please resend %s", ".P01");
        return result::no_start_line;
    }

    // A count that cannot be read, or one below 2, is for the decoder to refuse with its
    // own reply. A set of more than 255 parts is complete, like any other, once every
    // announced part is stored, and then the decoder refuses it once, as too big.
    const std::optional<std::int32_t> count = announced->count;
    if (!count || *count <= 1) return result::ok;
    // A count beyond the header's three-digit field is no count of a set: such a set is
    // never complete, and its parts wait without a look-up of any of them.
    if (*count > max_announced_parts) return result::incomplete_set;
    auto stored = [&](std::int32_t i, bool likely_missing) {
        char suffix[12];  // ".P" and the digits of any unsigned (a count has at most three)
        std::snprintf(suffix, sizeof suffix, ".P%02X", static_cast<unsigned>(i));
        return part_is_stored(ctx, stem + suffix, likely_missing);
    };
    // Parts mostly come in order, so the last one is the one most likely missing: asking
    // for it first keeps the check after each upload of a set from testing all the
    // parts before it (work that grows with the square of the set). Once it is there,
    // the parts before it are asked for from the back, where an upload in order after
    // an early last part leaves its gap. Part 1 was read above.
    if (!stored(*count, true)) return result::incomplete_set;
    for (std::int32_t i = *count - 1; i > 1; --i)
        if (!stored(i, false)) return result::incomplete_set;
    return result::ok;
}

}  // namespace velkarn
