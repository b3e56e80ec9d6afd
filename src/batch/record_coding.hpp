// SPDX-License-Identifier: GPL-3.0-or-later
// The byte coding of the batch run's own records: numbers of eight bytes, least
// significant first, texts behind their length, and the checksum over them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_identity.hpp"

namespace velkarn {

inline constexpr std::uint64_t fnv1a_basis = 0xcbf29ce484222325ull;

inline std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = fnv1a_basis) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

// The log of held parts as the progress record knows it: its length and the checksum
// of its bytes (fnv1a, grown entry by entry as they are appended).
struct hold_log_mark {
    std::uint64_t length = 0;
    std::uint64_t hash = fnv1a_basis;
    friend bool operator==(const hold_log_mark&, const hold_log_mark&) = default;
};

// Told by the log of held parts before it is removed or made anew (its mark is the new
// one by then), so that the record never knows another log than the one on disk.
struct hold_log_watch {
    virtual ~hold_log_watch() = default;
    virtual void hold_log_changing() = 0;
};

class record_writer {
  public:
    void number(std::uint64_t value) {
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
        bytes_.append(bytes, sizeof bytes);
    }
    void text(std::string_view value) {
        number(value.size());
        bytes_.append(value);
    }
    void identity(const platform::file_identity& id) {
        number(id.device);
        number(id.inode);
    }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Reads what record_writer wrote; every read past the end, or a text too long for its
// field, marks the record as damaged.
class record_reader {
  public:
    explicit record_reader(std::string_view bytes) : rest_(bytes) {}
    std::uint64_t number() {
        if (rest_.size() < 8) return fail();
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
        rest_.remove_prefix(8);
        return value;
    }
    std::int64_t signed_number() { return static_cast<std::int64_t>(number()); }
    std::string_view text(std::size_t capacity) {
        std::uint64_t size = number();
        if (size > capacity || size > rest_.size()) {
            fail();
            return {};
        }
        std::string_view value = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return value;
    }
    platform::file_identity identity() {
        platform::file_identity id;
        id.device = number();
        id.inode = number();
        return id;
    }
    bool good() const { return good_; }

  private:
    std::uint64_t fail() {
        good_ = false;
        rest_ = {};
        return 0;
    }
    std::string_view rest_;
    bool good_ = true;
};

}  // namespace velkarn
