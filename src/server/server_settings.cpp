// SPDX-License-Identifier: GPL-3.0-or-later
// Settings lines of the server configuration.
#include "server/server_settings.hpp"

#include "context/import_staging.hpp"

#include "server/decimal_text.hpp"
#include "server/line_text.hpp"
#include "server/settings_file.hpp"
#include "server/standard_line.hpp"

namespace velkarn {
namespace {

// The longest run at the start made of digits and of the codes 'A' to 'z'.
std::string_view leading_call(std::string_view line) {
    // The range 'A' to 'z' also takes in the six codes between 'Z' and 'a', '_' among them. A '-'
    // ends the run: "ab1cd-7" gives "ab1cd".
    std::size_t end = 0;
    while (end < line.size() &&
           ((line[end] >= '0' && line[end] <= '9') || (line[end] >= 'A' && line[end] <= 'z')))
        ++end;
    return line.substr(0, end);
}

template <std::size_t N>
void set_word(fixed_text<N>& field, std::string_view line) {
    std::string_view word = first_word(line);
    // An empty word keeps the old value too; a word of exactly N characters still fits.
    if (!word.empty() && word.size() <= N) field = word;
}

}  // namespace

void apply_settings_line(server_context& ctx, int k, std::string_view line) {
    switch (k) {
        case 1:
            ctx.messages_per_file = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(static_cast<std::uint32_t>(leading_decimal(line))));
            // LinBPQ reads only the one import file: every reply goes to its staging file.
            if (ctx.stage_imports) ctx.messages_per_file = 0;
            break;
        case 2:
            ctx.max_message_size = leading_decimal(line);
            break;
        case 3:
            ctx.min_message_size = leading_decimal(line);
            break;
        case 4:
            if (!ctx.stage_imports) {
                set_word(ctx.output_path, line);
            } else if (const std::string_view word = first_word(line);
                       !word.empty() && word.size() <= path_text::capacity) {
                // The staging file in place of the import file; a name too long for the
                // field names no file (the batch run does not start with one).
                const std::string staging = staging_path_of(word);
                ctx.output_path = staging.size() <= path_text::capacity ? std::string_view(staging)
                                                                        : std::string_view();
            }
            break;
        case 5:
            ctx.base_dir.to_upper();
            break;
        case 6:
            ctx.own_call = leading_call(line);
            ctx.own_call.to_upper();
            break;
        case 7:
            set_word(ctx.work_dir, line);
            break;
        case 8:
            // A call longer than its field is not cut into some other station's call.
            set_word(ctx.operator_call, upper_copy(line));
            break;
        default:
            break;
    }
}

bool read_configuration_line(platform::stream& config, standard_line& line) {
    line_place ignored;
    return read_configuration_line(config, line, ignored);
}

bool read_configuration_line(platform::stream& config, standard_line& line, line_place& place) {
    while (read_standard_line(config, line)) {
        place.step(line);
        if (line.text[0] != '#') return true;
    }
    return false;
}

bool apply_settings_section(server_context& ctx, platform::stream& config) {
    standard_line line;
    for (int k = 1; k <= server_settings_lines; ++k) {
        // A blank line still holds its '\n' and uses up a k; a '#' line does not.
        if (!read_configuration_line(config, line)) return false;
        apply_settings_line(ctx, k, line.view());
    }
    return true;
}

void load_server_settings(server_context& ctx) {
    // Without a configuration the context keeps its values, and a section that ends early still
    // leaves its lines applied.
    if (platform::stream* config = server_configuration(ctx)) apply_settings_section(ctx, *config);
}

}  // namespace velkarn
