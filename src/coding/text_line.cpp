// SPDX-License-Identifier: GPL-3.0-or-later
// The 7PLUS line reader: any run of CR and LF is one line end, stored as LF.
#include "coding/text_line.hpp"

#include <cstring>

namespace velkarn::coding {

char* read_text_line(char* buffer, std::int16_t max_chars, platform::stream& in) {
    if (max_chars < 1) return nullptr;
    int c;
    do c = in.get();
    while (c == '\r' || c == '\n');
    if (c == platform::end_of_file) return nullptr;
    std::size_t count = 0;
    const std::size_t max = static_cast<std::size_t>(max_chars);
    buffer[count++] = static_cast<char>(c);
    // Mostly the rest of the line and its LF stand in the stream's buffer whole.
    const std::string_view rest = in.take_line_in_place(max - count, true);
    if (!rest.empty()) {
        std::memcpy(buffer + count, rest.data(), rest.size());
        buffer[count + rest.size()] = '\0';
        return buffer;
    }
    // The rest of the line up to its end, then the line end itself (or the file's end).
    count += in.read_to_line_end(buffer + count, max - count);
    if (count < max) {
        c = in.get();
        if (c == '\r' || c == '\n') buffer[count++] = '\n';
    }
    buffer[count] = '\0';
    return buffer;
}

}  // namespace velkarn::coding
