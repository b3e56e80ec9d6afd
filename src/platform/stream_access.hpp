// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the platform layer only: what the makers of nameless and anonymous files need
// of a stream (its descriptor, and a stream made around a descriptor they opened).
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/stream.hpp"

namespace velkarn::platform::detail {

struct stream_access {
    static int descriptor(const stream& s) { return s.fd_; }

    // A stream for writing (reading == false) or reading over a descriptor from its
    // first byte.
    static stream adopt(int fd, bool reading, bool text, std::int64_t position = 0) {
        stream s;
        s.adopt(fd, reading, text, position);
        return s;
    }

    // An unopened stream that tells of the error.
    static stream unopened(int error) { return stream::unopened(error); }

    // A stream for writing that holds the file in its buffer, up to limit bytes.
    static stream in_memory(bool text, std::size_t limit) {
        stream s;
        s.text_ = text;
        s.memory_limit_ = limit;
        s.buffer_.make(std::min(limit, default_buffer_size));
        s.set_put_room();
        return s;
    }

    // A stream for reading that holds size bytes, written by fill(bytes) into its
    // buffer; a fill that returns false gives an unopened stream.
    template <class Fill>
    static stream read_from_memory(bool text, std::size_t size, Fill&& fill) {
        stream s;
        s.text_ = text;
        s.memory_limit_ = std::max<std::size_t>(size, 1);
        s.buffer_.make(s.memory_limit_);
        if (!fill(s.buffer_.data())) return {};
        s.end_ = size;
        s.rewind_for_reading();
        return s;
    }

    // Marks the stream as a file without its own name yet; scratch_path is the name it
    // stands under meanwhile, or empty when it has none at all.
    static void make_nameless(stream& s, std::string scratch_path) {
        s.nameless_ = true;
        s.scratch_path_ = std::move(scratch_path);
    }
    static bool is_nameless(const stream& s) { return s.nameless_; }
    static const std::string& scratch_path(const stream& s) { return s.scratch_path_; }

    // The file has its name: closing the stream keeps it.
    static void named(stream& s) {
        s.nameless_ = false;
        s.scratch_path_.clear();
    }
};

// A descriptor of an anonymous file open for reading and writing, for a stream held in
// memory that outgrew its limit; -1 when none can be made.
int open_anonymous_descriptor();

}  // namespace velkarn::platform::detail
