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
    broken_ = false;
}

void passed_bytes::hash_ahead(std::size_t n) {
    hash_.add({reinterpret_cast<const unsigned char*>(ahead_.data()) + used_, n});
    used_ += n;
    // Moved down once half is used: each byte is moved about once.
    if (used_ > ahead_.size() / 2) {
        ahead_.erase(0, used_);
        used_ = 0;
    }
}

void passed_bytes::bytes_read(std::int64_t offset, std::span<const unsigned char> bytes) {
    if (broken_) return;
    const std::int64_t frontier = hash_.length() + static_cast<std::int64_t>(ahead_.size() - used_);
    if (offset > frontier) {
        broken_ = true;  // bytes never read lie between
        return;
    }
    const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    if (end <= frontier) return;  // read again after a seek back
    const auto fresh = bytes.subspan(static_cast<std::size_t>(frontier - offset));
    ahead_.append(reinterpret_cast<const char*>(fresh.data()), fresh.size());
    const std::int64_t settled = offset - kept_behind;
    if (settled > hash_.length()) hash_ahead(static_cast<std::size_t>(settled - hash_.length()));
}

std::optional<std::uint64_t> passed_bytes::hash_before(std::int64_t offset) {
    if (broken_ || offset < hash_.length()) return std::nullopt;
    const std::int64_t frontier = hash_.length() + static_cast<std::int64_t>(ahead_.size() - used_);
    if (offset > frontier) return std::nullopt;
    hash_ahead(static_cast<std::size_t>(offset - hash_.length()));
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
