// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable run under strace and stopped (SIGSTOP, injected by strace) right
// after one of its calls has been made: while it stands still something else acts on
// its files, then it goes on (SIGCONT). The program makes the same calls in the same
// order on the same mailbox, so the stop lands at the same moment every time.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "traced_run.hpp"

namespace velkarn::testing {

struct stopped_run {
    bool stopped = false;  // the stop came, and the action was taken during it
    bool exited = false;   // the program ended by itself afterwards
    int exit_status = -1;
};

namespace stopped_run_detail {

// The process id of the line of a log written with -f that tells of the stop.
inline int stopped_process(const std::string& log) {
    const std::size_t at = log.find(" --- stopped by SIGSTOP ---");
    if (at == std::string::npos) return 0;
    const std::size_t line = log.rfind('\n', at);
    return std::atoi(log.c_str() + (line == std::string::npos ? 0 : line + 1));
}

// The log as far as strace has written it (nothing before it made the file).
inline std::string log_so_far(const std::string& path) {
    return std::filesystem::exists(path) ? read_file(path) : std::string();
}

}  // namespace stopped_run_detail

// Runs the executable in the directory with the arguments, stopped after the call; act
// runs during the stop.
inline stopped_run run_stopped_after(const std::string& executable,
                                     const std::vector<std::string>& program_arguments,
                                     const std::filesystem::path& dir, const traced_call& call,
                                     const std::function<void()>& act) {
    temp_dir log_dir;  // the log is kept out of the mailbox
    const std::string log = log_dir / "calls";
    const std::string strace = strace_executable();
    std::vector<std::string> arguments = {
        strace, "-f", "-qq", "-o", log, "-E", no_leak_check, "-e", "trace=" + call.name, "-e",
        "inject=" + call.name + ":signal=STOP:when=" + std::to_string(call.ordinal), executable};
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execv(strace.c_str(), argv.data());
        ::_exit(127);
    }

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(60);
    stopped_run result;
    int stopped = 0;
    auto continued_at = clock::now();
    int status = 0;
    for (;;) {
        if (::waitpid(child, &status, WNOHANG) == child) break;
        if (clock::now() > deadline) {
            if (stopped) ::kill(stopped, SIGKILL);
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return result;
        }
        if (!stopped) {
            stopped = stopped_run_detail::stopped_process(stopped_run_detail::log_so_far(log));
            if (stopped) {
                act();
                result.stopped = true;
                ::kill(stopped, SIGCONT);
                continued_at = clock::now();
            }
        } else if (clock::now() - continued_at > std::chrono::milliseconds(50) &&
                   stopped_run_detail::log_so_far(log).find("--- SIGCONT") == std::string::npos) {
            // A SIGCONT sent before strace had left the process in its stop is sent again.
            ::kill(stopped, SIGCONT);
            continued_at = clock::now();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    result.exited = WIFEXITED(status) && result.stopped;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace velkarn::testing
