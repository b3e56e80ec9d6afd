// SPDX-License-Identifier: GPL-3.0-or-later
// Lock files made whole with O_TMPFILE and a link, or with O_EXCL where that is missing.
#include "platform/lock_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <thread>

#include "platform/boot_identity.hpp"
#include "platform/file_descriptor.hpp"

namespace velkarn::platform {
namespace {

constexpr std::string_view owner_word = "velkarn ";

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the lock with its line in it: 0, or the errno of the step that failed (EEXIST:
// it is there already).
int make_lock(const std::string& path, std::string_view line) {
    file_descriptor nameless(
        ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (nameless.is_open()) {
        // Its line reaches the disk before its name does: after a power cut a lock of
        // ours is there with the line that tells it is ours, or not at all.
        if (!write_all(nameless.get(), line) || ::fdatasync(nameless.get()) != 0)
            return errno ? errno : EIO;
        const std::string own = "/proc/self/fd/" + std::to_string(nameless.get());
        if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno == EEXIST) return EEXIST;
        // No /proc: the named way below.
    }
    file_descriptor named(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    if (!named.is_open()) return errno;
    if (!write_all(named.get(), line) || ::fdatasync(named.get()) != 0) {
        const int error = errno ? errno : EIO;
        ::unlink(path.c_str());
        return error;
    }
    return 0;
}

// When the running boot began, in seconds since the epoch.
std::time_t boot_time() {
    struct timespec now {}, up {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_BOOTTIME, &up);
    return now.tv_sec - up.tv_sec;
}

}  // namespace

bool clear_stale_lock(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    // Written longer ago than FBB's limit, or before this boot (a power cut after its
    // name was made and before its line reached the disk leaves it empty): no one holds
    // it. Its time of writing is what the sysop sees of it too (ls -l).
    bool stale = std::time(nullptr) - info.st_mtime > stale_lock_age.count() ||
                 info.st_mtime < boot_time() - 1;
    if (!stale && info.st_size > 0 && info.st_size < 256) {
        file_descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        char bytes[256];
        const ssize_t n = fd.is_open() ? ::read(fd.get(), bytes, sizeof bytes) : -1;
        stale = n > 0 && lock_left_by_dead_run(std::string_view(bytes, static_cast<std::size_t>(n)));
    }
    if (!stale) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string mailbox_lock_name(std::string_view path) {
    std::string name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".lck";
}

std::string lock_owner_line() {
    // The process and the boot do not change while it runs (the program never forks).
    static const std::string line =
        std::string(owner_word) + std::to_string(::getpid()) + ' ' + boot_identity() + '\n';
    return line;
}

bool lock_left_by_dead_run(std::string_view bytes) {
    if (!bytes.starts_with(owner_word)) return false;
    bytes.remove_prefix(owner_word.size());
    long pid = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), pid);
    if (error != std::errc() || pid <= 0 || end == bytes.data() + bytes.size() || *end != ' ')
        return false;
    std::string_view boot(end + 1, static_cast<std::size_t>(bytes.data() + bytes.size() - end - 1));
    if (boot.ends_with('\n')) boot.remove_suffix(1);
    const std::string own = lock_owner_line();
    const std::string_view own_boot = std::string_view(own).substr(own.rfind(' ', own.size() - 2) + 1);
    if (boot != own_boot.substr(0, own_boot.size() - 1)) return true;
    static const pid_t own_pid = ::getpid();
    if (pid == own_pid) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

lock_taking lock_file::take(std::string_view path, std::chrono::milliseconds wait,
                            std::chrono::milliseconds poll) {
    release();
    const std::string target(path);
    const std::string line = lock_owner_line();
    const auto until = std::chrono::steady_clock::now() + wait;
    for (bool cleared = false;;) {
        const int error = make_lock(target, line);
        if (error == 0) {
            path_ = target;
            return lock_taking::taken;
        }
        if (error != EEXIST) return lock_taking::failed;
        // A dead run's lock goes at once, and is not waited for.
        if (!cleared && clear_stale_lock(target)) {
            cleared = true;
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) return lock_taking::held;
        std::this_thread::sleep_for(poll);
    }
}

void lock_file::release() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace velkarn::platform
