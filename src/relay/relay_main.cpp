// The relay's run over the export file.
#include "relay/relay_main.hpp"

#include <cstdio>

#include "context/server_context.hpp"
#include "platform/dos_path.hpp"
#include "relay/export_rest.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_configuration.hpp"
#include "relay/relay_writer.hpp"
#include "relay/run_progress.hpp"

namespace velkarn {

int relay_main() {
    relay_settings settings;
    if (!read_relay_configuration(relay_configuration_name, settings)) return 0;
    if (settings.recipient_count == 0 && !settings.server_enabled) {
        std::printf("%s\n", nothing_to_do);
        return 0;
    }
    add_server_address(settings);

    platform::stream export_file =
        platform::open_file(settings.export_path, platform::open_mode::read_text);
    if (!export_file) {
        // A run cut off after the export file went leaves its record behind; it is of no
        // use to any export file to come.
        platform::remove_file(progress_record_name);
        return 0;
    }

    server_context ctx;
    run_progress progress;
    progress.take_up(export_file, settings, ctx);
    ctx.journal = &progress;
    found_message found;
    while (find_next_message(export_file, found)) {
        progress.message_found(found.message_start, ctx);
        if (relay_message(export_file, found.block_file_name, settings, ctx, &progress) !=
            relay_ok) {
            // Going on would meet the same message again; ending the run without the
            // message would lose it. The export file keeps it and all behind it.
            export_file.close();
            keep_export_from(settings.export_path, found.message_start);
            progress.finish();
            return 0;
        }
        progress.message_done(export_file.tell(), ctx);
    }
    export_file.close();
    platform::remove_file(settings.export_path);
    progress.finish();
    return 0;
}

}  // namespace velkarn
