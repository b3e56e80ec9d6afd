// SPDX-License-Identifier: GPL-3.0-or-later
// The hash of the export bytes the run passed over, as the reads bring them in: the same
// as the hash of those bytes read at once, whatever the reads' sizes, their repeats after
// a seek back and the offsets asked for; none where a read was skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "batch/passed_bytes.hpp"
#include "batch/prefix_hash.hpp"
#include "platform/stream.hpp"
#include "support/sample_bytes.hpp"
#include "support/temp_dir.hpp"

namespace velkarn {
namespace {

std::uint64_t hash_of(std::string_view bytes) {
    prefix_hash hash;
    hash.add({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    return hash.value();
}

std::span<const unsigned char> bytes_at(const std::string& file, std::size_t from, std::size_t n) {
    return {reinterpret_cast<const unsigned char*>(file.data()) + from, n};
}

TEST(PassedBytes, TheHashIsThatOfTheBytesBeforeTheOffset) {
    const std::string file = testing::sample_bytes(3 << 20, 4);
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        passed_bytes passed;
        passed.start_from({});
        std::size_t read_to = 0;
        std::size_t asked = 0;
        constexpr std::size_t none = std::string::npos;
        std::size_t pending = none;  // asked for once the next read is in
        auto ask = [&](std::size_t offset) {
            const std::optional<std::uint64_t> hash =
                passed.hash_before(static_cast<std::int64_t>(offset));
            ASSERT_TRUE(hash) << offset;
            EXPECT_EQ(*hash, hash_of(std::string_view(file).substr(0, offset)));
            asked = offset;
        };
        while (read_to < file.size()) {
            // A read of any size, now and then one again from a little way back.
            const std::size_t n = std::min<std::size_t>(1 + random() % 70000, file.size() - read_to);
            if (random() % 4 == 0 && read_to > 5000) {
                const std::size_t back = read_to - random() % 5000;
                passed.bytes_read(static_cast<std::int64_t>(back), bytes_at(file, back, read_to - back));
            }
            passed.bytes_read(static_cast<std::int64_t>(read_to), bytes_at(file, read_to, n));
            if (pending != none) {
                ASSERT_NO_FATAL_FAILURE(ask(pending));  // in the read before
            }
            pending = none;
            // Offsets inside what the last read brought, in order, asked for now or once
            // the next read is in (a line's look-ahead).
            const std::size_t offset = std::max(asked, read_to + random() % n);
            read_to += n;
            switch (random() % 3) {
                case 0: ASSERT_NO_FATAL_FAILURE(ask(offset)); break;
                case 1: pending = offset; break;
                default: break;
            }
        }
        passed.leaving();
        if (pending != none) {
            ASSERT_NO_FATAL_FAILURE(ask(pending));
        }
    }
    // Two files that differ in one byte, or in their length, hash apart.
    std::string other = file.substr(0, 100000);
    other[54321] ^= 1;
    EXPECT_NE(hash_of(other), hash_of(std::string_view(file).substr(0, 100000)));
    EXPECT_NE(hash_of(std::string_view(file).substr(0, 99999)),
              hash_of(std::string_view(file).substr(0, 100000)));
}

TEST(PassedBytes, BytesNotReadLeaveTheHashUnknown) {
    const std::string file = testing::sample_bytes(200000, 5);
    passed_bytes passed;
    passed.start_from({});
    passed.bytes_read(0, bytes_at(file, 0, 1000));
    EXPECT_FALSE(passed.hash_before(2000)) << "behind what was read";
    passed.bytes_read(5000, bytes_at(file, 5000, 1000));
    EXPECT_FALSE(passed.hash_before(5500)) << "a read skipped";
    // Taken up at an offset, with the hash of the bytes before it read for it.
    testing::temp_dir dir;
    dir.write("EXPORT.TXT", file);
    passed_bytes resumed;  // outlives the stream it watches
    platform::stream in = platform::open_file(dir / "EXPORT.TXT", platform::open_mode::read_binary);
    ASSERT_TRUE(in);
    const std::optional<prefix_hash> start = hash_of_start(in, 150000);
    ASSERT_TRUE(start);
    EXPECT_FALSE(hash_of_start(in, 200001)) << "the file is shorter";
    resumed.start_from(*start);
    in.watch_reads(&resumed);
    ASSERT_TRUE(in.seek(150000));
    unsigned char some[100];
    ASSERT_EQ(in.read(some), sizeof some);
    EXPECT_EQ(resumed.hash_before(150090), hash_of(std::string_view(file).substr(0, 150090)));
}

}  // namespace
}  // namespace velkarn
