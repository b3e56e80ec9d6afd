// SPDX-License-Identifier: GPL-3.0-or-later
// The relayed copies' IDs.
#include "relay/copy_id.hpp"

#include <algorithm>

#include "server/line_text.hpp"

namespace velkarn {
namespace {

// Builds and recognises the IDs of relayed copies by hashing alone, so no list of written copies
// is consulted. An original's ID becomes a message_key, copy_id hashes that key together with the
// address, and the digest's low digits follow the prefix. put_check then derives the last two
// characters from the first ten, and is_copy_id repeats that step to know a copy again. The same
// message and address thus give the same ID in every run.
constexpr std::string_view id_prefix = "7V";
constexpr std::string_view digits36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t digest_digits = 8;
constexpr std::size_t check_digits = 2;

void add_upper(message_key& key, std::string_view text) {
    for (char c : text) {
        const char upper = to_upper_ascii(c);
        key.add(std::string_view(&upper, 1));
    }
}

// Writes value's lowest `count` base-36 digits, the most significant first.
void put_digits(char* to, std::uint64_t value, std::size_t count) {
    // Filling from the right drops the digits above count: 71 with count 2 gives 'Z' (35), then
    // '1', so "1Z".
    for (std::size_t i = count; i-- > 0;) {
        to[i] = digits36[value % 36];
        value /= 36;
    }
}

// The check digits over an ID's first ten characters (upper case).
void put_check(char* id) {
    // The first ten characters must already stand in id; only id[10] and id[11] are written.
    message_key check;
    check.add("check");
    add_upper(check, std::string_view(id, id_prefix.size() + digest_digits));
    put_digits(id + id_prefix.size() + digest_digits, check.value, check_digits);
}

}  // namespace

void message_key::add(std::string_view bytes) {
    for (unsigned char c : bytes) {
        // XOR before multiplying is what makes this FNV-1a, and the product wraps modulo 2^64. Any
        // change here alters every ID, so copies already sent would no longer be recognised.
        value ^= c;
        value *= 0x100000001b3ull;
    }
}

std::string_view own_message_id(std::string_view first_line) {
    const std::size_t sender_mark = first_line.find('<');
    std::string_view rest =
        sender_mark == std::string_view::npos ? first_line : first_line.substr(sender_mark + 1);
    for (;;) {
        const std::string_view word = first_word(rest);
        if (word.empty()) return {};
        // A lone "$" is passed over as an ordinary word. The result points into the caller's line.
        if (word.size() > 1 && word.front() == '$') return word.substr(1);
        rest = rest.substr(static_cast<std::size_t>(word.data() + word.size() - rest.data()));
    }
}

message_key key_of_message_id(std::string_view id) {
    message_key key;
    key.add("$");
    add_upper(key, id);
    return key;
}

fixed_text<copy_id_length> copy_id(const message_key& message, std::string_view address) {
    message_key key;
    char seed[8];
    // Shifting out the lowest byte first gives the same seed on hosts of either byte order.
    for (std::size_t i = 0; i < sizeof seed; ++i)
        seed[i] = static_cast<char>(message.value >> (8 * i));
    key.add(std::string_view(seed, sizeof seed));
    add_upper(key, address);

    char id[copy_id_length];
    id_prefix.copy(id, id_prefix.size());
    put_digits(id + id_prefix.size(), key.value, digest_digits);
    put_check(id);
    return fixed_text<copy_id_length>(std::string_view(id, sizeof id));
}

bool is_copy_id(std::string_view id) {
    if (id.size() != copy_id_length || !begins_with_no_case(id, id_prefix)) return false;
    char upper[copy_id_length];
    for (std::size_t i = 0; i < copy_id_length; ++i) {
        upper[i] = to_upper_ascii(id[i]);
        if (digits36.find(upper[i]) == std::string_view::npos) return false;
    }
    char expected[copy_id_length];
    // put_check overwrites the last two characters copied here, so the final comparison can differ
    // only in the check digits.
    std::copy(upper, upper + copy_id_length, expected);
    put_check(expected);
    return std::string_view(expected, copy_id_length) == std::string_view(upper, copy_id_length);
}

}  // namespace velkarn
