// velkarn: run between the mailbox's export and import without arguments; with
// arguments, the sysop's commands (velkarn --help).
#include <iostream>
#include <string_view>
#include <vector>

#include "commands/command_line.hpp"
#include "batch/batch_run.hpp"

int main(int argc, char** argv) {
    if (argc <= 1) return velkarn::batch_run();
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return velkarn::run_command_line(arguments, std::cout, std::cerr);
}
