// The standard line reader over a platform stream.
#include "server/standard_line.hpp"

namespace velkarn {

bool read_standard_line(platform::stream& in, standard_line& line) {
    line.length = 0;
    while (line.length < standard_line::capacity) {
        int c = in.get();
        if (c == platform::end_of_file) break;
        line.text[line.length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line.text[line.length] = '\0';
    return line.length > 0;
}

}  // namespace velkarn
