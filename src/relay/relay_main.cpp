// The relay's run over the export file.
#include "relay/relay_main.hpp"

#include <cstdio>

#include "context/server_context.hpp"
#include "platform/dos_path.hpp"
#include "relay/export_rest.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_configuration.hpp"
#include "relay/relay_writer.hpp"
#include "relay/run_log.hpp"

namespace velkarn {

int relay_main() {
    run_log log = open_run_log();
    relay_settings settings;
    if (!read_relay_configuration(relay_configuration_name, settings)) {
        log_run_end(log, run_end::no_configuration, settings);
        return 0;
    }
    if (settings.recipient_count == 0 && !settings.server_enabled) {
        std::printf("%s\n", nothing_to_do);
        log_run_end(log, run_end::nothing_to_do, settings);
        return 0;
    }
    add_server_address(settings);

    platform::stream export_file =
        platform::open_file(settings.export_path, platform::open_mode::read_text);
    if (!export_file) {
        log_run_end(log, run_end::no_export_file, settings);
        return 0;
    }

    server_context ctx;
    found_message found;
    auto passed_over = [&log](const passed_message& passed) { log_passed_over(log, passed); };
    while (find_next_message(export_file, found, passed_over)) {
        const int relayed = relay_message(export_file, found.block_file_name, settings, ctx);
        log_message(log, found, relayed, settings, ctx);
        if (relayed != relay_ok) {
            // Going on would meet the same message again; ending the run without the
            // message would lose it. The export file keeps it and all behind it.
            export_file.close();
            keep_export_from(settings.export_path, found.message_start);
            log_run_end(log, run_end::stopped, settings);
            return 0;
        }
    }
    export_file.close();
    platform::remove_file(settings.export_path);
    log_run_end(log, run_end::finished, settings);
    return 0;
}

}  // namespace velkarn
