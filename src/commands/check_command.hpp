// SPDX-License-Identifier: GPL-3.0-or-later
// "velkarn check": the two configuration files of a mailbox as the batch run reads
// them, line by line, whether the run log is on, and what would make a run fail or
// surprise the sysop.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "context/mailbox_kind.hpp"

namespace velkarn {

struct check_finding {
    bool fails = false;  // the run would not work; else a warning
    std::string text;
};

// Reads velkarn.cfg and kormul.cfg of the current directory with the batch run's
// readers, writes what each counted line set, whether velkarn.log is there to be
// appended to, and the findings to out, and changes nothing. The findings are also
// returned.
// kind is the mailbox the batch run is told of (velkarn --mailbox): what the run does
// beside it is shown too.
std::vector<check_finding> check_mailbox(std::ostream& out,
                                         mailbox_kind kind = mailbox_kind::fbb);

// check_mailbox with the verdict line; 0 when a run would work, 1 when it would not.
int run_check(std::ostream& out, mailbox_kind kind = mailbox_kind::fbb);

}  // namespace velkarn
