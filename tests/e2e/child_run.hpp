// SPDX-License-Identifier: GPL-3.0-or-later
// Running the real executable under the faults a mailbox machine meets: a limit on the
// size of the files it may write (a full disk as the platform layer sees it), a kill at
// a chosen moment, and small file systems of their own where the machine allows them.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/target_programs.hpp"

namespace velkarn::testing {

struct child_faults {
    // No file may grow beyond this many bytes: a write past it fails with EFBIG
    // (SIGXFSZ is ignored), as a write to a full disk fails.
    std::optional<std::uint64_t> file_size_limit;
    // The child is killed with SIGKILL this long after it was started.
    std::optional<std::chrono::microseconds> kill_after;
    // The child is killed with SIGKILL as soon as this says so (asked over and over while
    // the child runs, for instance about the files it writes).
    std::function<bool()> kill_when;
};

struct child_result {
    bool exited = false;  // ended by itself (not killed, not timed out)
    int exit_status = -1;
    bool killed = false;     // killed by us as asked
    bool timed_out = false;  // still running after a minute: killed
    std::string output;      // standard output
    std::chrono::microseconds elapsed{0};
};

// Runs the executable in the directory with the faults given (and the arguments given).
inline child_result run_child(const std::string& executable, const std::filesystem::path& dir,
                              const child_faults& faults = {},
                              const std::vector<std::string>& arguments = {}) {
    const std::vector<std::string> words = command_line(executable, arguments);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        if (faults.file_size_limit) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*faults.file_size_limit, *faults.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    child_result result;
    const auto deadline =
        start +
        (faults.kill_after
             ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(*faults.kill_after)
             : std::chrono::steady_clock::duration(std::chrono::seconds(60)));
    bool open = true;
    int status = 0;
    for (;;) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        if (faults.kill_when && faults.kill_when()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.killed = true;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            (faults.kill_after ? result.killed : result.timed_out) = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (open) {
            pollfd watch{out[0], POLLIN, 0};
            int wait_ms = faults.kill_when
                              ? 0
                              : static_cast<int>(std::min<std::int64_t>(left.count() / 1000, 5));
            if (::poll(&watch, 1, wait_ms) > 0) {
                char buffer[4096];
                ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n > 0)
                    result.output.append(buffer, static_cast<std::size_t>(n));
                else
                    open = false;
            }
        } else {
            std::this_thread::sleep_for(
                std::min(left, std::chrono::microseconds(faults.kill_when ? 10 : 200)));
        }
    }
    for (char buffer[4096]; open;) {
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    result.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    if (!result.killed && !result.timed_out && WIFEXITED(status)) {
        result.exited = true;
        result.exit_status = WEXITSTATUS(status);
    }
    return result;
}

// Once per process: a mount namespace of its own, whose mounts reach no one else (the
// children it starts share it). False where the process may not make one.
inline bool private_mounts() {
    static const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

// A directory made read-only for the life of the object by a read-only bind mount of it
// over itself, in the process's own mount namespace: writes, new files and removals in it
// fail with EROFS, for root too (which permissions do not stop). Not available where the
// process may not mount.
class read_only_directory {
  public:
    explicit read_only_directory(const std::filesystem::path& where) : where_(where) {
        if (!private_mounts()) return;
        if (::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted_ = true;
        read_only_ = ::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                             nullptr) == 0;
    }
    ~read_only_directory() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    read_only_directory(const read_only_directory&) = delete;
    read_only_directory& operator=(const read_only_directory&) = delete;

    bool read_only() const { return read_only_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
    bool read_only_ = false;
};

// A tmpfs of a few kilobytes mounted over a directory for the life of the object, in a
// mount namespace of this test process alone (so it goes with the process, whatever
// happens), empty and read-only when asked. Not available where the process may not
// make one: then the tests fall back to the file size limit.
class small_file_system {
  public:
    small_file_system(const std::filesystem::path& where, std::size_t bytes, bool read_only = false)
        : where_(where) {
        if (!private_mounts()) return;
        std::filesystem::create_directories(where);
        const std::string options = "size=" + std::to_string(bytes);
        const unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0;
    }
    ~small_file_system() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;

    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

}  // namespace velkarn::testing
