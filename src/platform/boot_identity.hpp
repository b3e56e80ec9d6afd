// SPDX-License-Identifier: GPL-3.0-or-later
// Which boot of the machine this is: a file's pages that were not flushed may be lost
// when it changes, so records written before it changed are not to be trusted.
#pragma once
#include <string>

namespace velkarn::platform {

// The kernel's identity of the running boot; empty where the host does not tell it.
std::string boot_identity();

}  // namespace velkarn::platform
