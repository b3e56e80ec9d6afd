// SPDX-License-Identifier: GPL-3.0-or-later
// A file's status past 32 bits: its size beyond 4 GiB and its time beyond 2038, on
// 32-bit systems as on 64-bit ones (where the C library's types are too narrow, the
// status call fails or the values wrap).
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

#include "platform/file_status.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::platform {
namespace {

using testing::temp_dir;

TEST(FileStatus, SizeAndTimeBeyondThirtyTwoBitsReadWhole) {
    temp_dir dir;
    dir.write("BIG.BIN", "");
    const std::int64_t size = (std::int64_t{5} << 30) + 7;  // sparse: takes no room
    std::filesystem::resize_file(dir.path() / "BIG.BIN", static_cast<std::uintmax_t>(size));
    // 2040-01-01 00:00:00 UTC, and some nanoseconds.
    const std::int64_t seconds = 2208988800;
    const timespec times[2] = {{static_cast<std::time_t>(seconds), 5},
                               {static_cast<std::time_t>(seconds), 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "BIG.BIN").c_str(), times, 0), 0);

    const std::optional<file_status> status = status_of(dir / "big.bin");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, size);
    EXPECT_EQ(status->modified_ns, seconds * 1000000000 + 123456789);
}

}  // namespace
}  // namespace velkarn::platform
