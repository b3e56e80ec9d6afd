// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: relays the 7PLUS messages of the mailbox's export file and runs
// the file server on the copies addressed to it.
#pragma once

#include "batch/export_claim.hpp"
#include "context/mailbox_kind.hpp"

namespace velkarn {

inline constexpr const char* nothing_to_do = "Nothing useful to do";

// What the batch run's command line chooses: the mailbox beside it, and (for tests) how
// long it waits for the mailbox's locks and writers.
struct batch_options {
    mailbox_kind mailbox = mailbox_kind::fbb;
    claim_timing timing;
};

// Reads "velkarn.cfg" from the current directory, claims the export file (or takes up
// the claimed file an earlier run left, which is finished first) and relays every
// message of it; the claimed file is deleted at the end. When an output file cannot be
// opened, the run ends and the claimed file keeps the messages from the failed one on.
// A last message without its end line waits for the next run. Always 0.
int batch_run(const batch_options& options = {});

}  // namespace velkarn
