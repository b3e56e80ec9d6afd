// SPDX-License-Identifier: GPL-3.0-or-later
// The checks before a batch run starts.
#include "batch/run_start_checks.hpp"

#include <cstdio>

#include "platform/file_identity.hpp"
#include "platform/local_time.hpp"

namespace velkarn {
namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

constexpr std::string_view kept = "the run does not start and the export file stays as it is";

}  // namespace

std::optional<std::string> one_file_as_export_and_import(std::string_view export_path,
                                                         std::string_view import_path,
                                                         std::string_view which_import) {
    // An empty path counts as no file, so a path left unset never stops the run here.
    if (export_path.empty() || import_path.empty()) return std::nullopt;
    if (!platform::same_file_or_spelling(export_path, import_path)) return std::nullopt;
    return "the export file " + quoted(export_path) + " and " + std::string(which_import) + " " +
           quoted(import_path) +
           " are one file: every copy would be appended to the file being read";
}

server_configuration_judged judge_server_of(const relay_settings& settings) {
    if (!settings.server_enabled) return {};
    return judge_server_configuration(settings.base_dir);
}

// The order matters: the relay's import file is compared first, as that needs nothing from
// kormul.cfg, and the first reason found is the one returned.
std::optional<std::string> reason_not_to_start(const relay_settings& settings,
                                               const server_configuration_judged& judged) {
    // Without recipients the relay's import path is not compared, even if it equals the export
    // path.
    if (settings.recipient_count > 0)
        if (auto shared = one_file_as_export_and_import(settings.export_path,
                                                        settings.import_path, "the import file"))
            return shared;
    // With nothing read, neither the faults nor output_path are consulted.
    if (!judged.read) return std::nullopt;
    if (!judged.faults.empty()) {
        std::string reason = "kormul.cfg would not work: " + judged.faults.front();
        // With three faults the first is quoted and "(and 2 more: ...)" follows; a single fault
        // gets no suffix.
        if (judged.faults.size() > 1)
            reason += " (and " + std::to_string(judged.faults.size() - 1) +
                      " more: velkarn check tells them all)";
        return reason;
    }
    // Reached only when the faults are empty, so a faulty configuration is reported as such before
    // its output path is compared.
    return one_file_as_export_and_import(settings.export_path, judged.ctx.output_path,
                                         "the server's import file (kormul.cfg)");
}

void tell_run_not_started(run_log& log, std::string_view reason) {
    const std::string words = std::string(reason) + "; " + std::string(kept);
    // The text goes in as an argument, not as the format, so a percent sign in a path is printed
    // unchanged.
    std::fprintf(stderr, "velkarn: %s\n", words.c_str());
    // Standard error has its line by now, so a run without a log file still says why it ended.
    if (!log.file) return;
    log.file.append(timestamp_text(platform::local_time_now()) + " run ended at once: " + words +
                    "\n");
}

}  // namespace velkarn
