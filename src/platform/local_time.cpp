// SPDX-License-Identifier: GPL-3.0-or-later
// Local time from the C library's time-zone rules.
#include "platform/local_time.hpp"

#include <ctime>

namespace velkarn::platform {

local_time local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) return {};
    return {parts.tm_year + 1900,
            parts.tm_mon + 1,
            parts.tm_mday,
            parts.tm_hour,
            parts.tm_min,
            parts.tm_sec,
            static_cast<std::int32_t>(parts.tm_gmtoff)};
}

}  // namespace velkarn::platform
