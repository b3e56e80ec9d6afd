// SPDX-License-Identifier: GPL-3.0-or-later
// The standard line reader with the length of what it read, so that a line holding a
// NUL byte is still copied whole.
#pragma once
#include <cstddef>
#include <cstdint>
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

// What copy_standard_lines did.
struct copied_lines {
    bool written = true;         // every write succeeded
    bool ended_in_line = false;  // the last line copied has no line end: the file ended
    std::size_t bytes = 0;       // of the lines copied
    std::int64_t end_at = -1;    // where the line that ended the copy began; -1: the file's end
};

// Copies the standard lines read from `in` to `out` (none when null: the lines are only
// read past) up to the first for which ends(line) holds, which is read but not copied,
// or to the end of the file; each(line) sees every copied line first. It reads and
// writes what a loop of read_standard_line and write would, but lines that stand whole
// in the stream's buffer are taken there and written in runs, one write for many.
template <class Ends, class Each>
copied_lines copy_standard_lines(platform::stream& in, platform::stream* out, Ends&& ends,
                                 Each&& each) {
    copied_lines result;
    const char* run = nullptr;  // lines taken in place and not yet written; they follow
    std::size_t run_size = 0;   // each other in in's buffer
    auto write_run = [&] {
        if (out && run_size != 0)
            result.written = out->write(std::string_view(run, run_size)) && result.written;
        run_size = 0;
    };
    standard_line line;
    for (;;) {
        const std::string_view text = in.take_line_in_place(standard_line::capacity);
        if (!text.empty()) {
            if (ends(text)) {
                // A line taken in place is the bytes it was read from.
                result.end_at = in.tell() - static_cast<std::int64_t>(text.size());
                break;
            }
            each(text);
            result.bytes += text.size();
            if (run_size == 0) run = text.data();
            run_size += text.size();
            result.ended_in_line = false;
            continue;
        }
        write_run();  // reading on may fill the buffer the run stands in
        const std::int64_t line_at = in.tell();
        if (!read_standard_line(in, line)) break;
        if (ends(line.view())) {
            result.end_at = line_at;
            break;
        }
        each(line.view());
        result.bytes += line.length;
        if (out) result.written = out->write(line.view()) && result.written;
        result.ended_in_line = !line.has_line_end();
    }
    write_run();
    return result;
}

}  // namespace velkarn
