// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an strace log: with -xx every byte of a string or a path is printed as \xHH,
// so a line splits at its top-level commas and parentheses without guessing.
#include "strace_log.hpp"

#include <cctype>
#include <charconv>

namespace velkarn::testing {
namespace {

// Decodes text up to the closing character (a quote or '>'), from pos, which ends
// behind it. Only \xHH escapes are taken; none when the text is not closed.
std::optional<std::string> decode_until(std::string_view text, std::size_t& pos, char close) {
    std::string out;
    while (pos < text.size() && text[pos] != close) {
        if (text[pos] != '\\') {
            out += text[pos++];
            continue;
        }
        // An escape takes four characters, so the last digit at pos + 3 must still lie inside the
        // text; other escapes, such as \n, are refused rather than guessed at.
        if (pos + 3 >= text.size() || text[pos + 1] != 'x') return std::nullopt;
        unsigned byte = 0;
        const char* digits = text.data() + pos + 2;
        // Both characters have to be hex digits: from_chars stops at the first that is not, so
        // "\x4g" ends one short and is refused, while "\x41" gives the letter A.
        if (std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) return std::nullopt;
        out += static_cast<char>(byte);
        pos += 4;
    }
    // The loop also ends when the text runs out, which means that the closing character never
    // came.
    if (pos >= text.size()) return std::nullopt;
    ++pos;
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The whole text has to be a number: anything left over, an empty text or a value too large for
// long long gives none. The sign comes off before the base is chosen, so "-0x10" reads as -16.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    int base = 10;
    bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return negative ? -value : value;
}

// A descriptor with its path: "N<path>" or "AT_FDCWD<path>", "(deleted)" maybe behind.
bool take_descriptor(std::string_view text, long long& fd, std::string& path, bool& deleted) {
    // On failure fd may already have been written, so callers use it only after true; path is set
    // only on success.
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) return false;
    std::string_view head = text.substr(0, open);
    if (head == "AT_FDCWD") {
        fd = at_fdcwd;
    } else {
        std::optional<long long> n = number(head);
        // A descriptor is never negative, although number() would take the sign.
        if (!n || head.starts_with('-')) return false;
        fd = *n;
    }
    std::size_t pos = open + 1;
    std::optional<std::string> decoded = decode_until(text, pos, '>');
    if (!decoded) return false;
    std::string_view rest = text.substr(pos);
    deleted = rest == "(deleted)";
    if (!deleted && !rest.empty()) return false;
    path = std::move(*decoded);
    return true;
}

// None is returned only for a quoted string that is cut short or badly escaped. Whatever is
// neither a string nor a descriptor, such as O_RDONLY, is kept as its text alone.
std::optional<logged_argument> argument(std::string_view text) {
    logged_argument a;
    a.text = std::string(text);
    if (text.starts_with('"')) {
        std::size_t pos = 1;
        a.bytes = decode_until(text, pos, '"');
        if (!a.bytes || pos != text.size()) return std::nullopt;  // "..." behind: cut short
        return a;
    }
    long long fd = 0;
    if (take_descriptor(text, fd, a.fd_path, a.fd_deleted)) a.fd = fd;
    return a;
}

// Splits "name(arguments) = result..." at the top-level commas of the arguments; pos
// ends behind the closing parenthesis.
std::optional<std::vector<std::string_view>> split_arguments(std::string_view line,
                                                             std::size_t& pos) {
    // On entry pos stands just behind the opening parenthesis, so depth 0 means directly among the
    // call's own arguments.
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = pos;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '"' || c == '<') {
            ++pos;
            // The decoded text is thrown away; decoding only moves pos past the string or path, so
            // that a comma or bracket inside it splits nothing.
            if (!decode_until(line, pos, c == '"' ? '"' : '>')) return std::nullopt;
            continue;
        }
        if (line.substr(pos, 2) == "/*") {
            pos = line.find("*/", pos);
            if (pos == std::string_view::npos) return std::nullopt;
            pos += 2;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') --depth;
        // Only a ')' at depth 0 ends the call; one that closes a nested '(' just lowers the depth
        // through the same test.
        if (c == ')' && depth-- == 0) {
            std::string_view last = trimmed(line.substr(start, pos - start));
            // A call without arguments, as in "getpid()", gives an empty list and not one empty
            // argument.
            if (!parts.empty() || !last.empty()) parts.push_back(last);
            ++pos;
            return parts;
        }
        if (c == ',' && depth == 0) {
            parts.push_back(trimmed(line.substr(start, pos - start)));
            start = pos + 1;
        }
        ++pos;
    }
    return std::nullopt;
}

