// SPDX-License-Identifier: GPL-3.0-or-later
// The run's hold on the server configuration.
#include "server/settings_file.hpp"

#include "server/server_settings.hpp"

namespace velkarn {

platform::stream* server_configuration(server_context& ctx) {
    // Looked at once a server run: the file does not change under one request.
    if (ctx.settings_checked && ctx.settings_file && ctx.settings_file.seek(0))
        return &ctx.settings_file;
    ctx.settings_checked = true;
    const std::optional<platform::file_status> now = platform::status_of(server_configuration_name);
    if (!now) {
        ctx.settings_file.close();
        return nullptr;
    }
    if (!ctx.settings_file || ctx.settings_status != *now || !ctx.settings_file.seek(0)) {
        ctx.settings_file =
            platform::open_file(server_configuration_name, platform::open_mode::read_text);
        ctx.settings_status = *now;
        if (!ctx.settings_file) return nullptr;
    }
    return &ctx.settings_file;
}

}  // namespace velkarn
