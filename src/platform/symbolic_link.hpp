// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a directory entry is a symbolic link, looked at without following it.
#pragma once
#include <string_view>

namespace velkarn::platform {

// True when the entry under the DOS-style path is itself a symbolic link.
bool is_symbolic_link(std::string_view dos_path);

}  // namespace velkarn::platform
