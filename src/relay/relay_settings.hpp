// SPDX-License-Identifier: GPL-3.0-or-later
// The relay configuration "velkarn.cfg" as the run holds it: the mailbox's export and
// import files, the file area, and the addresses every 7PLUS message is relayed to.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/fixed_text.hpp"

namespace velkarn {

inline constexpr std::string_view relay_configuration_name = "velkarn.cfg";
inline constexpr std::string_view server_address = "KORMUL@KORMUL";
inline constexpr std::size_t configured_recipients = 8;

struct relay_settings {
    fixed_text<79> export_path;
    fixed_text<79> import_path;
    fixed_text<79> base_dir;  // no trailing separator
    bool server_enabled = false;
    // The configured addresses in file order, then the server's address when enabled.
    std::array<fixed_text<79>, configured_recipients + 1> recipients{};
    std::size_t recipient_count = 0;  // addresses from the configuration, 0 to 8
    std::optional<std::size_t> server_slot;

    std::size_t table_size() const { return recipient_count + (server_slot ? 1 : 0); }
};

// Puts the server's address behind the configured ones when the server is enabled.
void add_server_address(relay_settings& settings);

}  // namespace velkarn
