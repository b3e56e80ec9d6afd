// SPDX-License-Identifier: GPL-3.0-or-later
// The program's arguments: none is the batch run; the rest are the sysop's commands
// (check, status, clean, encode, decode) and the usual --help and --version.
#pragma once
#include <ostream>
#include <span>
#include <string_view>

namespace velkarn {

inline constexpr int usage_error = 2;

// Runs the command the arguments (without the program name) ask for and returns the
// exit status. "check", "status" and "clean" change into their directory first. An unknown or
// incomplete argument writes the usage to err and returns usage_error.
int run_command_line(std::span<const std::string_view> arguments, std::ostream& out,
                     std::ostream& err);

// The usage lines, as --help and a wrong argument show them.
void write_usage(std::ostream& out);

}  // namespace velkarn
