// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the platform layer only: a directory open for reading its entries, closed when
// its handle goes.
#pragma once
#include <dirent.h>

#include <memory>

namespace velkarn::platform::detail {

struct directory_closer {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using directory_handle = std::unique_ptr<DIR, directory_closer>;

// Null when the directory cannot be read.
inline directory_handle open_directory(const char* path) {
    return directory_handle(::opendir(path));
}

}  // namespace velkarn::platform::detail
