// SPDX-License-Identifier: GPL-3.0-or-later
// Appending whole lines to an existing file with O_APPEND, one write() a line.
#include "platform/append_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos_path.hpp"

namespace velkarn::platform {

bool append_file::append(std::string_view text) {
    if (!fd_.is_open()) return false;
    ssize_t written;
    do written = ::write(fd_.get(), text.data(), text.size());
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(text.size())) return true;
    close();
    return false;
}

append_file open_for_append(std::string_view dos_path) {
    append_file file;
    // No O_CREAT: a file that is not there stays not there. O_NONBLOCK keeps a FIFO
    // from holding the run up; it changes nothing for a plain file.
    file_descriptor fd(
        detail::open_existing(dos_path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info;
    if (fd.is_open() && ::fstat(fd.get(), &info) == 0 && !S_ISDIR(info.st_mode))
        file.fd_ = std::move(fd);
    return file;
}

}  // namespace velkarn::platform
