// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run's report of its own files (the progress record, the log of held parts,
// scratch names) found to be something other than a regular file: a line on standard
// error and in the run log for each, once a run. The run leaves such a thing alone.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "batch/run_log.hpp"

namespace velkarn {

class own_file_report {
  public:
    // Reports from now on, until this is gone.
    explicit own_file_report(run_log& log);
    ~own_file_report();
    own_file_report(const own_file_report&) = delete;
    own_file_report& operator=(const own_file_report&) = delete;

  private:
    static void told(std::string_view path, void* self);
    run_log& log_;
    std::vector<std::string> reported_;
};

// What stands under the name, as a report says it ("a symbolic link"), or empty when it
// is a regular file or nothing.
std::string not_regular_kind(std::string_view path);

}  // namespace velkarn
