// SPDX-License-Identifier: GPL-3.0-or-later
// A real Linux FBB mailbox (Debian's xfbbd) in a scratch directory, wired to Velkarn as
// the README tells: the test configuration of tests/e2e/fbb, a telnet port on loopback,
// no console, and a clock ten times as fast (FBB looks at its import file and scans its
// forward once a minute). The daemon is stopped and the directory removed with the object.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarn::testing {

// One message FBB holds: a record of its index dirmes.sys.
struct fbb_message {
    char type = 0;    // 'P' private, 'B' bulletin
    char status = 0;  // 'N' new, 'F' forwarded, ...
    long number = 0;
    std::string via;  // the route: the mailbox it goes to ("VELKRN": the file forward)
    std::string from;
    std::string to;
    std::string bid;
    std::string title;
};

// Why the mailbox cannot be run here, when it cannot: xfbbd is not installed.
std::optional<std::string> fbb_unavailable();

class fbb_mailbox {
  public:
    // Makes the scratch directory with FBB's and Velkarn's configuration and lets FBB
    // create its data files; velkarn is the executable the X line runs.
    explicit fbb_mailbox(const std::string& velkarn);
    ~fbb_mailbox();
    fbb_mailbox(const fbb_mailbox&) = delete;
    fbb_mailbox& operator=(const fbb_mailbox&) = delete;

    void start();
    void stop();

    const std::filesystem::path& dir() const { return dir_; }
    // Velkarn's directory (velkarn.cfg, kormul.cfg, FILES, WORK, velkarn.log, and FBB's
    // export file export.txt).
    std::filesystem::path velkarn_dir() const { return dir_ / "velkarn"; }
    std::filesystem::path import_path() const { return dir_ / "mail" / "MAIL.IN"; }
    // The locks as FBB names them: the export file's with its extension replaced, the
    // import file's with its extension replaced by lower-case ".lck".
    std::filesystem::path export_lock_path() const { return velkarn_dir() / "export.lck"; }
    std::filesystem::path import_lock_path() const { return dir_ / "mail" / "MAIL.lck"; }

    // Appends messages to FBB's import file as a cooperating writer does: under the
    // import lock, so that FBB never reads one half-written.
    void deliver(std::string_view messages) const;

    // The messages FBB holds, and the text of one (its stored body).
    std::vector<fbb_message> held() const;
    std::string text_of(const fbb_message& message) const;

    // Velkarn's run log, line by line, and the number of runs the X line made that have
    // ended (counted by its wrapper: a run with nothing to do logs nothing).
    std::vector<std::string> run_log() const;
    std::size_t runs_logged() const;

    // The end of xfbbd's own output, for a failure's report.
    std::string daemon_output() const;

  private:
    std::filesystem::path dir_;
    pid_t daemon_ = -1;
};

// A lock file made by hand, as another program holding it would: created with O_EXCL
// (waiting while someone else holds it) and removed by release() or at the end of scope.
class hand_lock {
  public:
    explicit hand_lock(std::filesystem::path path);
    ~hand_lock();
    hand_lock(const hand_lock&) = delete;
    hand_lock& operator=(const hand_lock&) = delete;
    void release();

  private:
    std::filesystem::path path_;
    bool held_ = false;
};

// Polls the condition every 50 ms until it holds or the time is up; whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace velkarn::testing
