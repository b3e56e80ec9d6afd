// SPDX-License-Identifier: GPL-3.0-or-later
// "velkarn clean": the sets that have waited in the work directory for longer than a
// number of days removed, with the correction files and error reports that go with them.
#pragma once
#include <cstdint>
#include <ostream>
#include <string_view>

namespace velkarn {

struct clean_request {
    std::int64_t now = 0;         // seconds since 1970
    std::int64_t older_than = 0;  // days
    bool dry_run = false;         // list what would go, remove nothing
};

// Removes every set under work_dir (as status reads it) whose newest part was changed
// more than older_than days (of 86400 seconds) before now, with the second copies of its
// parts and a NAME.COR or NAME.ERR of its name; nothing else is touched. Lists each set
// as status shows it, then each file removed. 0 when every file that should go went
// (also when none was old enough); 1 when the directory cannot be read or a file could
// not be removed, which is named on err.
int clean_waiting_sets(std::string_view work_dir, const clean_request& request, std::ostream& out,
                       std::ostream& err);

// The work directory from kormul.cfg in the current directory, cleaned as above; 1 when
// there is no kormul.cfg.
int run_clean(const clean_request& request, std::ostream& out, std::ostream& err);

}  // namespace velkarn
