// SPDX-License-Identifier: GPL-3.0-or-later
// The FBB mailbox of the end-to-end test.
#include "fbb_mailbox.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace velkarn::testing {
namespace {

namespace fs = std::filesystem;

// xfbbd and faketime as Debian installs them.
constexpr const char* xfbbd_path = "/usr/sbin/xfbbd";
constexpr const char* faketime_path = "/usr/bin/faketime";
// Ten times as fast: FBB's minute is six seconds.
constexpr const char* clock_speed = "+0 x10";

// dirmes.sys: 222-byte records (8-byte numbers packed at 2 bytes), record 0 a header.
constexpr std::size_t record_size = 222;

std::string field(const std::string& record, std::size_t from, std::size_t size) {
    std::string text = record.substr(from, size);
    return text.substr(0, text.find('\0'));
}

// The directory of FBB's helper programs (pg, filter, server, tool) on this machine.
fs::path fbb_library() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib", error))
        if (fs::is_directory(entry.path() / "fbb" / "tool", error)) return entry.path() / "fbb";
    return "/usr/lib/fbb";
}

// A loopback TCP port nobody listens on now.
int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string replaced(std::string text, std::string_view name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// FBB reads its .sys files and Velkarn its configuration 79 characters a line.
void expect_short_lines(const std::string& name, const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > 79)
            throw std::runtime_error(
                name + " has a line over 79 characters: " + text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::optional<std::string> fbb_unavailable() {
    if (::access(xfbbd_path, X_OK) != 0)
        return std::string("xfbbd is not installed (Debian package fbb)");
    return std::nullopt;
}

fbb_mailbox::fbb_mailbox(const std::string& velkarn) {
    // FBB lower-cases the export path and the X line is read 79 characters at most:
    // a short lower-case directory of this process's own.
    for (int n = 0;; ++n) {
        dir_ = "/tmp/vkfbb-" + std::to_string(::getpid()) + (n ? "-" + std::to_string(n) : "");
        std::error_code error;
        if (fs::create_directory(dir_, error)) break;
        if (n > 100) throw std::runtime_error("no scratch directory for FBB");
    }
    for (const char* sub : {"conf", "velkarn/FILES", "velkarn/WORK", "bin", "docs", "fbbdos/yapp",
                            "oldmail", "log", "sat", "wp"})
        fs::create_directories(dir_ / sub);
    for (const char* area : {"mail", "binmail"})
        for (int i = 0; i < 10; ++i)
            fs::create_directories(dir_ / area / ("mail" + std::to_string(i)));
    // The X line's velkarn: the program under test, with the faster clock kept to xfbbd
    // alone (libfaketime would reach a dynamically linked build through LD_PRELOAD), each
    // run counted as it ends (an idle run writes nothing to its log).
    write_file(dir_ / "bin" / "velkarn",
               "#!/bin/sh\nunset LD_PRELOAD FAKETIME FAKETIME_SHARED\n'" + velkarn +
                   "' \"$@\"\nstatus=$?\necho ended >> '" + (dir_ / "runs").string() +
                   "'\nexit $status\n");
    fs::permissions(dir_ / "bin" / "velkarn",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    // FBB's language files and tables as the package ships them; an empty reject list.
    const fs::path shipped = "/etc/ax25/fbb";
    fs::copy(shipped / "lang", dir_ / "conf" / "lang", fs::copy_options::recursive);
    for (const char* name :
         {"langue.sys", "cron.sys", "protect.sys", "redist.sys", "swapp.sys", "themes.sys"})
        fs::copy_file(shipped / name, dir_ / "conf" / name);
    write_file(dir_ / "conf" / "reject.sys", "");

    const std::string telnet = std::to_string(free_loopback_port());
    auto fill = [&](const char* name, const fs::path& to) {
        std::string text = read_file(fs::path(VELKARN_FBB_CONFIG) / name);
        text = replaced(text, "@DATA@", dir_.string());
        text = replaced(text, "@TELNET@", telnet);
        text = replaced(text, "@FBBLIB@", fbb_library().string());
        expect_short_lines(name, text);
        write_file(to, text);
    };
    for (const char* name : {"fbb.conf", "port.sys", "forward.sys", "bbs.sys"})
        fill(name, dir_ / "conf" / name);
    for (const char* name : {"velkarn.cfg", "kormul.cfg"}) fill(name, velkarn_dir() / name);
    write_file(velkarn_dir() / "velkarn.log", "");

    // The first start asks once for each data file it creates, and spins on end of input:
    // answered yes; status 2 when the set-up is done.
    const std::string init = "cd '" + dir_.string() + "' && yes Y | FBBCONF='" +
                             (dir_ / "conf" / "fbb.conf").string() + "' timeout 30 " + xfbbd_path +
                             " -i -n >init.log 2>&1";
    const int status = std::system(init.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 2)
        throw std::runtime_error("xfbbd -i did not set up the mailbox: " +
                                 read_file(dir_ / "init.log").substr(0, 2000));
}

fbb_mailbox::~fbb_mailbox() {
    stop();
    std::error_code error;
    fs::remove_all(dir_, error);
}

void fbb_mailbox::start() {
    if (::access(faketime_path, X_OK) != 0)
        throw std::runtime_error("faketime is not installed (Debian package faketime)");
    const std::string conf = (dir_ / "conf" / "fbb.conf").string();
    const std::string log = (dir_ / "xfbbd.log").string();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // A process group of its own, so that the stop reaches the X line's commands too.
        ::setsid();
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::setenv("FBBCONF", conf.c_str(), 1);
        ::execl(faketime_path, "faketime", "-f", clock_speed, xfbbd_path, "-v", "-n",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    daemon_ = child;
}

void fbb_mailbox::stop() {
    if (daemon_ < 0) return;
    // SIGTERM stops xfbbd in about two seconds; what still runs after ten is killed.
    ::kill(-daemon_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(daemon_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-daemon_, SIGKILL);
            ::waitpid(daemon_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whatever the group still holds (a command of the X line) goes with it.
    ::kill(-daemon_, SIGKILL);
    daemon_ = -1;
}

void fbb_mailbox::deliver(std::string_view messages) const {
    hand_lock lock(import_lock_path());
    std::ofstream out(import_path(), std::ios::binary | std::ios::app);
    out.write(messages.data(), static_cast<std::streamsize>(messages.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot append to FBB's import file");
}

std::vector<fbb_message> fbb_mailbox::held() const {
    std::vector<fbb_message> messages;
    std::error_code error;
    if (!fs::exists(dir_ / "dirmes.sys", error)) return messages;
    const std::string index = read_file(dir_ / "dirmes.sys");
    for (std::size_t at = record_size; at + record_size <= index.size(); at += record_size) {
        const std::string record = index.substr(at, record_size);
        if (record[0] == '\0') continue;  // a record FBB let go
        fbb_message message;
        message.type = record[0];
        message.status = record[1];
        for (int i = 7; i >= 0; --i)
            message.number = (message.number << 8) | static_cast<unsigned char>(record[2 + i]);
        message.via = field(record, 33, 41);
        message.from = field(record, 74, 7);
        message.to = field(record, 81, 7);
        message.bid = field(record, 88, 13);
        message.title = field(record, 101, 61);
        messages.push_back(message);
    }
    return messages;
}

std::string fbb_mailbox::text_of(const fbb_message& message) const {
    char name[32];
    std::snprintf(name, sizeof name, "m_%06ld.mes", message.number);
    return read_file(dir_ / "mail" / ("mail" + std::to_string(message.number % 10)) / name);
}

std::vector<std::string> fbb_mailbox::run_log() const {
    std::vector<std::string> lines;
    std::ifstream in(velkarn_dir() / "velkarn.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::size_t fbb_mailbox::runs_logged() const {
    std::ifstream in(dir_ / "runs");
    std::size_t runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    return runs;
}

std::string fbb_mailbox::daemon_output() const {
    std::error_code error;
    if (!fs::exists(dir_ / "xfbbd.log", error)) return "";
    const std::string text = read_file(dir_ / "xfbbd.log");
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

hand_lock::hand_lock(std::filesystem::path path) : path_(std::move(path)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            held_ = true;
            return;
        }
        if (errno != EEXIST || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("cannot take the lock " + path_.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

hand_lock::~hand_lock() {
    release();
}

void hand_lock::release() {
    if (!held_) return;
    ::unlink(path_.c_str());
    held_ = false;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace velkarn::testing
