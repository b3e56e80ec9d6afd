// SPDX-License-Identifier: GPL-3.0-or-later
// Clearing the scratch names at a run's start.
#include "batch/scratch_sweep.hpp"

#include "platform/scratch_names.hpp"
#include "server/path_parts.hpp"

namespace velkarn {

void clear_scratch_names(const relay_settings& settings, const server_configuration_judged& server) {
    platform::remove_scratch_files(directory_part(settings.export_path));
    if (settings.recipient_count > 0)
        platform::remove_scratch_files(directory_part(settings.import_path));
    if (!settings.server_enabled) return;
    platform::remove_scratch_files(settings.base_dir);
    if (!server.read) return;
    platform::remove_scratch_files(directory_part(server.ctx.output_path));
    // Parts are made in the work directory as it is written (a prefix ending in its
    // separator).
    platform::remove_scratch_files(server.ctx.work_dir);
}

}  // namespace velkarn
