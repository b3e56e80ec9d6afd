// SPDX-License-Identifier: GPL-3.0-or-later
// Reporting the run's own files that are not regular files.
#include "batch/own_file_report.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/dos_path.hpp"
#include "platform/own_file.hpp"

namespace velkarn {

// Reports names that should hold the run's own regular files but hold something else. The
// constructor registers told with this object's address and the destructor clears it, so the
// object and its run_log must stay in place in between. For a path not yet in reported_, told asks
// not_regular_kind what stands there and writes to standard error and the log.
std::string not_regular_kind(std::string_view path) {
    struct stat info;
    const std::string host = platform::detail::spelled_host_path(path);
    // lstat looks at the name itself, so a link to a regular file still counts as a link.
    if (host.empty() || ::lstat(host.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISDIR(info.st_mode)) return "a directory";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "a device";
}

own_file_report::own_file_report(run_log& log) : log_(log) {
    platform::set_own_file_notice(&own_file_report::told, this);
}

own_file_report::~own_file_report() {
    platform::set_own_file_notice(nullptr, nullptr);
}

void own_file_report::told(std::string_view path, void* self) {
    own_file_report& report = *static_cast<own_file_report*>(self);
    if (std::find(report.reported_.begin(), report.reported_.end(), path) !=
        report.reported_.end())
        return;
    report.reported_.emplace_back(path);
    std::string kind = not_regular_kind(path);
    // The name is looked at anew here and may by now be gone or regular, which gives an empty
    // kind.
    if (kind.empty()) kind = "not a regular file";
    const std::string words = std::string(path) + " is " + kind +
                              ", not a file of velkarn's own: left as it is and not used";
    std::fprintf(stderr, "velkarn: %s\n", words.c_str());
    log_note(report.log_, words);
}

}  // namespace velkarn
