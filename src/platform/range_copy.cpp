// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of open files held in memory.
#include "platform/range_copy.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stream_access.hpp"

namespace velkarn::platform {

// Joins head and a stretch of an open file into one in-memory stream: mode, descriptor and offset
// are checked first, then read_from_memory gets the total size and a callback that writes both
// pieces one behind the other. The reads are positioned ones, so the file's own offset plays no
// part.
stream copy_range_to_memory(const stream& file, std::string_view head, std::int64_t offset,
                            std::size_t length, open_mode mode) {
    if (mode != open_mode::read_text && mode != open_mode::read_binary) return {};
    const int fd = detail::stream_access::descriptor(file);
    if (fd < 0 || offset < 0) return {};
    auto fill = [&](unsigned char* bytes) {
        std::memcpy(bytes, head.data(), head.size());
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd, bytes + head.size() + done, length - done,
                                      offset + static_cast<std::int64_t>(done));
            if (n < 0 && errno == EINTR) continue;
            // The end of the file fails like an error: for a length of 100 with 60 bytes left, a
            // later pread gives 0.
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    return detail::stream_access::read_from_memory(mode == open_mode::read_text,
                                                   head.size() + length, fill);
}

}  // namespace velkarn::platform
