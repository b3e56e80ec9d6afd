// SPDX-License-Identifier: GPL-3.0-or-later
// The local time: the clock's second in the zone TZ names, with the zone's offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/local_time.hpp"

namespace velkarn::platform {
namespace {

// Sets TZ for the life of the guard.
struct time_zone_guard {
    std::string previous;
    bool had = false;
    explicit time_zone_guard(const char* zone) {
        if (const char* tz = std::getenv("TZ")) {
            previous = tz;
            had = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~time_zone_guard() {
        if (had)
            ::setenv("TZ", previous.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
};

TEST(LocalTime, IsTheClockInTheZoneWithItsOffset) {
    struct Case {
        const char* zone;  // POSIX form: the offset is west of UTC
        std::int32_t offset;
    };
    for (const Case& c : {Case{"UTC0", 0}, Case{"XYZ-5:45", 20700}, Case{"ABC3:30", -12600}}) {
        time_zone_guard zone(c.zone);
        const std::time_t before = std::time(nullptr);
        const local_time now = local_time_now();
        const std::time_t after = std::time(nullptr);
        EXPECT_EQ(now.utc_offset_seconds, c.offset) << c.zone;
        // The fields, taken back to UTC, are the clock's second.
        std::tm fields{};
        fields.tm_year = now.year - 1900;
        fields.tm_mon = now.month - 1;
        fields.tm_mday = now.day;
        fields.tm_hour = now.hour;
        fields.tm_min = now.minute;
        fields.tm_sec = now.second;
        const std::time_t utc = ::timegm(&fields) - now.utc_offset_seconds;
        EXPECT_GE(utc, before) << c.zone;
        EXPECT_LE(utc, after) << c.zone;
    }
}

}  // namespace
}  // namespace velkarn::platform
