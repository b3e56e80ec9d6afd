// SPDX-License-Identifier: GPL-3.0-or-later
// Uploaded parts that the batch run keeps where they arrived, in its export file, instead
// of storing them as they come: a set completed within the batch is decoded from there,
// and what is still held when the batch ends is stored then. To the file server a held
// part is a stored one; it reaches held parts only through stored_parts.hpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/stream.hpp"

namespace velkarn {

struct part_holder {
    virtual ~part_holder() = default;
    // The request, from its offset `from` on and `bytes` long, is the part to be stored
    // under path in the work directory dir: true when it is held instead, and nothing is
    // to be written.
    virtual bool hold(std::string_view dir, std::string_view path, std::int64_t from,
                      std::size_t bytes) = 0;
    // The part held under path, open for reading as the stored file would be; an
    // unopened stream when none is held there.
    virtual platform::stream open(std::string_view path) = 0;
    // 0 when no part is held under path; otherwise a number of that hold, never the
    // number of another.
    virtual std::uint64_t held(std::string_view path) const = 0;
    // The file under path was removed or written anew: a part held there is no more.
    virtual void released(std::string_view path) = 0;
};

}  // namespace velkarn
