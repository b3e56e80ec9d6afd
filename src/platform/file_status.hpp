// Which file a path names and how long it is, in one status call.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_identity.hpp"

namespace velkarn::platform {

struct file_status {
    file_identity identity;
    std::int64_t size = 0;
};

// Nothing when there is no such file.
std::optional<file_status> status_of(std::string_view dos_path);

}  // namespace velkarn::platform
