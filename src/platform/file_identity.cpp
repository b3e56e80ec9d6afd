// Identities of files on the host.
#include "platform/file_identity.hpp"

#include <sys/stat.h>

#include <string>

#include "platform/host_directory.hpp"

namespace velkarn::platform {

// Identifies a file by the device and inode that stat gives, so hard links, or a symbolic link and
// its target, share one identity; none when stat fails.
std::optional<file_identity> identity_of(std::string_view dos_path) {
    const std::string path = detail::host_directory(dos_path);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace velkarn::platform
