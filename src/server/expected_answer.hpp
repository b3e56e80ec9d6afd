// SPDX-License-Identifier: GPL-3.0-or-later
// The answer a listed caller gives to prove the password: up to five characters of the
// password, chosen by the capital letters of the requested file name.
#pragma once
#include <string_view>

#include "platform/fixed_text.hpp"

namespace velkarn {

inline constexpr std::size_t answer_letters = 5;

// For each of the first five letters 'A' to 'Z' of the name behind its last separator,
// the password's character at (letter - 'A') modulo the password's length. Empty when
// the name has no such letter or the password is empty.
fixed_text<answer_letters> expected_answer(std::string_view request_name,
                                           std::string_view password);

}  // namespace velkarn
