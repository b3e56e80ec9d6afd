// SPDX-License-Identifier: GPL-3.0-or-later
// Which mailbox the batch run works beside, chosen on its command line: FBB (the
// default), which locks its export and import files, or LinBPQ, which locks neither.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkarn {

enum class mailbox_kind : std::uint8_t { fbb, linbpq };

inline constexpr std::string_view mailbox_option = "--mailbox";

// "fbb" or "linbpq" (any letter case); nothing for another word.
inline std::optional<mailbox_kind> mailbox_kind_named(std::string_view word) {
    auto same = [word](std::string_view name) {
        if (word.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((word[i] | 0x20) != name[i]) return false;
        return true;
    };
    if (same("fbb")) return mailbox_kind::fbb;
    if (same("linbpq")) return mailbox_kind::linbpq;
    return std::nullopt;
}

inline std::string_view mailbox_name(mailbox_kind kind) {
    return kind == mailbox_kind::linbpq ? "LinBPQ" : "FBB";
}

}  // namespace velkarn
