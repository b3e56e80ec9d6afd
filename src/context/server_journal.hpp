// SPDX-License-Identifier: GPL-3.0-or-later
// What a file-server run tells the batch run about the steps it must never take twice,
// so that a run killed half-way can be finished by the next one, each step once.
#pragma once
#include <cstdint>

#include "platform/fixed_text.hpp"
#include "platform/file_identity.hpp"

namespace velkarn {

struct server_context;

// A decoded file about to get its name, and the parts that go once it has it.
struct decode_note {
    fixed_text<160> decoded_path;
    platform::file_identity identity;  // of the nameless file that gets the name
    std::int16_t code = 0;             // the run's result once the file has its name
    fixed_text<12> stored_name;        // the name of the part headers
    std::int32_t file_size = 0;
    fixed_text<160> first_part_path;   // NAME.P01 or NAME.7PL in the work directory
    fixed_text<160> part_stem;         // NAME in the work directory, for NAME.P02 on
    std::int32_t part_total = 0;
    // Whether a part of the set stands in the work directory, not only held in the export
    // file: its removal can then be cut short. Not kept in the record.
    bool parts_on_disk = true;
};

struct server_journal {
    virtual ~server_journal() = default;
    // The run's import file is open (output_path, output_start) and output_sequence is
    // the first numbered import file free; the run's first reply is about to be written.
    virtual void replies_begin(const server_context& ctx) = 0;
    // The server's import file was opened: it may stay open, and empty, until the batch
    // run ends, which removes it then if it is still empty.
    virtual void import_file_held(const server_context& ctx) = 0;
    // output_file is about to move on to the numbered import file of this sequence
    // number, which holds size_before bytes (-1: there is none yet, the move makes it).
    virtual void import_rolling_over(std::int32_t sequence, std::int64_t size_before) = 0;
    // The decoded file is whole and is about to get its name.
    virtual void naming_decoded_file(const decode_note& note) = 0;
};

}  // namespace velkarn
