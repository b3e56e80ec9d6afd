// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting an import file into messages.
#include "support/import_file.hpp"

#include "relay/copy_id.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

// Messages are built in two passes: read_import_messages gathers lines up to each "/EX", then
// takes the copy ID off the first line and sets body_start, on which header() and body() depend.
// find_part and text_block search the finished messages for 7PLUS material. The views and spans
// handed out point into a message's own lines, so they hold only while that message lives
// unchanged.
std::string_view import_message::address() const {
    return lines.empty() ? std::string_view() : std::string_view(lines[0]);
}

std::string_view import_message::title() const {
    return lines.size() < 2 ? std::string_view() : std::string_view(lines[1]);
}

std::optional<std::string_view> import_message::header(std::string_view key) const {
    // Stopping at body_start keeps a body line that happens to begin with the key from being taken
    // for a header.
    for (std::size_t i = 0; i < body_start && i < lines.size(); ++i)
        if (std::string_view(lines[i]).starts_with(key))
            return std::string_view(lines[i]).substr(key.size());
    return std::nullopt;
}

std::span<const std::string> import_message::body() const {
    // An offset past the end is undefined for subspan, so it is held to the number of lines; a
    // message without a body gives an empty span.
    return std::span<const std::string>(lines).subspan(std::min(body_start, lines.size()));
}

namespace {

// The ID at the end of a relayed copy's first line, where the line has one.
std::string_view trailing_copy_id(std::string_view line) {
    if (!line.starts_with("SP ")) return {};
    // The last " $" is taken, so an earlier one in the line stays part of the text.
    const std::size_t mark = line.rfind(" $");
    if (mark == std::string_view::npos) return {};
    const std::string_view id = line.substr(mark + 2);
    return is_copy_id(id) ? id : std::string_view{};
}

}  // namespace

std::string without_copy_ids(std::string_view text) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The line feed stays with its line here; a last line without one runs to the end of the
        // text and gets none added.
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        std::string_view line_end;
        const std::size_t ends_at = line.find_first_of("\r\n");
        // The line end is split off first because the ID has to be the very end of the line, and
        // it is put back afterwards, so CR LF and LF both survive.
        if (ends_at != std::string_view::npos) {
            line_end = line.substr(ends_at);
            line = line.substr(0, ends_at);
        }
        const std::string_view id = trailing_copy_id(line);
        if (!id.empty()) line.remove_suffix(id.size() + 2);
        kept.append(line).append(line_end);
    }
    return kept;
}

std::vector<import_message> read_import_messages(std::string_view text) {
    std::vector<import_message> messages;
    import_message current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == "/EX") {
            current.ended = true;
            messages.push_back(std::move(current));
            // After the move, ended would still be true and the strings unspecified, so the next
            // message needs a fresh object.
            current = import_message{};
            continue;
        }
        current.lines.emplace_back(line);
    }
    if (!current.lines.empty()) messages.push_back(std::move(current));

    for (auto& message : messages) {
        if (!message.lines.empty()) {
            const std::string_view id = trailing_copy_id(message.lines[0]);
            if (!id.empty()) {
                message.copy_id = id;
                // The ID is a view into this line, so it is copied before the cut. The 2 is for "
                // $": a line of 30 characters with an ID of 12 keeps 16.
                message.lines[0].resize(message.lines[0].size() - id.size() - 2);
            }
        }
        message.body_start = message.lines.size();
        for (std::size_t i = 0; i < message.lines.size(); ++i) {
            if (!message.lines[i].starts_with("7PFrom: ")) continue;
            message.body_start = i + 1;
            if (i + 1 < message.lines.size() && message.lines[i + 1].starts_with("Pass: "))
                message.body_start = i + 2;
            break;
        }
    }
    return messages;
}

std::vector<import_message> read_import_file(const std::filesystem::path& path) {
    return read_import_messages(read_file(path));
}

part_lines find_part(const import_message& message) {
    part_lines part;
    auto body = message.body();
    std::size_t i = 0;
    while (i < body.size() && !body[i].starts_with(" go_7+.")) ++i;
    if (i == body.size()) return part;
    part.header = body[i++];
    for (; i < body.size(); ++i) {
        if (body[i].starts_with(" stop_7+")) {
            part.footer = body[i];
            part.found = true;
            break;
        }
        // Without a footer, everything to the end of the body lands in data and found stays false.
        part.data.push_back(body[i]);
    }
    return part;
}

// The 7PLUS text of a message: from its " go_text." line through " stop_text.".
std::string text_block(const import_message& message) {
    std::string text;
    bool inside = false;
    for (const auto& line : message.lines) {
        if (line.starts_with(" go_text.")) inside = true;
        // The test stands between the two marker checks so that both marker lines are included;
        // with no stop line the text runs to the end of the message.
        if (inside) text += line + "\n";
        if (inside && line.starts_with(" stop_text.")) break;
    }
    return text;
}

}  // namespace velkarn::testing
