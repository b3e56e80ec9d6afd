// SPDX-License-Identifier: GPL-3.0-or-later
// Anonymous files: memory files, or files without a name in the current directory.
#include "platform/anonymous_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/scratch_names.hpp"
#include "platform/stream_access.hpp"
#include "platform/tmpfile_support.hpp"

namespace velkarn::platform {

namespace detail {

int open_anonymous_descriptor() {
    // Each way is tried only while fd is still negative, so a failed memfd_create falls through to
    // the next. The caller owns the descriptor, or gets a negative value when all three fail.
    int fd = -1;
    if (memory_files_wanted()) fd = ::memfd_create("velkarn", MFD_CLOEXEC);
    if (fd < 0 && nameless_files_wanted()) fd = open_without_name(".", O_RDWR);
    if (fd < 0) {
        std::string scratch;
        fd = create_scratch_file(".", O_RDWR, scratch);
        // The open descriptor keeps the file alive without its name, and closing it frees the
        // storage.
        if (fd >= 0) ::unlink(scratch.c_str());
    }
    return fd;
}

}  // namespace detail

stream open_anonymous(open_mode mode, std::size_t memory_limit) {
    if (mode != open_mode::write_text && mode != open_mode::write_binary) return {};
    const bool text = mode == open_mode::write_text;
    // No descriptor is opened here, so this path can't fail for want of a writable directory.
    if (memory_limit != 0) return detail::stream_access::in_memory(text, memory_limit);
    const int fd = detail::open_anonymous_descriptor();
    if (fd < 0) return {};
    return detail::stream_access::adopt(fd, false, text);
}

}  // namespace velkarn::platform
