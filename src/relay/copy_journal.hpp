// SPDX-License-Identifier: GPL-3.0-or-later
// What the relay writer tells the batch run of the copies it makes and of the server's
// copy, so that a killed run is finished without a copy made twice, and uploaded parts
// can stay where the server's copy came from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/stream.hpp"

namespace velkarn {

// The copies of the message in flight: which are made already, and each step of them.
struct copy_journal {
    virtual ~copy_journal() = default;
    // How many entries of the address table a run cut off made copies for already, and
    // whether it began the server's run (then every copy is made).
    virtual std::uint32_t copies_done() const = 0;
    virtual bool server_begun() const = 0;
    // Before a copy is appended to the relay's import file, and after it was. With
    // last_step the message is done next (no server run follows).
    virtual void before_copy(const platform::stream& import_file) = 0;
    virtual void copy_done(std::uint32_t index, const platform::stream& import_file,
                           bool last_step = false) = 0;
};

// Where the server's copy of a message comes from: the lines the relay writes first,
// and the run of the export file it copies behind them.
struct copy_origin {
    std::int64_t message_start = 0;
    std::string head;
    std::int64_t body_at = 0;      // where the body stands in the export file
    std::int64_t body_length = 0;  // its bytes there
    std::size_t body_copied = 0;   // its bytes in the copy (CR LF is copied as one)
};

// Told while the server runs on a copy of this origin.
struct server_copy_watch {
    virtual ~server_copy_watch() = default;
    virtual void serving(const copy_origin& origin) = 0;
    virtual void served() = 0;
};

}  // namespace velkarn
