// SPDX-License-Identifier: GPL-3.0-or-later
// Free memory as the host reports it.
#include "platform/memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace velkarn::platform {

// Takes the figure from the MemAvailable line of /proc/meminfo, turns to sysconf's count of free
// pages when that gives nothing or 0, and caps the result at 1 GiB. When neither source has a
// figure, the result is 0.
std::uint64_t free_memory() {
    constexpr std::uint64_t report_limit = std::uint64_t{1} << 30;
    std::uint64_t available = 0;
    if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, info)) {
            unsigned long long kib = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                // The line counts in KiB, so 2048 there becomes 2097152 bytes.
                available = kib * 1024;
                break;
            }
        }
        std::fclose(info);
    }
    if (available == 0) {
        long pages = ::sysconf(_SC_AVPHYS_PAGES);
        long page_size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0)
            available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    return std::min(available, report_limit);
}

}  // namespace velkarn::platform
