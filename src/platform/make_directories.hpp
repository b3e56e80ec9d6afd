// SPDX-License-Identifier: GPL-3.0-or-later
// Making a directory together with the parents it lacks, as "mkdir -p" does.
#pragma once
#include <string_view>

namespace velkarn::platform {

// Makes every missing directory of the DOS-style path; existing components are matched
// without regard to letter case. True when the path is a directory afterwards; false when
// a component exists but is no directory, or a directory cannot be made.
bool make_directories(std::string_view dos_path);

}  // namespace velkarn::platform
