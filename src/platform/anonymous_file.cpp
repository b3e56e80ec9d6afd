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

stream open_anonymous(open_mode mode) {
    if (mode != open_mode::write_text && mode != open_mode::write_binary) return {};
    int fd = -1;
    if (detail::memory_files_wanted()) fd = ::memfd_create("velkarn", MFD_CLOEXEC);
    if (fd < 0 && detail::nameless_files_wanted()) fd = detail::open_without_name(".", O_RDWR);
    if (fd < 0) {
        std::string scratch;
        fd = detail::create_scratch_file(".", O_RDWR, scratch);
        if (fd >= 0) ::unlink(scratch.c_str());
    }
    if (fd < 0) return {};
    return detail::stream_access::adopt(fd, false, mode == open_mode::write_text);
}

}  // namespace velkarn::platform
