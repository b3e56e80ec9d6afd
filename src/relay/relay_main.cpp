// The relay's run over the export file.
#include "relay/relay_main.hpp"

#include <cstdio>

#include "context/server_context.hpp"
#include "platform/dos_path.hpp"
#include "platform/flush.hpp"
#include "relay/export_rest.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_configuration.hpp"
#include "relay/relay_writer.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

// Everything the run wrote reaches the disk before the export file that held it goes or
// is cut: the relay's import file, the server's import files and stored parts, the
// decoded files (flushed one by one already) and the directories of them all.
bool flush_what_the_run_wrote(const relay_settings& settings, const server_context& ctx) {
    // Directories too: a file may not exist (numbered import files only, say).
    const std::string_view written[] = {"",
                                        directory_part(settings.export_path),
                                        settings.import_path,
                                        directory_part(settings.import_path),
                                        settings.base_dir,
                                        ctx.output_path,
                                        directory_part(ctx.output_path),
                                        ctx.work_dir};
    return platform::flush_file_systems(written);
}

}  // namespace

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
    if (!export_file) return 0;

    server_context ctx;
    found_message found;
    while (find_next_message(export_file, found)) {
        if (relay_message(export_file, found.block_file_name, settings, ctx) != relay_ok) {
            // Going on would meet the same message again; ending the run without the
            // message would lose it. The export file keeps it and all behind it.
            export_file.close();
            if (flush_what_the_run_wrote(settings, ctx))
                keep_export_from(settings.export_path, found.message_start);
            return 0;
        }
    }
    export_file.close();
    // Should the flush fail, the export file stays: its messages are relayed again
    // rather than lost.
    if (flush_what_the_run_wrote(settings, ctx)) platform::remove_file(settings.export_path);
    return 0;
}

}  // namespace velkarn
