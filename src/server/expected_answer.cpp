// SPDX-License-Identifier: GPL-3.0-or-later
// The expected answer to a password.
#include "server/expected_answer.hpp"

#include "server/path_parts.hpp"

namespace velkarn {

// Walks the file name from its front and takes one password character per capital; digits, dots
// and lower-case letters add nothing.
fixed_text<answer_letters> expected_answer(std::string_view request_name,
                                           std::string_view password) {
    fixed_text<answer_letters> answer;
    // The modulo below would divide by zero for an empty password.
    if (password.empty()) return answer;
    for (char letter : file_name_part(request_name)) {
        if (letter < 'A' || letter > 'Z') continue;
        // With a three-character password, 'E' gives 4 % 3 = 1, its second character.
        answer.push_back(password[static_cast<std::size_t>(letter - 'A') % password.size()]);
        if (answer.size() == answer_letters) break;
    }
    return answer;
}

}  // namespace velkarn
