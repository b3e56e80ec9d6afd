// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the relayed copies of one message: one private message per address, appended
// to the import file, and the server's copy handed to the file server at once.
#pragma once
#include <cstdint>
#include <string_view>

#include "context/server_context.hpp"
#include "platform/io_failure.hpp"
#include "platform/stream.hpp"
#include "relay/copy_journal.hpp"
#include "relay/relay_settings.hpp"

namespace velkarn {

// What the server's texts call its copy of a message (the copy itself has no name; a
// run of an earlier version may have left a file of this name behind).
inline constexpr std::string_view server_request_name = "VELKARN.$$$";

// What a run keeps open across its messages: the relay's import file, opened (and its
// end checked) for the run's first copy and kept until the run ends, a copy cannot be
// written, or the server may have appended to or cut it.
struct relay_output {
    platform::stream import_file;
    platform::file_identity import_identity;  // import_file's, as it was opened
    // Where the server's copies' uploaded parts may be held; none: they are stored.
    server_copy_watch* held = nullptr;
    // Set when relay_message returns relay_output_failed: which file, and why.
    platform::io_failure failure;
};

inline constexpr int relay_ok = 0;
inline constexpr int relay_output_failed = 1;

// The sender of a message's first line (upper case): its sixth word, or with fewer
// words its fourth, or with fewer than four none.
fixed_text<79> sender_of(std::string_view first_line);

// export_file stands at the message's first line. Writes "SP address < sender $ID" (the
// ID of copy_id.hpp, made from the message's own ID and the address), the block file name, the message from its third line up to its "/ex" or "/EX" line, and
// "/EX" for every address of the table (empty addresses are passed over), then runs
// the file server on its copy. Returns relay_output_failed as soon as an output file
// cannot be opened or written, or when the server cannot open its own import file;
// the export file then stands anywhere in the message. With a progress record, the
// copies it holds as made are passed over and every copy made is entered in it. With
// an output record, the import file it holds open is used and left open for the next
// message; without, it is opened for this message alone.
int relay_message(platform::stream& export_file, std::string_view block_file_name,
                  const relay_settings& settings, server_context& ctx,
                  copy_journal* progress = nullptr, relay_output* output = nullptr);

}  // namespace velkarn
