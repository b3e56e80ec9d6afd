// SPDX-License-Identifier: GPL-3.0-or-later
// The scratch names an earlier run may have left where a kill stopped it between the
// two steps of a replacement: cleared at a run's start in every directory the run
// writes, whether or not this run replaces a file there.
#pragma once
#include "relay/relay_settings.hpp"
#include "server/settings_faults.hpp"

namespace velkarn {

// The directories of the export file and of the relay's import file, the file area,
// and, where the server is enabled, the directory of its import file and the work
// directory. Each is listed once a run at most: the later clean-ups of the run find
// them done.
void clear_scratch_names(const relay_settings& settings, const server_configuration_judged& server);

}  // namespace velkarn
