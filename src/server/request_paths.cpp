// SPDX-License-Identifier: GPL-3.0-or-later
// Paths of a request.
#include "server/request_paths.hpp"

#include <string>

#include "server/line_text.hpp"
#include "server/path_parts.hpp"

namespace velkarn {
namespace {

bool fits(const std::string& path) {
    return path.size() <= path_text::capacity;
}

}  // namespace

// An accepted path wins over base_dir; with neither, the current directory is the area.
path_text file_area(std::string_view base_dir, const std::optional<path_text>& accepted) {
    if (accepted) return *accepted;
    if (base_dir.empty()) return path_text(".");
    return path_text(base_dir);
}

std::optional<request_paths> form_request_paths(std::string_view base_dir,
                                                std::string_view request_name) {
    std::string name;
    // Keeps the base directory and the name from running together. With an empty base the name
    // stays as given.
    if (!base_dir.empty() && (request_name.empty() || !is_path_separator(request_name[0])))
        name = "\\";
    name += request_name;
    // Keeps its trailing separator, so the test file's name can be appended directly: "\SUB\A.TXT"
    // gives "\SUB\".
    const std::string directory(directory_part(name));
    // Only the target is put in upper case; the other two paths keep their letter case.
    const std::string target = upper_copy(std::string(base_dir) + name);
    const std::string write_test = std::string(base_dir) + directory + std::string(write_test_name);
    // Lengths are checked on the full strings before the fixed fields are filled, so one path too
    // long refuses the whole request.
    if (!fits(target) || !fits(directory) || !fits(write_test)) return std::nullopt;

    request_paths paths;
    paths.target_path = target;
    paths.request_dir = directory;
    paths.write_test = write_test;
    return paths;
}

}  // namespace velkarn
