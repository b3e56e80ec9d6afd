// SPDX-License-Identifier: GPL-3.0-or-later
// File claims on Linux: renameat2, leases, and the status of a file that stays still.
#include "platform/file_claim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/file_descriptor.hpp"

namespace velkarn::platform {
namespace {

enum class lease_answer : std::uint8_t { granted, refused_busy, not_offered, missing };

// The lease is tried on a descriptor of its own, which closes on return; only a failed open with
// ENOENT yields missing.
lease_answer ask_lease(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; O_NOFOLLOW makes a
    // symbolic link fail here, so it ends as not_offered.
    file_descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.is_open()) return errno == ENOENT ? lease_answer::missing : lease_answer::not_offered;
    if (::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return lease_answer::granted;
    }
    return errno == EAGAIN || errno == EBUSY ? lease_answer::refused_busy
                                             : lease_answer::not_offered;
}

// Size and modification time to the nanosecond; two equal marks taken a poll apart count as no
// change between them.
struct still_mark {
    off_t size = -1;
    struct timespec changed {};
    bool operator==(const still_mark& other) const {
        return size == other.size && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

bool mark_of(const std::string& path, still_mark& mark) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    mark.size = info.st_size;
    mark.changed = info.st_mtim;
    return true;
}

}  // namespace

int move_without_replacing(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* NOREPLACE */) == 0)
        return 0;
    // Only these two errors mean the call or its flag is unsupported; any other, EEXIST included,
    // is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // link fails with EEXIST when the target exists, so this way never replaces a file either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        // Saved first, since the unlink that takes the new name back may overwrite errno.
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

other_writers wait_for_other_writers(const std::string& path, const writer_wait& how) {
    using clock = std::chrono::steady_clock;
    // One deadline serves both loops, so time spent on busy leases shortens the watch for
    // stillness.
    const auto until = clock::now() + how.wait;
    for (;;) {
        const lease_answer answer = ask_lease(path);
        if (answer == lease_answer::granted) return other_writers::none;
        if (answer == lease_answer::missing) return other_writers::missing;
        if (answer == lease_answer::not_offered) break;
        // Tested after asking, so even a wait of zero asks once.
        if (clock::now() >= until) return other_writers::present;
        std::this_thread::sleep_for(how.poll);
    }
    if (how.still_for.count() <= 0) return other_writers::none;
    // No lease to be had: the file counts as let go of once it stays unchanged.
    still_mark last;
    if (!mark_of(path, last)) return other_writers::missing;
    auto still_since = clock::now();
    for (;;) {
        std::this_thread::sleep_for(how.poll);
        still_mark now;
        if (!mark_of(path, now)) return other_writers::missing;
        const auto at = clock::now();
        // Any change restarts the count: with still_for 500 ms, a write noticed at 400 ms puts the
        // earliest none at about 900 ms.
        if (!(now == last)) {
            last = now;
            still_since = at;
        } else if (at - still_since >= how.still_for) {
            return other_writers::none;
        }
        // Comes after the stillness test; a wait shorter than still_for therefore ends as present
        // even for an unchanged file.
        if (at >= until) return other_writers::present;
    }
}

}  // namespace velkarn::platform