// One line: a call, or nothing (a signal, an exit); false when it cannot be read.
bool parse_line(std::string_view line, std::size_t number_of_line, std::vector<logged_call>& out) {
    std::size_t pos = 0;
    while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) ++pos;
    if (pos == 0) return false;
    logged_call call;
    call.line = number_of_line;
    call.text = std::string(line);
    call.pid = static_cast<int>(*number(line.substr(0, pos)));
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::string_view rest = line.substr(pos);
    if (rest.starts_with("--- ") || rest.starts_with("+++ ")) return true;
    const std::size_t name_start = pos;
    while (pos < line.size() &&
           (std::islower(static_cast<unsigned char>(line[pos])) ||
            std::isdigit(static_cast<unsigned char>(line[pos])) || line[pos] == '_'))
        ++pos;
    // A call that strace split in two is refused here or in split_arguments: "<... read resumed>"
    // has no name at its start, and the "<unfinished ...>" half has no closing parenthesis.
    if (pos == name_start || pos >= line.size() || line[pos] != '(') return false;
    call.name = std::string(line.substr(name_start, pos - name_start));
    ++pos;
    std::optional<std::vector<std::string_view>> parts = split_arguments(line, pos);
    if (!parts) return false;
    for (std::string_view part : *parts) {
        std::optional<logged_argument> a = argument(part);
        if (!a) return false;
        call.arguments.push_back(std::move(*a));
    }
    rest = trimmed(line.substr(pos));
    if (!rest.starts_with("= ")) return false;
    rest = trimmed(rest.substr(2));
    // The result ends at the first space: "-1 ENOENT (No such file or directory)" gives "-1". A
    // path cannot be cut by this, as -xx prints its spaces as \x20.
    const std::size_t result_end = rest.find_first_of(" ");
    std::string_view result = rest.substr(0, result_end);
    long long fd = 0;
    if (take_descriptor(result, fd, call.result_path, call.result_deleted)) {
        call.result = fd;
    } else {
        std::optional<long long> value = number(result);
        if (!value) return false;
        call.result = *value;
    }
    call.failed = call.result == -1;
    out.push_back(std::move(call));
    return true;
}

}  // namespace

// All or nothing: the first line that cannot be read empties the calls and sets the error, so a
// caller has to look at error before it takes an empty list for a quiet run.
call_log parse_strace_log(std::string_view log) {
    call_log parsed;
    std::size_t line_number = 0;
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
        // Blank lines are counted before they are skipped, so the number agrees with the one an
        // editor shows.
        ++line_number;
        if (line.empty()) continue;
        if (!parse_line(line, line_number, parsed.calls)) {
            parsed.calls.clear();
            parsed.error = "line " + std::to_string(line_number) +
                           " cannot be read: " + std::string(line.substr(0, 300));
            return parsed;
        }
    }
    return parsed;
}

std::optional<std::vector<std::string>> strings_in(std::string_view text) {
    std::vector<std::string> found;
    std::size_t pos = 0;
    while ((pos = text.find('"', pos)) != std::string_view::npos) {
        ++pos;
        std::optional<std::string> s = decode_until(text, pos, '"');
        // strace puts "..." straight behind the closing quote of a string it shortened, and pos
        // stands there after decoding.
        if (!s || text.substr(pos, 3) == "...") return std::nullopt;
        found.push_back(std::move(*s));
    }
    return found;
}

}  // namespace velkarn::testing
