// SPDX-License-Identifier: GPL-3.0-or-later
// The IDs of the relayed copies: a message's own ID, and the shape of a copy's ID.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "relay/copy_id.hpp"

namespace velkarn {
namespace {

TEST(OwnMessageId, IsTheDollarWordAfterTheSender) {
    struct Case {
        const char* first_line;
        const char* id;
    };
    const Case cases[] = {
        {"SP KORMUL @ VELKRN < DL1ABC $101_DB0TST\r\n", "101_DB0TST"},  // FBB
        {"SP KORMUL < DL1ABC $12345_GB7BPQ\n", "12345_GB7BPQ"},         // LinBPQ, no @
        {"SB ALL @ EU < DL1ABC $B1\tx\n", "B1"},
        {"SP KORMUL @ VELKRN < DL1ABC\r\n", ""},
        {"SP KORMUL < DL1ABC $\n", ""},  // a '$' alone is no ID
        {"SP $NOTID < DL1ABC\n", ""},    // before the sender: an address
        {"SP K < A $ $LATER\n", "LATER"},
        {"SP K $B\n", "B"},  // no sender mark: the whole line
    };
    for (const Case& c : cases) EXPECT_EQ(own_message_id(c.first_line), c.id) << c.first_line;
}

TEST(CopyId, HasTheRelaysShapeAndDependsOnMessageAndAddress) {
    const message_key one = key_of_message_id("101_DB0TST");
    const message_key two = key_of_message_id("102_DB0TST");
    std::set<std::string> seen;
    for (const message_key& key : {one, two}) {
        for (const char* address : {"DB0RLY", "DL1ABC@DB0XYZ", "KORMUL@VELKRN"}) {
            const std::string id(copy_id(key, address).view());
            EXPECT_EQ(id.size(), copy_id_length);
            EXPECT_TRUE(id.starts_with("7V")) << id;
            EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                      std::string::npos)
                << id;
            EXPECT_TRUE(is_copy_id(id)) << id;
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), 6u) << "each message and address has an ID of its own";
    // Letter case is no part of either.
    EXPECT_EQ(copy_id(key_of_message_id("101_db0tst"), "db0rly").view(),
              copy_id(one, "DB0RLY").view());
}

TEST(CopyId, OnlyAnIdOfTheRelaysShapeIsTakenForACopy) {
    const std::string id(copy_id(key_of_message_id("101_DB0TST"), "DB0RLY").view());
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(is_copy_id(lower)) << "a mailbox may give it back in lower case";
    EXPECT_FALSE(is_copy_id("101_DB0TST"));
    EXPECT_FALSE(is_copy_id(""));
    EXPECT_FALSE(is_copy_id(id.substr(0, 11)));
    EXPECT_FALSE(is_copy_id(id + "0"));
    EXPECT_FALSE(is_copy_id("8V" + id.substr(2)));
    EXPECT_FALSE(is_copy_id(id.substr(0, 5) + "_" + id.substr(6)));
    // Any one character changed breaks the check.
    int caught = 0, changed = 0;
    for (std::size_t at = 2; at < id.size(); ++at) {
        std::string other = id;
        other[at] = other[at] == 'Q' ? 'R' : 'Q';
        ++changed;
        if (!is_copy_id(other)) ++caught;
    }
    EXPECT_EQ(caught, changed);
}

}  // namespace
}  // namespace velkarn
