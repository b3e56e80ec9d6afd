// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded file the progress record of a run cut off names, where that file bears
// the record out: the parts of its set are no set that waits, though the run that made
// the file could not remove them all and no later run could finish that.
#pragma once
#include <optional>
#include <string_view>

#include "context/server_journal.hpp"

namespace velkarn {

// The decode note of the record in the current directory, whatever boot or export file
// it belongs to, when its decoded file stands whole; nothing otherwise.
std::optional<decode_note> decoded_set_left_behind();

// Whether the part of that name in the work directory work_dir (as kormul.cfg gives
// it) is one of the noted set's.
bool is_part_of(const decode_note& note, std::string_view work_dir, std::string_view part_name);

}  // namespace velkarn
