// SPDX-License-Identifier: GPL-3.0-or-later
// The recipient table of the relay.
#include "relay/relay_settings.hpp"

namespace velkarn {

void add_server_address(relay_settings& settings) {
    if (!settings.server_enabled || settings.server_slot) return;
    settings.recipients[settings.recipient_count] = server_address;
    settings.server_slot = settings.recipient_count;
}

}  // namespace velkarn
