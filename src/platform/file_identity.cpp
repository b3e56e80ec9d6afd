// Identities of files on the host.
#include "platform/file_identity.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/host_directory.hpp"
#include "platform/letter_case.hpp"

namespace velkarn::platform {

std::optional<file_identity> identity_of(std::string_view dos_path) {
    const std::string path = detail::host_directory(dos_path);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return file_identity{static_cast<std::uint64_t>(info.st_dev),
                         static_cast<std::uint64_t>(info.st_ino)};
}

bool same_file_or_spelling(std::string_view dos_path_a, std::string_view dos_path_b) {
    const std::optional<file_identity> a = identity_of(dos_path_a);
    const std::optional<file_identity> b = identity_of(dos_path_b);
    if (a || b) return a == b;
    auto spelled = [](std::string_view dos_path) {
        return std::filesystem::path(detail::host_directory(dos_path)).lexically_normal().string();
    };
    return same_without_case(spelled(dos_path_a), spelled(dos_path_b));
}

}  // namespace velkarn::platform
