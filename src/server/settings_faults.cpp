// SPDX-License-Identifier: GPL-3.0-or-later
// The server configuration's impossible settings.
#include "server/settings_faults.hpp"

#include <cstdint>

#include "coding/part_format.hpp"
#include "platform/dos_path.hpp"
#include "platform/stream.hpp"
#include "server/line_text.hpp"
#include "server/part_size.hpp"
#include "server/path_parts.hpp"
#include "server/server_settings.hpp"
#include "server/settings_file.hpp"
#include "server/standard_line.hpp"

namespace velkarn {
namespace {

constexpr std::int32_t line_bytes = 62;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool holds_any(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

// A word no number field can mean: no digit or sign at its start, and a separator, a
// drive colon or a dot in it. "9424.0" or "-" stay mere slips (warnings).
bool is_path_word(std::string_view word) {
    if (word.empty()) return false;
    const char c = word.front();
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') return false;
    return holds_any(word, "\\/:.");
}

}  // namespace

std::string settings_line_fault(int k, int line_number, std::string_view line) {
    const std::string where = "setting " + std::to_string(k) + " (line " +
                              std::to_string(line_number) + " of kormul.cfg)";
    const std::string_view word = first_word(line);
    if (k >= 1 && k <= 3 && is_path_word(word))
        return where + " holds the path " + quoted(word) +
               " where a number belongs: is a line missing or extra above it?";
    if (k == 6) {
        // The call as the server takes it, up to a blank or the dot of its address parts.
        const std::string_view call = line.substr(0, line.find_first_of(" \t."));
        if (holds_any(call, "\\:"))
            return where + ": the own call " + quoted(call) +
                   " holds a character no call has ('\\', ':' or '.'), so the server's "
                   "messages would come from a path: is a line missing or extra above it?";
    }
    if (k == 8 && holds_any(word, "\\:."))
        return where + ": the operator call " + quoted(word) +
               " holds a character no call has ('\\', ':' or '.'), so the error replies would "
               "go to no station: is a line missing or extra above it?";
    return {};
}

std::vector<std::string> settings_faults(const server_context& ctx) {
    std::vector<std::string> faults;
    if (ctx.own_call.empty())
        faults.push_back(
            "the server is enabled without a server address: setting 6 gives no own call, "
            "so its messages carry no sender");

    const std::int32_t largest = part_bytes_for(0, ctx.max_message_size, ctx.min_message_size);
    if (largest <= line_bytes)
        faults.push_back("the size settings (largest message " +
                         std::to_string(ctx.max_message_size) + ", smallest " +
                         std::to_string(ctx.min_message_size) +
                         ") give no usable part size: the server would mail parts of one "
                         "line, and no file over " +
                         std::to_string(std::int64_t{coding::max_part_count} * line_bytes) +
                         " bytes");

    // Parts are made in the work directory as it is written, and named by it as a
    // prefix: where it is no directory, no part can be stored. An empty one is the
    // current directory.
    std::string_view work = ctx.work_dir;
    std::string_view work_dir = directory_part(work);
    if (!work.empty() && !platform::is_directory(work)) {
        if (!work_dir.empty() && !platform::is_directory(work_dir))
            faults.push_back("the work directory " + quoted(work_dir) +
                             " does not exist: uploaded parts cannot be stored");
        else
            faults.push_back("the work directory " + quoted(work) +
                             " is not a directory: uploaded parts cannot be stored");
    }
    return faults;
}

server_configuration_judged judge_server_configuration(std::string_view relay_base_dir) {
    server_configuration_judged judged;
    start_run(judged.ctx, relay_base_dir);
    // Opened as the server holds it, so that a run can take it over (hand_over_settings).
    platform::stream* opened = server_configuration(judged.ctx);
    if (!opened) return judged;
    platform::stream& config = *opened;
    judged.read = true;
    standard_line line;
    line_place place;
    for (int k = 1;
         k <= server_settings_lines && read_configuration_line(config, line, place); ++k) {
        apply_settings_line(judged.ctx, k, line.view());
        std::string fault = settings_line_fault(k, place.line_number, strip_line_end(line.view()));
        if (!fault.empty()) judged.faults.push_back(std::move(fault));
    }
    for (std::string& fault : settings_faults(judged.ctx)) judged.faults.push_back(std::move(fault));
    return judged;
}

void hand_over_settings(server_configuration_judged& judged, server_context& ctx) {
    if (!judged.read) return;
    ctx.settings_file = std::move(judged.ctx.settings_file);
    ctx.settings_status = judged.ctx.settings_status;
}

}  // namespace velkarn
