// SPDX-License-Identifier: GPL-3.0-or-later
// velkarn: run between the mailbox's export and import without arguments; with
// arguments, the sysop's commands (velkarn --help).
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/command_line.hpp"
#include "batch/batch_run.hpp"

int main(int argc, char** argv) {
    if (argc <= 1) return velkarn::batch_run();
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // The batch run beside a mailbox of another kind: velkarn --mailbox linbpq.
    if (arguments.size() == 2 && arguments[0] == velkarn::mailbox_option) {
        const std::optional<velkarn::mailbox_kind> kind = velkarn::mailbox_kind_named(arguments[1]);
        if (!kind) {
            std::cerr << "velkarn: --mailbox takes fbb or linbpq, not " << arguments[1] << "\n";
            return 2;
        }
        velkarn::batch_options options;
        options.mailbox = *kind;
        return velkarn::batch_run(options);
    }
    return velkarn::run_command_line(arguments, std::cout, std::cerr);
}
