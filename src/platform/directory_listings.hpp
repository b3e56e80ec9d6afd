// SPDX-License-Identifier: GPL-3.0-or-later
// Case-blind look-up of a name in a host directory. The folded listings of the few
// directories last searched are kept and brought up to date from the kernel's change
// notices, so a set of uploads into one directory does not read it again for every name.
#pragma once
#include <string>
#include <string_view>

namespace velkarn::platform::detail {

// Whether `directory` (a host path; empty for the current directory) holds an entry
// equal to `name` without regard to ASCII letter case; `found` is then its spelling.
// no_directory, when given, is set to whether `directory` is no directory at all.
bool find_entry_without_case(const std::string& directory, std::string_view name,
                             std::string& found, bool* no_directory = nullptr);

}  // namespace velkarn::platform::detail
