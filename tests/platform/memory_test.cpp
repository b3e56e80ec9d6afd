// SPDX-License-Identifier: GPL-3.0-or-later
// The free-memory query from which stream buffers are sized.
#include <gtest/gtest.h>

#include "platform/memory.hpp"

namespace velkarn::platform {
namespace {

TEST(FreeMemory, ReportsSomeMemoryAndAtMostOneGibibyte) {
    const std::uint64_t available = free_memory();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, std::uint64_t{1} << 30);
}

}  // namespace
}  // namespace velkarn::platform
