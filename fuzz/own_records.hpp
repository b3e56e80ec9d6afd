// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox the record fuzz targets take up a record in: velkarn.cfg relaying to one
// address with the server on, kormul.cfg with the import file IMPORT.TXT and the work
// directory WORK, and an export file. The seeds are written by real runs in it.
#pragma once
#include <string_view>

#include "fuzz_support.hpp"

namespace velkarn::fuzzing {

inline constexpr std::string_view records_relay_config =
    "BOX\nEXPORT.TXT\nIMPORT.TXT\nFILES\\\nYES\n0\nDL1ABC@DB0XYZ\n";
inline constexpr std::string_view records_server_config =
    "0\n2000\n1000\nIMPORT.TXT\n-\nOWNBBS\nWORK\\\nSYSOP\n";

inline void make_records_mailbox(const scratch_dir& dir, std::string_view exported) {
    dir.write("velkarn.cfg", records_relay_config);
    dir.write("kormul.cfg", records_server_config);
    dir.make_dir("WORK");
    dir.make_dir("FILES");
    dir.write("EXPORT.TXT", exported);
}

// Whether everything in the mailbox directory is a file the run may make there: the
// configured files and directories, the run's own files, import files.
inline bool only_mailbox_files(const scratch_dir& dir) {
    for (const std::string& name : dir.list()) {
        if (name == "velkarn.cfg" || name == "kormul.cfg" || name == "WORK" || name == "FILES" ||
            name == "EXPORT.TXT" || name == "IMPORT.TXT" || name == "VELKARN.RUN" ||
            name == "VELKARN.HLD" || name.starts_with("IMPORT."))
            continue;
        return false;
    }
    return true;
}

}  // namespace velkarn::fuzzing
