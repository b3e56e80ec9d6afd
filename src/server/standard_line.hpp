// The standard line reader with the length of what it read, so that a line holding a
// NUL byte is still copied whole.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/stream.hpp"

namespace velkarn {

// Room for a line of at most 79 characters and its NUL.
struct standard_line {
    static constexpr std::size_t capacity = 79;
    char text[capacity + 1]{};
    std::size_t length = 0;

    std::string_view view() const { return {text, length}; }
    // Whether the line ends with its line end (a longer line is read in pieces).
    bool has_line_end() const { return length > 0 && text[length - 1] == '\n'; }
};

// Where the lines read one after the other stand in their file, for telling a sysop
// which line of a configuration file did what. step() is called for every line read.
struct line_place {
    int line_number = 0;     // of the file's line the last read came from, from 1
    bool continued = false;  // the last read is the rest of a line of over 79 characters
    bool at_line_start = true;

    void step(const standard_line& line) {
        continued = !at_line_start;
        if (at_line_start) ++line_number;
        at_line_start = line.has_line_end();
    }
};

// Reads at most 79 characters, keeping the line end (CR LF reads as one '\n').
// False at the end of the file with nothing read.
bool read_standard_line(platform::stream& in, standard_line& line);

}  // namespace velkarn
