// Reads the relay configuration: fourteen positional lines, '#' lines and empty lines
// not counted.
#pragma once
#include <string_view>

#include "relay/relay_settings.hpp"

namespace velkarn {

// Fills the settings from the file: 2 export path, 3 import path, 4 base directory (the
// word cut before its last separator), 5 server enabled ("YES" in the first column),
// 7 to 14 relay addresses; positions 1 and 6 are read and not used, later lines are
// ignored. False when the file cannot be opened.
bool read_relay_configuration(std::string_view path, relay_settings& settings);

// The base directory from the word of position 4: cut before its last '\'; without one,
// before its last '/'; without either, the whole word.
std::string_view base_directory_of(std::string_view word);

}  // namespace velkarn
