// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the run outcome from a stored part's header, and taking replies back out.
#include "context/run_outcome.hpp"

#include "coding/part_format.hpp"

namespace velkarn {

void note_part_line(run_outcome& outcome, std::string_view line) {
    const bool header_before = outcome.part.header_read != header_state::none;
    read_part_line(outcome.part, line);
    if (header_before || !names_its_part(outcome.part)) return;
    const coding::header_fields& fields = outcome.part.header;
    outcome.part_number = fields.part_number;
    outcome.part_count = fields.part_count;
    outcome.part_of = fields.file_name.view();
}

void forget_replies(run_outcome& outcome) {
    outcome.replies_taken_back = true;
    outcome.error_report_sent = false;
    outcome.missing_lines = 0;
    outcome.parts_mailed = 0;
    outcome.correction_file.clear();
    outcome.error_reply_sent = false;
}

}  // namespace velkarn
