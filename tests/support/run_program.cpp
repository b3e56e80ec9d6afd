// SPDX-License-Identifier: GPL-3.0-or-later
// Running a program with its output caught.
#include "support/run_program.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/target_programs.hpp"

namespace velkarn::testing {

// Forks a child whose output goes into two pipes, reads both in one poll loop until they close or
// time runs out, then reaps the child and turns its wait status into the result. Setup errors in
// the parent throw, while the child reports a failed chdir as exit status 126 and a failed exec as
// 127.
program_result run_program(const std::string& executable, const std::filesystem::path& dir,
                           const std::vector<std::string>& arguments) {
    const std::vector<std::string> words = command_line(executable, arguments);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // The dup2 copies stay open. A pipe reports its end only once no write end is left, which
        // is why the parent closes its own too.
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        // The pointers lead into words, which stays alive until execv replaces the process.
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    program_result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool killed = false;
    pollfd watch[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        // With 40000 ms left this waits at most 1000, with 250 left at most 250; a timeout or an
        // error goes back to the deadline check.
        if (::poll(watch, 2, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer is gone may report only POLLHUP; the read then returns 0 and
            // closes it below.
            if (watch[i].fd < 0 || !(watch[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = ::read(watch[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(watch[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                watch[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const auto& w : watch)
        if (w.fd >= 0) ::close(w.fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so finished is false and status stays -1.
    result.finished = !killed && WIFEXITED(status);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace velkarn::testing
