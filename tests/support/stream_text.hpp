// SPDX-License-Identifier: GPL-3.0-or-later
// What a stream still has to give, read byte by byte as get() gives it.
#pragma once
#include <string>

#include "platform/stream.hpp"

namespace velkarn::testing {

inline std::string read_all(platform::stream& in) {
    std::string text;
    for (int c; (c = in.get()) != platform::end_of_file;) text.push_back(static_cast<char>(c));
    return text;
}

}  // namespace velkarn::testing
