// SPDX-License-Identifier: GPL-3.0-or-later
// Where a request points in the file system: the target path in the file area, the
// requested directory, and the write-test file.
#pragma once
#include <optional>
#include <string_view>

#include "context/server_context.hpp"

namespace velkarn {

// The write-test path names the directory to test; its length is what must fit (the
// test itself makes no file of this name where the host can do without one).
inline constexpr std::string_view write_test_name = "kormul.$$$";

// The file area for a caller: the accepted user line's directory; for everyone else
// the base directory of the relay, or the current directory when that is empty (an
// empty base would turn "\NAME" into a path from the root).
path_text file_area(std::string_view base_dir, const std::optional<path_text>& accepted);

struct request_paths {
    path_text target_path;  // base_dir and the requested name, upper case
    path_text request_dir;  // the requested name's directory with its closing separator
    path_text write_test;   // base_dir, request_dir and the write-test name
};

// Joins base_dir and request_name. When base_dir is not empty the name stays inside it:
// a name that begins with no separator (it holds a drive or colon) gets a '\' in front.
// None when a path does not fit its field.
std::optional<request_paths> form_request_paths(std::string_view base_dir,
                                                std::string_view request_name);

}  // namespace velkarn
