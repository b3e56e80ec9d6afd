// SPDX-License-Identifier: GPL-3.0-or-later
// Running velkarn in a temporary mailbox.
#include "support/mailbox.hpp"

#include <algorithm>

#include "coding/part_format.hpp"
#include "support/run_program.hpp"

namespace velkarn::testing {

// Sets up a directory with both configuration files and carries a test through a run:
// export_messages fills the export file, run() starts the program there and waits for it, and
// imported() parses what it left. The directory belongs to the temp_dir member, so it goes when
// the mailbox does.
mailbox::mailbox(std::string executable) : executable_(std::move(executable)) {
    dir_.make_dir("FILES");
    dir_.make_dir("WORK");
    configure_relay(mailbox_relay_config);
    configure_server();
}

void mailbox::remove(std::string_view name) const {
    // A failed removal, such as of a non-empty directory, is dropped without a sign to the caller.
    std::error_code ignored;
    std::filesystem::remove(dir_.path() / name, ignored);
}

void mailbox::configure_server(std::string_view users, std::string_view settings) const {
    // The whole file is replaced, with the user lines behind the settings.
    write("kormul.cfg", std::string(settings) + std::string(users));
}

void mailbox::export_messages(const std::vector<std::string>& messages) const {
    std::string text;
    for (const auto& message : messages) text += message;
    // An empty list still leaves an export file, so messages_wait() is true afterwards.
    write("EXPORT.TXT", text);
}

run_result mailbox::run() const {
    program_result ran = run_program(executable_, dir_.path());
    return {ran.finished, ran.status, std::move(ran.out), std::move(ran.err)};
}

std::vector<import_message> mailbox::imported(std::string_view name) const {
    if (!exists(name)) return {};
    return read_import_file(dir_.path() / name);
}

std::vector<std::string> mailbox::list(std::string_view directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / directory))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so sorting makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string message_to_server(std::string_view sender, std::string_view title,
                              std::string_view body) {
    // "/EX" must stand alone on its line, so a body without a final line end would swallow it.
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
        // Three data lines give 3 * 62 = 186 bytes, in line order.
        coding::line_bytes decoded = coding::decode_data_line(line);
        bytes.append(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    }
    return bytes;
}

}  // namespace velkarn::testing
