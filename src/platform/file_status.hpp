// SPDX-License-Identifier: GPL-3.0-or-later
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
    std::int64_t modified_ns = 0;  // the time of the last change of its bytes
    friend bool operator==(const file_status&, const file_status&) = default;
};

// Nothing when there is no such file.
std::optional<file_status> status_of(std::string_view dos_path);

}  // namespace velkarn::platform
