// SPDX-License-Identifier: GPL-3.0-or-later
// Request intake.
#include "server/read_request.hpp"

#include <algorithm>
#include <string>

#include "server/find_header.hpp"
#include "server/last_route_bbs.hpp"
#include "server/line_text.hpp"
#include "server/standard_line.hpp"

namespace velkarn {
namespace {

std::optional<request_info> drop(server_context& ctx, drop_reason reason) {
    ctx.outcome.dropped = reason;
    ctx.request_file.close();
    return std::nullopt;
}

// Whether the text behind a piece of a line goes on with more of that line; the file
// position is left where it was.
bool continues_line(platform::stream& in) {
    const std::int64_t position = in.tell();
    const int next = in.get();
    in.seek(position);
    return next != platform::end_of_file && next != '\n';
}

void cut_at(std::string& text, char c) {
    std::size_t pos = text.find(c);
    if (pos != std::string::npos) text.erase(pos);
}

}  // namespace

std::optional<request_info> read_request(server_context& ctx) {
    request_info info;
    standard_line line;

    // The send command; its fourth word is the sender.
    if (!read_standard_line(ctx.request_file, line)) return drop(ctx, drop_reason::no_title);
    info.header_length = static_cast<std::int32_t>(line.length);
    std::string first = upper_copy(line.view());
    ctx.sender_call = strip_line_end(nth_word(first, 4));
    info.request_sender = ctx.sender_call;

    // The title names the file.
    if (!read_standard_line(ctx.request_file, line)) return drop(ctx, drop_reason::no_title);
    if (line.view().find("..") != std::string_view::npos)
        return drop(ctx, drop_reason::dots_in_title);
    info.header_length += static_cast<std::int32_t>(line.length);
    // A title longer than a line is read in pieces; a name that runs into the cut is
    // not known whole.
    const bool title_cut = !line.has_line_end() && continues_line(ctx.request_file);
    std::string title = upper_copy(strip_line_end(line.view()));
    title.erase(std::min(title.find('\0'), title.size()));

    std::string name;
    std::size_t keyword = title.find("FILE:");
    if (keyword != std::string::npos)
        name = keyword + 6 < title.size() ? title.substr(keyword + 6) : std::string{};
    else
        name = title;
    const std::size_t raw_length = name.size();
    if (name.empty() || (name[0] != '\\' && name[0] != '/' && name.find(':') == std::string::npos))
        name.insert(0, 1, '\\');
    const std::size_t added = name.size() - raw_length;

    info.destination = find_header(ctx.request_file, "Destination:");
    if (auto type = find_header(ctx.request_file, "Type:")) {
        // The address line needs a letter behind its "S"; anything else keeps the type.
        char letter = type->empty() ? '\0' : (*type)[0];
        if (letter >= 'A' && letter <= 'Z') ctx.message_type = letter;
    }
    std::optional<fixed_text<79>> from = find_header(ctx.request_file, "7PFrom:");

    std::string reply;
    std::size_t from_at = from ? from->view().find('@') : std::string_view::npos;
    if (from_at != std::string_view::npos) {
        std::string_view call = from->view().substr(0, from_at);
        std::string_view bbs = from->view().substr(from_at + 1);
        reply = bbs;
        if (bbs != ctx.own_call.view()) ctx.sender_call = call;
        cut_at(name, '@');
    } else {
        std::size_t name_at = name.find('@');
        if (name_at != std::string::npos) {
            reply = name.substr(name_at + 1);
            name.erase(name_at);
        } else if (auto route = last_route_bbs(ctx.request_file)) {
            reply = route->view();
        } else {
            reply = ctx.own_call.view();
        }
        if (from && reply != ctx.own_call.view()) ctx.sender_call = from->view();
    }

    ctx.reply_bbs = skip_blanks_and_tabs(strip_line_end(reply));
    ctx.sender_call = strip_line_end(ctx.sender_call.view());
    cut_at(name, '@');
    cut_at(name, ' ');

    // The name must be whole: not cut with the title, and not longer than its field.
    if (title_cut && name.size() == raw_length + added)
        return drop(ctx, drop_reason::name_too_long);
    if (name.size() > path_text::capacity) return drop(ctx, drop_reason::name_too_long);
    info.request_name = name;
    return info;
}

}  // namespace velkarn
