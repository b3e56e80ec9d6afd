// SPDX-License-Identifier: GPL-3.0-or-later
// The system calls of an strace log written with -f -qq -xx -y: each call's name, its
// arguments as strace printed them (strings and descriptor paths decoded), its result.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::testing {

inline constexpr long long at_fdcwd = -100;

struct logged_argument {
    std::string text;                  // as printed: flags, numbers, structures
    std::optional<std::string> bytes;  // a quoted string, decoded
    std::optional<long long> fd;       // "N<path>", or AT_FDCWD<path> as at_fdcwd
    std::string fd_path;               // the path strace showed for the descriptor
    bool fd_deleted = false;           // "(deleted)" behind it
};

struct logged_call {
    std::size_t line = 0;  // in the log, from 1
    int pid = 0;
    std::string name;
    std::vector<logged_argument> arguments;
    long long result = 0;
    bool failed = false;      // result -1 and an error name
    std::string result_path;  // the path of a descriptor returned ("N<path>")
    bool result_deleted = false;
    std::string text;  // the whole line
};

struct call_log {
    std::vector<logged_call> calls;
    std::string error;  // a line this reader does not take: nothing else is given then
};

call_log parse_strace_log(std::string_view log);

// The quoted strings in a printed argument (the buffers of an iovec array), decoded;
// none when one of them was cut short.
std::optional<std::vector<std::string>> strings_in(std::string_view text);

}  // namespace velkarn::testing
