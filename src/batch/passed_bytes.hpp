// SPDX-License-Identifier: GPL-3.0-or-later
// What the batch run knows of the export file's bytes before the message in flight: a
// hash of them, kept as the scanner's reads bring them in (no read of its own), so that
// the progress record can tell an export file changed under it.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "batch/prefix_hash.hpp"
#include "platform/stream.hpp"

namespace velkarn {

class passed_bytes final : public platform::read_watch {
  public:
    // The hash covers the file's first hash.length() bytes; the reads go on from there.
    void start_from(const prefix_hash& hash);

    void bytes_read(std::int64_t offset, std::span<const unsigned char> bytes) override;
    void leaving() override;

    // The hash of the bytes before the offset, which no later call asks behind; none
    // when this run did not see them all (the record is then not to be trusted).
    std::optional<std::uint64_t> hash_before(std::int64_t offset);

  private:
    void hash_ahead(std::size_t n);
    std::int64_t frontier() const {
        return hash_.length() + static_cast<std::int64_t>(ahead_.size() - used_);
    }

    prefix_hash hash_;
    // From used_ on: bytes from hash_.length() on, not hashed, copied from reads that
    // left the stream's buffer.
    std::string ahead_;
    std::size_t used_ = 0;
    // The read that stands in the stream's buffer now, where it began.
    std::span<const unsigned char> current_;
    std::int64_t current_at_ = 0;
    bool broken_ = false;
};

// The hash of the file's first bytes up to offset, read for it (once, as a run takes up
// a record); none when the file has fewer or cannot be read.
std::optional<prefix_hash> hash_of_start(const platform::stream& file, std::int64_t offset);

}  // namespace velkarn
