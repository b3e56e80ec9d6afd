// SPDX-License-Identifier: GPL-3.0-or-later
// Taking a file another process writes: moving it to a name of one's own without ever
// replacing what is there, and asking whether any other process still has it open.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace velkarn::platform {

// Moves the file at the host path from to the host path to, which must not exist:
// renameat2 with RENAME_NOREPLACE, or a link and an unlink where the file system lacks
// it. 0, or the errno of the failure (EEXIST: to is there; ENOENT: from is not; EXDEV:
// another file system), and then both names stay as they were.
int move_without_replacing(const std::string& from, const std::string& to);

enum class other_writers : std::uint8_t {
    none,     // no other process has the file open, or it stayed still as asked
    present,  // another process held it open (or kept changing it) throughout the wait
    missing,  // the file is not there
};

// How long to wait for the file to be let go of, and, where the kernel grants no lease
// on it (another owner, a file system without leases), how long its size and time must
// stay unchanged to count as let go of (zero: a refused lease counts as none).
struct writer_wait {
    std::chrono::milliseconds wait{10000};
    std::chrono::milliseconds still_for{500};
    std::chrono::milliseconds poll{20};
};

// Whether another process may still write the file at the host path. Asked with a write
// lease, which Linux grants only when no other descriptor of the file is open anywhere;
// the lease is let go of at once. The caller holds no descriptor of it meanwhile.
other_writers wait_for_other_writers(const std::string& path, const writer_wait& how);

}  // namespace velkarn::platform
