// Which file a path names (its device and inode: the same file under any name) and how
// long it is, in one status call.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkarn::platform {

struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

struct file_status {
    file_identity identity;
    std::int64_t size = 0;
};

// Nothing when there is no such file.
std::optional<file_status> status_of(std::string_view dos_path);

inline std::optional<file_identity> identity_of(std::string_view dos_path) {
    if (auto status = status_of(dos_path)) return status->identity;
    return std::nullopt;
}

}  // namespace velkarn::platform
