// SPDX-License-Identifier: GPL-3.0-or-later
// What the intake learns from a request message and hands on to the run.
#pragma once
#include <cstdint>
#include <optional>

#include "context/server_context.hpp"
#include "platform/fixed_text.hpp"

namespace velkarn {

struct request_info {
    path_text request_name;                     // upper case, normally with a leading '\'
    std::optional<fixed_text<79>> destination;  // the "Destination:" header's value
    fixed_text<29> request_sender;              // the sender of the first line
    std::int32_t header_length = 0;             // first line and title, line ends included
};

}  // namespace velkarn
