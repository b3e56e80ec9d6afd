// The 7PLUS line reader: any run of CR and LF is one line end, stored as LF.
#include "coding/text_line.hpp"

namespace velkarn::coding {

char* read_text_line(char* buffer, std::int16_t max_chars, platform::stream& in) {
    if (max_chars < 1) return nullptr;
    int c;
    do c = in.get();
    while (c == '\r' || c == '\n');
    if (c == platform::end_of_file) return nullptr;
    std::int16_t count = 0;
    buffer[count++] = static_cast<char>(c);
    while (count < max_chars) {
        c = in.get();
        if (c == platform::end_of_file) break;
        if (c == '\r' || c == '\n') {
            buffer[count++] = '\n';
            break;
        }
        buffer[count++] = static_cast<char>(c);
    }
    buffer[count] = '\0';
    return buffer;
}

}  // namespace velkarn::coding
