// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the program's own files: no link followed, no open that waits.
#include "platform/own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos_path.hpp"
#include "platform/stream_access.hpp"

namespace velkarn::platform {
namespace {

struct notice_target {
    own_file_notice notice = nullptr;
    void* context = nullptr;
};

notice_target& target() {
    static notice_target told;
    return told;
}

// The errors of an open that found something other than a file it could use: a link
// (O_NOFOLLOW), a directory, a FIFO without a reader (O_WRONLY | O_NONBLOCK), a device
// without its driver.
bool error_of_not_regular(int error) {
    return error == ELOOP || error == EISDIR || error == ENXIO || error == ENODEV ||
           error == EWOULDBLOCK;
}

}  // namespace

void set_own_file_notice(own_file_notice notice, void* context) {
    target() = {notice, context};
}

void tell_not_regular(std::string_view dos_path) {
    if (target().notice) target().notice(dos_path, target().context);
}

own_file open_own_file(std::string_view dos_path, int flags, unsigned mode) {
    own_file file;
    const std::string path = detail::spelled_host_path(dos_path);
    if (path.empty()) return file;
    // O_TRUNC on a FIFO or a device would act on it before fstat could tell: it is
    // applied once the file is known to be regular.
    const bool truncate = (flags & O_TRUNC) != 0;
    flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd;
    do fd = ::open(path.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        file.found = error == ENOENT           ? own_file_found::absent
                     : error_of_not_regular(error) ? own_file_found::not_regular
                                                   : own_file_found::failed;
        if (file.found == own_file_found::not_regular) tell_not_regular(dos_path);
        errno = error;
        return file;
    }
    file.fd.reset(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        file.fd.reset();
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.fd.reset();
        file.found = own_file_found::not_regular;
        tell_not_regular(dos_path);
        return file;
    }
    if (truncate && info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        file.fd.reset();
        return file;
    }
    file.found = own_file_found::regular;
    file.size = truncate ? 0 : static_cast<std::int64_t>(info.st_size);
    return file;
}

stream open_own_stream(std::string_view dos_path, open_mode mode, own_file_found& found) {
    int flags;
    switch (mode) {
        case open_mode::read_binary: flags = O_RDONLY; break;
        case open_mode::write_binary: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
        case open_mode::append_binary: flags = O_WRONLY | O_CREAT | O_APPEND; break;
        default: found = own_file_found::failed; return {};
    }
    own_file file = open_own_file(dos_path, flags);
    found = file.found;
    if (!file.fd.is_open()) return {};
    const std::int64_t position = mode == open_mode::append_binary ? file.size : 0;
    return detail::stream_access::adopt(file.fd.release(), mode == open_mode::read_binary, false,
                                        position);
}

stream open_own_to_append(std::string_view dos_path, file_end& end, own_file_found& found) {
    end.length = 0;
    end.size = 0;
    errno = 0;
    own_file file = open_own_file(dos_path, O_RDWR | O_CREAT | O_APPEND);
    found = file.found;
    if (!file.fd.is_open()) {
        // The open's own error (ELOOP for a link, EISDIR for a directory), or one that
        // says the thing there is no file to write to.
        const int error = errno;
        return detail::stream_access::unopened(
            error != 0 ? error : found == own_file_found::not_regular ? EINVAL : EIO);
    }
    end.size = file.size;
    const std::int64_t from =
        std::max<std::int64_t>(0, end.size - static_cast<std::int64_t>(sizeof end.bytes));
    if (end.size > 0) {
        ssize_t got;
        do got = ::pread(file.fd.get(), end.bytes, static_cast<std::size_t>(end.size - from), from);
        while (got < 0 && errno == EINTR);
        end.length = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return detail::stream_access::adopt(file.fd.release(), false, true, file.size);
}

}  // namespace velkarn::platform
