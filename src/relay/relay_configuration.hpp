// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the relay configuration: fourteen positional lines, '#' lines and empty lines
// not counted.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_settings.hpp"
#include "server/standard_line.hpp"

namespace velkarn {

// A counted line of the relay configuration and where it stands in the file.
struct counted_line {
    line_place place;
    std::string text;  // upper case, without its line end
};

// What the reader counted, for the sysop's check: the lines that filled positions 1 to
// 14, in order, and the counting lines after them, which are ignored.
struct relay_configuration_trace {
    std::vector<counted_line> positions;
    std::vector<counted_line> ignored;
};

// Fills the settings from the file: 2 export path, 3 import path, 4 base directory (the
// word cut before its last separator), 5 server enabled ("YES" in the first column),
// 7 to 14 relay addresses; positions 1 and 6 are read and not used, later lines are
// ignored. False when the file cannot be opened (open_error, when given, then holds the
// errno). A trace, when given, is filled too.
bool read_relay_configuration(std::string_view path, relay_settings& settings,
                              relay_configuration_trace* trace = nullptr,
                              int* open_error = nullptr);

// The base directory from the word of position 4: cut before its last '\'; without one,
// before its last '/'; without either, the whole word.
std::string_view base_directory_of(std::string_view word);

}  // namespace velkarn
