// SPDX-License-Identifier: GPL-3.0-or-later
// Running a program to its end in a directory, as the mailbox starts it: its standard
// output and standard error caught apart, killed when it runs longer than a minute.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace velkarn::testing {

struct program_result {
    bool finished = false;  // false: killed after the time limit
    int status = -1;        // the exit status when it finished
    std::string out;        // standard output
    std::string err;        // standard error
};

program_result run_program(const std::string& executable, const std::filesystem::path& dir,
                           const std::vector<std::string>& arguments = {});

}  // namespace velkarn::testing
