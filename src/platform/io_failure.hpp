// SPDX-License-Identifier: GPL-3.0-or-later
// What went wrong with a file, in words a sysop can act on: what could not be done, the
// host path of the file, and the system's reason (the errno text).
#pragma once
#include <string>
#include <string_view>

namespace velkarn::platform {

struct io_failure {
    std::string action;  // "open", "write", "remove", ...; empty: nothing failed
    std::string path;    // the host path
    int error = 0;       // errno
    explicit operator bool() const { return !action.empty(); }
};

// The failure of an action on a file named by its DOS path; the host path is looked up
// as opening it would (letter case matched).
io_failure failure_of(std::string_view action, std::string_view dos_path, int error);

// "cannot ACTION PATH: REASON", REASON as strerror gives it (0 reads as an I/O error).
std::string failure_words(const io_failure& failure);
std::string failure_words(std::string_view action, std::string_view host_path, int error);

}  // namespace velkarn::platform
