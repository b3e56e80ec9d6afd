// SPDX-License-Identifier: GPL-3.0-or-later
// What the batch run looks at before it touches the export file: a configuration under
// which it cannot work makes it end at once, the export file kept byte for byte, with
// one line on standard error and in the run log to say why.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "batch/run_log.hpp"
#include "relay/relay_settings.hpp"
#include "server/settings_faults.hpp"

namespace velkarn {

// When the export file and an import file are one file, whatever their spelling (hard
// links too), what to say of it; which_import names the import file ("the import file",
// "the server's import file"). The run would append to the file it reads, without end.
std::optional<std::string> one_file_as_export_and_import(std::string_view export_path,
                                                         std::string_view import_path,
                                                         std::string_view which_import);

// kormul.cfg judged where the server is enabled; nothing read otherwise.
server_configuration_judged judge_server_of(const relay_settings& settings);

// Why the run must not start under these settings and the server configuration as
// judge_server_of gave it, or nothing: the export file shared with an import file, or
// kormul.cfg holding what `velkarn check` calls an error (the first one is told).
std::optional<std::string> reason_not_to_start(const relay_settings& settings,
                                               const server_configuration_judged& server);

// The line on standard error and in the run log for a run that does not start.
void tell_run_not_started(run_log& log, std::string_view reason);

}  // namespace velkarn
