// SPDX-License-Identifier: GPL-3.0-or-later
// The ID each relayed copy carries on its first line, so that the mailbox takes every
// copy as a message of its own, drops one made a second time, and the program knows its
// own copies when the mailbox routes them back to it.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/fixed_text.hpp"

namespace velkarn {

inline constexpr std::size_t copy_id_length = 12;  // the longest BID both mailboxes keep

// What a message is known by, from its own ID or, lacking one, its bytes: a digest that
// takes its input piece by piece (FNV-1a, 64 bits).
struct message_key {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(std::string_view bytes);
};

// The message's own ID: the first word of its first line (after the sender's "<") that
// begins with '$', without the '$'; empty when there is none.
std::string_view own_message_id(std::string_view first_line);

// The key of a message with an ID of its own (taken without regard to letter case).
message_key key_of_message_id(std::string_view id);

// The ID of the copy of the message to the address (taken without regard to letter
// case): "7V", eight characters of digest and two of check, upper-case letters and
// digits.
fixed_text<copy_id_length> copy_id(const message_key& message, std::string_view address);

// Whether an ID has the shape copy_id gives (letter case aside): a message that carries
// one is a copy this program wrote.
bool is_copy_id(std::string_view id);

}  // namespace velkarn
