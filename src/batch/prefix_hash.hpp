// SPDX-License-Identifier: GPL-3.0-or-later
// A hash of a file's bytes from its start up to any offset, made as the bytes come and
// cheap beside reading them: 32-byte blocks go into four lanes side by side, and the
// bytes behind the last whole block are mixed in only when the hash is asked for.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace velkarn {

class prefix_hash {
  public:
    // The next bytes of the file, behind those added before.
    void add(std::span<const unsigned char> bytes) {
        if (bytes.empty()) return;
        length_ += static_cast<std::int64_t>(bytes.size());
        if (tail_size_ != 0) {
            const std::size_t n = std::min(bytes.size(), block - tail_size_);
            std::memcpy(tail_.data() + tail_size_, bytes.data(), n);
            tail_size_ += n;
            bytes = bytes.subspan(n);
            if (tail_size_ < block) return;
            fold(tail_.data(), 1);
            tail_size_ = 0;
        }
        const std::size_t blocks = bytes.size() / block;
        fold(bytes.data(), blocks);
        bytes = bytes.subspan(blocks * block);
        if (!bytes.empty()) std::memcpy(tail_.data(), bytes.data(), bytes.size());
        tail_size_ = bytes.size();
    }

    // How many bytes were added.
    std::int64_t length() const { return length_; }

    // The hash of all the bytes added.
    std::uint64_t value() const {
        std::uint64_t h = mix(static_cast<std::uint64_t>(length_));
        for (std::uint64_t lane : lanes_) h = mix(h ^ lane);
        for (std::size_t i = 0; i < tail_size_; ++i) h = (h ^ tail_[i]) * 0x100000001b3ull;
        return mix(h);
    }

  private:
    static constexpr std::size_t block = 32;
    static constexpr std::uint64_t k = 0x9e3779b97f4a7c15ull;

    static std::uint64_t mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        return x ^ (x >> 33);
    }
    static std::uint64_t step(std::uint64_t lane, const unsigned char* p) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);  // the host's order: the record stays on this machine
        const std::uint64_t h = (lane ^ word) * k;
        return (h << 31) | (h >> 33);
    }
    // The lanes are held in locals over the blocks: the bytes read may alias anything.
    void fold(const unsigned char* p, std::size_t blocks) {
        std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
        for (; blocks != 0; --blocks, p += block) {
            a = step(a, p);
            b = step(b, p + 8);
            c = step(c, p + 16);
            d = step(d, p + 24);
        }
        lanes_ = {a, b, c, d};
    }

    std::array<std::uint64_t, 4> lanes_{1, 2, 3, 4};
    std::array<unsigned char, block> tail_{};
    std::size_t tail_size_ = 0;
    std::int64_t length_ = 0;
};

}  // namespace velkarn
