// SPDX-License-Identifier: GPL-3.0-or-later
// The standard line reader over a platform stream.
#include "server/standard_line.hpp"

#include <cstring>

namespace velkarn {

bool read_standard_line(platform::stream& in, standard_line& line) {
    // Mostly the whole line is in the stream's buffer: one search for its end.
    const std::string_view whole = in.take_line_in_place(standard_line::capacity);
    if (!whole.empty()) {
        std::memcpy(line.text, whole.data(), whole.size());
        line.length = whole.size();
        line.text[line.length] = '\0';
        return true;
    }
    line.length = 0;
    while (line.length < standard_line::capacity) {
        // The run up to the line end in one copy; the line end (CR LF read as one '\n',
        // a lone CR kept as a character) or the file's end then one byte at a time.
        line.length +=
            in.read_to_line_end(line.text + line.length, standard_line::capacity - line.length);
        if (line.length == standard_line::capacity) break;
        int c = in.get();
        if (c == platform::end_of_file) break;
        line.text[line.length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line.text[line.length] = '\0';
    return line.length > 0;
}

}  // namespace velkarn
