// Running velkarn in a temporary mailbox.
#include "support/mailbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "coding/part_format.hpp"

namespace velkarn::testing {

mailbox::mailbox(std::string executable) : executable_(std::move(executable)) {
    dir_.make_dir("FILES");
    dir_.make_dir("WORK");
    configure_relay(mailbox_relay_config);
    configure_server();
}

void mailbox::remove(std::string_view name) const {
    std::error_code ignored;
    std::filesystem::remove(dir_.path() / name, ignored);
}

void mailbox::configure_server(std::string_view users, std::string_view settings) const {
    write("kormul.cfg", std::string(settings) + std::string(users));
}

void mailbox::export_messages(const std::vector<std::string>& messages) const {
    std::string text;
    for (const auto& message : messages) text += message;
    write("EXPORT.TXT", text);
}

run_result mailbox::run() const {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        if (::chdir(dir_.path().c_str()) != 0) ::_exit(126);
        ::execl(executable_.c_str(), executable_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);

    run_result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool killed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd watch{out[0], POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.finished = !killed && WIFEXITED(status);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

std::vector<import_message> mailbox::imported(std::string_view name) const {
    if (!exists(name)) return {};
    return read_import_file(dir_.path() / name);
}

std::vector<std::string> mailbox::list(std::string_view directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string message_to_server(std::string_view sender, std::string_view title,
                              std::string_view body) {
    return "SP KORMUL < " + std::string(sender) + "\n" + std::string(title) + "\n" +
           std::string(body) + "/EX\n";
}

std::string part_text(const import_message& message) {
    part_lines part = find_part(message);
    std::string text = part.header + "\n";
    for (const auto& line : part.data) text += line + "\n";
    return text + part.footer + "\n";
}

std::string part_bytes(const part_lines& part) {
    std::string bytes;
    for (const auto& line : part.data) {
        coding::line_bytes decoded = coding::decode_data_line(line);
        bytes.append(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    }
    return bytes;
}

}  // namespace velkarn::testing
