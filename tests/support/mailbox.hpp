// SPDX-License-Identifier: GPL-3.0-or-later
// A packet-radio mailbox in a temporary directory, for running the real velkarn
// executable in it: its two configuration files, the file area FILES, the work
// directory WORK, the export file the test writes and the import file it reads back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "support/import_file.hpp"
#include "support/temp_dir.hpp"

namespace velkarn::testing {

// velkarn.cfg: export EXPORT.TXT, import IMPORT.TXT, file area FILES, server enabled,
// no relay addresses.
inline const std::string mailbox_relay_config =
    "# relay configuration\n"
    "BOX\n"
    "EXPORT.TXT\n"
    "IMPORT.TXT\n"
    "FILES\\\n"
    "YES\n"
    "0\n";

// kormul.cfg settings: one import file IMPORT.TXT, own call OWNBBS, work directory
// WORK, operator SYSOP.
inline const std::string mailbox_server_settings =
    "# server configuration\n"
    "0\n"
    "9424\n"
    "4092\n"
    "IMPORT.TXT\n"
    "-\n"
    "OWNBBS\n"
    "WORK\\\n"
    "SYSOP\n";

struct run_result {
    bool finished = false;  // false: killed after the time limit
    int exit_status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

class mailbox {
  public:
    explicit mailbox(std::string executable);

    const temp_dir& dir() const { return dir_; }
    std::string read(std::string_view name) const { return dir_.read(name); }
    bool exists(std::string_view name) const { return dir_.exists(name); }
    void write(std::string_view name, std::string_view content) const { dir_.write(name, content); }
    void remove(std::string_view name) const;

    // The file exported messages wait in: the claimed file a run left (VELKARN.EXP) when
    // there is one, else the export file; and whether either holds messages for a run.
    std::string waiting_export() const {
        return exists("VELKARN.EXP") ? "VELKARN.EXP" : "EXPORT.TXT";
    }
    bool messages_wait() const { return exists("EXPORT.TXT") || exists("VELKARN.EXP"); }

    void configure_relay(std::string_view text) const { write("velkarn.cfg", text); }
    void configure_server(std::string_view users = "",
                          std::string_view settings = mailbox_server_settings) const;

    // Writes the export file: the messages one after the other.
    void export_messages(const std::vector<std::string>& messages) const;

    // Runs velkarn in the mailbox directory (at most a minute).
    run_result run() const;

    // The messages of the import file (none when it does not exist).
    std::vector<import_message> imported(std::string_view name = "IMPORT.TXT") const;

    // Names of the entries of a directory of the mailbox, sorted.
    std::vector<std::string> list(std::string_view directory) const;

  private:
    temp_dir dir_;
    std::string executable_;
};

// An exported message to the server, as a user sends it: "SP KORMUL < sender", the
// title, the body lines (each with its line end) and "/EX".
std::string message_to_server(std::string_view sender, std::string_view title,
                              std::string_view body = "");

// The 7PLUS part an encoder message carries, as the text of a message body: header,
// data lines and footer, each followed by a line end.
std::string part_text(const import_message& message);

// The bytes the data lines of a part carry (62 a line, unchecked).
std::string part_bytes(const part_lines& part);

}  // namespace velkarn::testing
