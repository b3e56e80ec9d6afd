// SPDX-License-Identifier: GPL-3.0-or-later
// The staging file's name.
#include "context/import_staging.hpp"

namespace velkarn {

std::string staging_path_of(std::string_view import_path) {
    // An empty path stays empty, or the bare suffix would become a file name.
    if (import_path.empty()) return {};
    return std::string(import_path) + std::string(staging_suffix);
}

bool is_staging_path(std::string_view path) {
    // Strictly longer: ".velkarn" alone has no import file before it, so 8 > 8 fails.
    return path.size() > staging_suffix.size() && path.ends_with(staging_suffix);
}

}  // namespace velkarn
