// SPDX-License-Identifier: GPL-3.0-or-later
// Which paths the records may name.
#include "batch/record_paths.hpp"

#include <algorithm>

#include "context/server_context.hpp"
#include "server/server_settings.hpp"

namespace velkarn {

// Works out which paths a record may name and tests a path against them. The paths come from a
// throwaway server_context loaded with the server's settings, and stay empty when the server is
// off, so both tests then refuse.
configured_paths configured_server_paths(const relay_settings& settings, bool staged) {
    configured_paths paths;
    if (!settings.server_enabled) return paths;
    server_context probe;
    probe.stage_imports = staged;
    load_server_settings(probe);
    paths.server = true;
    paths.server_import = probe.output_path.view();
    paths.work_dir = probe.work_dir.view();
    return paths;
}

bool is_server_import_path(std::string_view path, std::string_view configured) {
    if (configured.empty()) return false;
    if (path == configured) return true;
    const std::string_view stem = configured.substr(0, configured.find('.'));
    // With "MAIL.IN" configured the stem is "MAIL": "MAIL.007" has the 4 + 4 characters needed and
    // passes, "MAIL.07" is too short. The size test also keeps the index behind the stem in range.
    if (!path.starts_with(stem) || path.size() < stem.size() + 4 || path[stem.size()] != '.')
        return false;
    const std::string_view number = path.substr(stem.size() + 1);
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_work_dir_file(std::string_view path, const configured_paths& paths) {
    if (!paths.server || !path.starts_with(paths.work_dir)) return false;
    const std::string_view name = path.substr(paths.work_dir.size());
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace velkarn
