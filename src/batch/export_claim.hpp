// SPDX-License-Identifier: GPL-3.0-or-later
// Taking the mailbox's export file whole before it is read: under the mailbox's lock
// (FBB), the file is moved to a name of the program's own beside velkarn.cfg, so that
// what the mailbox appends later goes to a new export file for the next run; its end is
// read only once no other process still writes it.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/mailbox_kind.hpp"
#include "platform/file_claim.hpp"
#include "platform/stream.hpp"

namespace velkarn {

// The claimed export file, beside velkarn.cfg; in the export file's own directory when
// that is on another file system (a move cannot cross one).
inline constexpr std::string_view claimed_export_name = "VELKARN.EXP";

struct claim_timing {
    // How long the mailbox may hold the export file's lock before the run leaves
    // everything for the next one.
    std::chrono::milliseconds lock_wait{10000};
    std::chrono::milliseconds lock_poll{20};
    platform::writer_wait writers;
};

enum class claim_result : std::uint8_t {
    claimed,    // the export file now has the claimed name
    no_export,  // there is no export file
    locked,     // the mailbox held the export file's lock throughout the wait
    in_use,     // another process still writes the claimed file
    failed,     // the lock or the move could not be made
};

struct export_claim {
    claim_result result = claim_result::no_export;
    std::string claimed_path;  // the host path of the claimed file, when there is one
    std::string lock_path;     // the export file's lock, as the mailbox names it
    bool left_over = false;    // a claimed file an earlier run left, taken up again
    // With failed: the step that failed, the file it failed on and the reason (errno).
    const char* failed_step = "";
    std::string failed_path;
    int error = 0;
};

// The claimed file an earlier run left (killed, or stopped early): its host path, or
// empty.
std::string left_over_claim(std::string_view export_path);

// Claims the export file, or takes up the claimed file an earlier run left, which is
// always finished before a new export file is claimed.
export_claim claim_export(std::string_view export_path, mailbox_kind kind,
                          const claim_timing& timing);

// The offset from which the claimed file's last message waits for a later run, having no
// end line yet; the file's size when it ends with a whole message.
std::int64_t whole_messages_end(std::string_view path);
// The same, looked at first through the run's stream of the file at path.
std::int64_t whole_messages_end(platform::stream& file, std::string_view path);

}  // namespace velkarn
