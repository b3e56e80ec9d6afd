// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run over the export file.
#include "batch/batch_run.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "batch/export_claim.hpp"
#include "batch/export_rest.hpp"
#include "batch/held_parts.hpp"
#include "batch/import_handover.hpp"
#include "batch/own_file_report.hpp"
#include "batch/run_log.hpp"
#include "batch/run_progress.hpp"
#include "batch/run_start_checks.hpp"
#include "batch/scratch_sweep.hpp"
#include "context/import_append.hpp"
#include "context/import_staging.hpp"
#include "context/server_context.hpp"
#include "platform/dos_path.hpp"
#include "platform/flush.hpp"
#include "platform/io_failure.hpp"
#include "platform/lock_file.hpp"
#include "relay/export_scanner.hpp"
#include "relay/relay_configuration.hpp"
#include "relay/relay_writer.hpp"
#include "server/path_parts.hpp"
#include "server/server_settings.hpp"

namespace velkarn {
namespace {

// Everything the run wrote reaches the disk before the export file that held it goes or
// is cut: the relay's import file, the server's import files and stored parts, the
// decoded files (flushed one by one already) and the directories of them all.
bool flush_what_the_run_wrote(const relay_settings& settings, const server_context& ctx,
                              std::string_view claimed_path) {
    // Directories too: a file may not exist (numbered import files only, say).
    const std::string_view written[] = {"",
                                        directory_part(settings.export_path),
                                        directory_part(claimed_path),
                                        settings.import_path,
                                        directory_part(settings.import_path),
                                        settings.base_dir,
                                        ctx.output_path,
                                        directory_part(ctx.output_path),
                                        ctx.work_dir};
    return platform::flush_file_systems(written);
}

// The directory the export file is looked for in; the current one for a bare name.
std::string export_directory(const relay_settings& settings) {
    const std::string_view directory = directory_part(settings.export_path);
    return directory.empty() ? std::string(".") : std::string(directory);
}

// Beside LinBPQ the run writes staging files in place of the import files; the import
// files they are handed over as, the server's empty when it has none of its own.
struct import_handovers {
    std::string relay_import;
    std::string server_import;
};

// Why the staging files cannot be named: a path too long for the configuration's fields.
std::optional<std::string> reason_staging_cannot_be_named(const import_handovers& imports) {
    for (const std::string& path : {imports.relay_import, imports.server_import})
        if (!path.empty() && staging_path_of(path).size() > path_text::capacity)
            return "the staging file of the import file \"" + path +
                   "\" would have a name too long for it";
    return std::nullopt;
}

// Hands the staging files to the mailbox; one the mailbox has not made room for yet stays,
// and the next run appends to it and tries again.
void hand_over_imports(run_log& log, const import_handovers& imports) {
    for (const std::string& import : {imports.relay_import, imports.server_import}) {
        if (import.empty()) continue;
        const std::string staging = staging_path_of(import);
        const handover done = hand_over_staged(staging, import);
        switch (done.result) {
            case handover_result::nothing_staged: break;
            case handover_result::handed_over:
                if (done.error != 0)
                    report_run_failure(log, platform::failure_words(platform::failure_of(
                                                "flush the directory of", import, done.error)));
                break;
            case handover_result::import_present:
                log_note(log, "the import file " + platform::host_path(import) +
                                  " is still there: " + platform::host_path(staging) +
                                  " waits, and the next run hands it over");
                break;
            case handover_result::not_whole:
                log_note(log, platform::host_path(staging) +
                                  " ends inside a message: the next run closes it and hands it over");
                break;
            case handover_result::failed:
                report_run_failure(log, platform::failure_words(platform::failure_of(
                                            "hand over the staging file", staging, done.error)) +
                                            "; it waits for the next run");
                break;
        }
    }
}

}  // namespace

int batch_run(const batch_options& options) {
    run_log log = open_run_log();
    own_file_report own_files(log);
    relay_settings settings;
    int config_error = 0;
    if (!read_relay_configuration(relay_configuration_name, settings, nullptr, &config_error)) {
        report_run_failure(log,
                           platform::failure_words(platform::failure_of(
                               "read the configuration", relay_configuration_name, config_error)) +
                               "; the run ends at once");
        return 0;
    }
    // A run with nothing to do logs nothing: a job run every minute adds no line.
    if (settings.recipient_count == 0 && !settings.server_enabled) {
        std::printf("%s\n", nothing_to_do);
        return 0;
    }
    add_server_address(settings);

    // A configuration the run cannot work under leaves the export file as it is.
    server_configuration_judged server_config = judge_server_of(settings);
    if (std::optional<std::string> reason = reason_not_to_start(settings, server_config)) {
        tell_run_not_started(log, *reason);
        return 0;
    }
    clear_scratch_names(settings, server_config);

    // Beside LinBPQ the run appends to staging files of its own, never to the import
    // files, which LinBPQ reads and deletes without a lock.
    const bool staged = options.mailbox == mailbox_kind::linbpq;
    import_handovers handovers;
    if (staged) {
        handovers.relay_import = settings.import_path.view();
        if (settings.server_enabled) {
            // As the start checks read kormul.cfg: no second reading of it.
            const std::string server_import(server_config.ctx.output_path.view());
            if (server_import != handovers.relay_import) handovers.server_import = server_import;
        }
        if (std::optional<std::string> reason = reason_staging_cannot_be_named(handovers)) {
            tell_run_not_started(log, *reason);
            return 0;
        }
        if (!settings.import_path.empty())
            settings.import_path = staging_path_of(settings.import_path.view());
    }

    // The run reads a file of its own: the export file moved away under the mailbox's
    // lock, so that what the mailbox appends from then on goes to a new export file.
    const export_claim claim = claim_export(settings.export_path, options.mailbox, options.timing);
    switch (claim.result) {
        case claim_result::claimed: break;
        case claim_result::no_export: {
            // No export file in a directory that is there: the mailbox exported nothing,
            // and the run is idle. A directory that is not there is a fault to tell of.
            if (!platform::is_directory(export_directory(settings)))
                report_run_failure(log, platform::failure_words(platform::failure_of(
                                            "read the export file", settings.export_path, ENOENT)) +
                                            "; the run ends at once");
            // A run cut off after the export file went leaves its record behind; it is of
            // no use to any export file to come.
            platform::remove_file(progress_record_name);
            held_parts::discard_log();
            // What an earlier run left staged goes to the mailbox now.
            if (staged) hand_over_imports(log, handovers);
            return 0;
        }
        case claim_result::locked:
            log.claim_detail = claim.lock_path;
            log_run_end(log, run_end::export_locked);
            return 0;
        case claim_result::in_use:
            log.claim_detail = claim.claimed_path;
            log_run_end(log, run_end::export_in_use);
            return 0;
        case claim_result::failed:
            report_run_failure(log, platform::failure_words(claim.failed_step, claim.failed_path,
                                                            claim.error) +
                                        "; the run ends at once");
            return 0;
    }
    const std::string& claimed_path = claim.claimed_path;
    platform::stream export_file = platform::open_file(claimed_path, platform::open_mode::read_text);
    if (!export_file) {
        report_run_failure(log, platform::failure_words("read the claimed export file",
                                                        claimed_path, export_file.last_error()) +
                                    "; its messages wait for the next run");
        return 0;
    }
    // A freshly claimed file's last message without its end line waits for the next run,
    // which finishes this file first and then takes it as it is.
    const std::int64_t waits_from =
        claim.left_over ? -1 : whole_messages_end(export_file, claimed_path);
    const bool last_waits = waits_from >= 0 && waits_from < export_file.size();

    // The scratch file in which earlier versions held the server's copy of a message,
    // should such a run have been cut off while it was served; the copy now has no name.
    if (settings.server_slot) platform::remove_file_as_spelled(server_request_name);

    server_context ctx;
    ctx.check_stored_lines = static_cast<bool>(log.file);
    hand_over_settings(server_config, ctx);
    ctx.lock_imports = options.mailbox == mailbox_kind::fbb;
    ctx.stage_imports = staged;
    // The import file's lock a killed run left would hold FBB's import back for minutes,
    // were this run to write nothing. So would the server's, named in kormul.cfg (as the
    // start checks read it).
    if (ctx.lock_imports) {
        platform::clear_stale_lock(import_lock_name(ctx, settings.import_path));
        const auto& server_import = server_config.ctx.output_path;
        if (settings.server_enabled && !server_import.empty() &&
            server_import.view() != settings.import_path.view())
            platform::clear_stale_lock(
                platform::mailbox_lock_name(platform::host_path(server_import)));
    }
    ctx.import_lock_wait_ms = static_cast<std::int32_t>(options.timing.lock_wait.count());
    run_progress progress;
    // Uploaded parts wait in the export file while the batch runs: a set it completes is
    // never written to the work directory part by part. The record keeps count of them.
    held_parts held(export_file);
    progress.take_up(export_file, settings, ctx, held);
    ctx.journal = &progress;
    held.set_watch(&progress);
    held.take_up(progress.taken_up_in_same_file(), progress.message_start());
    ctx.held_parts = &held;
    relay_output output;
    output.held = &held;
    found_message found;
    auto passed_over = [&log](const passed_message& passed) { log_passed_over(log, passed); };
    // What the run holds goes before its flush, whether it ends or stops early: the
    // parts still held are stored while the export file is open. false when one of them
    // could not be, and the export file then has to stay as it is.
    auto let_go = [&] {
        const bool stored = held.store_all();
        platform::stop_keeping_listings();
        export_file.close();
        output.import_file.close();
        progress.release_server_import(ctx);
        release_import_locks(ctx);
        return stored;
    };
    while (find_next_message(export_file, found, passed_over)) {
        if (last_waits && found.message_start >= waits_from) break;
        progress.message_found(found.message_start, ctx);
        const int relayed =
            relay_message(export_file, found.block_file_name, settings, ctx, &progress, &output);
        log_message(log, found, relayed, settings, ctx, output.failure);
        if (relayed != relay_ok) {
            // Going on would meet the same message again; ending the run without the
            // message would lose it. The claimed file keeps it and all behind it, and
            // the next run finishes it before it claims a new export file.
            // Copies of the message already made are not made again by the next run:
            // the record goes on in the shortened file. Without any, it goes.
            // With a part that could not be stored, the run ends as if killed here.
            if (let_go() && flush_what_the_run_wrote(settings, ctx, claimed_path)) {
                const bool in_flight = progress.message_begun();
                // Once the export file is shortened the log is of no use: the record
                // that goes on in the new file knows of no part held.
                if (keep_export_from(claimed_path, found.message_start,
                                     in_flight ? &progress : nullptr)) {
                    if (!in_flight) progress.finish();
                    held.let_go_of_log();
                }
            }
            log_run_end(log, run_end::stopped);
            return 0;
        }
        progress.message_done(export_file.tell(), ctx);
    }
    // Should the flush fail, the claimed file stays: its messages are relayed again
    // rather than lost. A part that could not be stored is stored by the next run. A
    // last message that waits keeps the file and the record, which stands before it.
    if (let_go() && flush_what_the_run_wrote(settings, ctx, claimed_path) && !last_waits) {
        const int removal = platform::remove_file_with_reason(claimed_path);
        if (removal != 0) {
            // The record stays, holding every message done: the next run finds the
            // claimed file done and tries its removal again, relaying nothing twice.
            report_run_failure(log, platform::failure_words(platform::failure_of(
                                        "remove the claimed export file", claimed_path, removal)));
        } else {
            progress.finish();
            held.let_go_of_log();
            // Only now, with no record left that refers to them, do the staging files go
            // to the mailbox: a kill before the rename leaves them to the next run.
            if (staged) hand_over_imports(log, handovers);
        }
    }
    log.last_message_waits = last_waits;
    log_run_end(log, run_end::finished);
    return 0;
}

}  // namespace velkarn
