// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the end-to-end tests: the executable under test, file contents,
// and the requests users send.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/mailbox.hpp"
#include "support/sample_bytes.hpp"

namespace velkarn::testing {

inline mailbox new_mailbox() {
    return mailbox(VELKARN_EXECUTABLE);
}

// A file request as a user's mailbox exports it: the file named on a " go_text." line,
// the routing line of the user's mailbox, and the body lines given.
inline std::string file_request(std::string_view name, std::string_view sender = "USER",
                                std::string_view route = "DB0ABC.#NRW.DEU.EU",
                                std::string_view body = "") {
    std::string text;
    if (!route.empty()) text += "R:240101/1200z @:" + std::string(route) + "\n";
    text += std::string(body) + " go_text. " + std::string(name) + "\n";
    return message_to_server(sender, "FILE: " + std::string(name), text);
}

// Runs the mailbox and expects the program to end normally with status 0 and no output.
inline void run_quietly(const mailbox& box) {
    run_result result = box.run();
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "");
}

// The file carried by a set of encoder messages, decoded line by line.
inline std::string carried_file(const std::vector<import_message>& messages, std::size_t size) {
    std::string bytes;
    for (const auto& message : messages) bytes += part_bytes(find_part(message));
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

}  // namespace velkarn::testing
