// SPDX-License-Identifier: GPL-3.0-or-later
// The hash of the export file's bytes the run passed over.
#include "batch/passed_bytes.hpp"

#include <algorithm>
#include <array>

#include "platform/record_file.hpp"

namespace velkarn {
namespace {

// The offsets asked for lie behind the start of the read that brought them in but
// little (a message is found a few lines after its start); bytes further back than this
// are hashed at once, so that what is kept stays small whatever the messages' sizes.
constexpr std::int64_t kept_behind = 256 << 10;

}  // namespace

void passed_bytes::start_from(const prefix_hash& hash) {
    hash_ = hash;
    ahead_.clear();
    used_ = 0;
    current_ = {};
    broken_ = false;
}

void passed_bytes::hash_ahead(std::size_t n) {
    hash_.add({reinterpret_cast<const unsigned char*>(ahead_.data()) + used_, n});
    used_ += n;
    if (used_ == ahead_.size()) {
        ahead_.clear();
        used_ = 0;
    } else if (used_ > ahead_.size() / 2) {
        // Moved down once half is used: each byte is moved about once.
        ahead_.erase(0, used_);
        used_ = 0;
    }
}

void passed_bytes::bytes_read(std::int64_t offset, std::span<const unsigned char> bytes) {
    leaving();
    if (broken_) return;
    if (offset > frontier()) {
        broken_ = true;  // bytes never read lie between
        return;
    }
    current_ = bytes;
    current_at_ = offset;
    const std::int64_t settled = offset - kept_behind;
    if (settled > hash_.length()) hash_ahead(static_cast<std::size_t>(settled - hash_.length()));
}

// What of the read leaving the buffer is not hashed yet is kept: mostly the bytes since
// the last offset asked for.
void passed_bytes::leaving() {
    if (current_.empty()) return;
    const std::int64_t end = current_at_ + static_cast<std::int64_t>(current_.size());
    const std::int64_t from = frontier();
    if (!broken_ && end > from) {
        const auto fresh = current_.subspan(static_cast<std::size_t>(from - current_at_));
        ahead_.append(reinterpret_cast<const char*>(fresh.data()), fresh.size());
    }
    current_ = {};
}

std::optional<std::uint64_t> passed_bytes::hash_before(std::int64_t offset) {
    if (broken_ || offset < hash_.length()) return std::nullopt;
    const std::size_t kept = ahead_.size() - used_;
    hash_ahead(static_cast<std::size_t>(std::min<std::int64_t>(offset - hash_.length(),
                                                               static_cast<std::int64_t>(kept))));
    if (offset > hash_.length()) {
        // The rest from the read in the buffer.
        const std::int64_t end = current_at_ + static_cast<std::int64_t>(current_.size());
        if (current_.empty() || current_at_ > hash_.length() || offset > end) return std::nullopt;
        hash_.add(current_.subspan(static_cast<std::size_t>(hash_.length() - current_at_),
                                   static_cast<std::size_t>(offset - hash_.length())));
    }
    return hash_.value();
}

std::optional<prefix_hash> hash_of_start(const platform::stream& file, std::int64_t offset) {
    prefix_hash hash;
    std::array<std::byte, 65536> block;
    while (hash.length() < offset) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::int64_t>(offset - hash.length(), static_cast<std::int64_t>(block.size())));
        std::optional<std::size_t> got =
            platform::read_at(file, hash.length(), std::span(block).first(want));
        if (!got || *got == 0) return std::nullopt;
        hash.add({reinterpret_cast<const unsigned char*>(block.data()), *got});
    }
    return hash;
}

}  // namespace velkarn
