// SPDX-License-Identifier: GPL-3.0-or-later
// A record file over a POSIX descriptor.
#include "platform/record_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/dos_path.hpp"
#include "platform/own_file.hpp"
#include "platform/stream_access.hpp"

namespace velkarn::platform {
namespace {

// Reads from the file's start until out is full or the file ends; nothing on an error.
std::optional<std::size_t> read_from_start(int fd, std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The end of the file is no error here: a 10-byte file read into 16 bytes gives 10, an
        // empty file gives 0, and only a failed read gives nothing.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool read_all(int fd, std::span<std::byte> out) {
    // One comparison covers both failures, since an empty optional and a smaller count are each
    // unequal to the size.
    return read_from_start(fd, out) == out.size();
}

}  // namespace

record_file record_file::open(std::string_view dos_path, own_file_found* found) {
    record_file file;
    own_file opened = open_own_file(dos_path, O_RDWR | O_CREAT);
    if (found) *found = opened.found;
    // The descriptor is handed over whether or not the open succeeded, so callers must ask
    // is_open() or look at found.
    file.fd_ = std::move(opened.fd);
    return file;
}

bool record_file::read(std::span<std::byte> out) const {
    return is_open() && read_all(fd_.get(), out);
}

// The file is never cut to length, so each record must be as long as the one before: a shorter one
// would leave the old tail behind it.
bool record_file::write(std::span<const std::byte> bytes) {
    if (!is_open()) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A short write goes on where it stopped: after 5 of 16 bytes, the next call writes 11 at
        // offset 5.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Called after write(), as pwrite alone may leave the bytes in the kernel's cache, where a power
// cut loses them.
bool record_file::flush() {
    if (!is_open()) return false;
    int done;
    do done = ::fdatasync(fd_.get());
    while (done != 0 && errno == EINTR);
    return done == 0;
}

std::optional<std::size_t> read_start_of(std::string_view dos_path, std::span<std::byte> out) {
    const file_descriptor fd(detail::open_existing(dos_path, O_RDONLY | O_CLOEXEC));
    if (!fd.is_open()) return std::nullopt;
    return read_from_start(fd.get(), out);
}

std::optional<std::size_t> read_start_of(const stream& file, std::span<std::byte> out) {
    const int fd = detail::stream_access::descriptor(file);
    if (fd < 0) return std::nullopt;
    return read_from_start(fd, out);
}

std::optional<std::size_t> read_at(const stream& file, std::int64_t offset,
                                   std::span<std::byte> out) {
    const int fd = detail::stream_access::descriptor(file);
    if (fd < 0 || offset < 0) return std::nullopt;
    std::size_t done = 0;
    while (done < out.size()) {
        // The file position moves with done: from offset 100 with 40 bytes read, the next read
        // starts at 140. An offset at or past the end gives 0, not an empty result.
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

own_file_found read_record(std::string_view dos_path, std::span<std::byte> out) {
    const own_file file = open_own_file(dos_path, O_RDONLY);
    if (!file.fd.is_open()) return file.found;
    // A file shorter than out gives failed, though its bytes have by then been put into out.
    return read_all(file.fd.get(), out) ? own_file_found::regular : own_file_found::failed;
}

}  // namespace velkarn::platform
