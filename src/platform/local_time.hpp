// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock as the mailbox machine's local time, with its offset from UTC.
#pragma once
#include <cstdint>

namespace velkarn::platform {

struct local_time {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;                       // 0 to 60 (a leap second)
    std::int32_t utc_offset_seconds = 0;  // east of UTC is positive
};

// Now, to the second, in the local time zone (TZ or /etc/localtime; UTC without either).
local_time local_time_now();

}  // namespace velkarn::platform
