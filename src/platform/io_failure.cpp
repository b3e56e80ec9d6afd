// SPDX-License-Identifier: GPL-3.0-or-later
// Putting a failed file operation into words.
#include "platform/io_failure.hpp"

#include <cerrno>
#include <cstring>

#include "platform/dos_path.hpp"

namespace velkarn::platform {

io_failure failure_of(std::string_view action, std::string_view dos_path, int error) {
    io_failure failure;
    failure.action = action;
    failure.path = host_path(dos_path);
    // When the look-up gives no host path, the path as the caller wrote it stands in, so the
    // message still names something.
    if (failure.path.empty()) failure.path = dos_path;
    failure.error = error;
    return failure;
}

std::string failure_words(std::string_view action, std::string_view host_path, int error) {
    std::string text = "cannot ";
    text += action;
    text += ' ';
    text += host_path;
    text += ": ";
    // Error 0 would read as success in the text, so EIO replaces it: ENOENT on "a/b" with action
    // "open" gives "cannot open a/b: No such file or directory".
    text += std::strerror(error != 0 ? error : EIO);
    return text;
}

std::string failure_words(const io_failure& failure) {
    return failure_words(failure.action, failure.path, failure.error);
}

}  // namespace velkarn::platform
