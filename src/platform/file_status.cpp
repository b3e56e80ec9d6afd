// File status from stat().
#include "platform/file_status.hpp"

#include <sys/stat.h>

#include <string>

#include "platform/dos_path.hpp"

namespace velkarn::platform {

// Builds a file_status from the one stat result the path look-up hands back, so identity, size and
// time all describe the same moment; info is read only once found is true.
std::optional<file_status> status_of(std::string_view dos_path) {
    struct stat info;
    bool found;
    detail::host_path_and_status(dos_path, info, found);
    if (!found) return std::nullopt;
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return file_status{{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)},
                       static_cast<std::int64_t>(info.st_size),
                       static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                           info.st_mtim.tv_nsec};
}

}  // namespace velkarn::platform
