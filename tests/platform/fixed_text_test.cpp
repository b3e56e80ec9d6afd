// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-size text fields: values are cut at the capacity, never written past it.
#include <gtest/gtest.h>

#include <string>

#include "platform/fixed_text.hpp"

namespace velkarn {
namespace {

TEST(FixedText, CutsAtTheCapacity) {
    fixed_text<5> field("abcdefgh");
    EXPECT_EQ(field, "abcde");
    EXPECT_EQ(field.size(), 5u);
    // Index 5 is one past the last character, so a full field still ends in a NUL outside its
    // capacity.
    EXPECT_EQ(field.c_str()[5], '\0');
    field.append("xyz");
    EXPECT_EQ(field, "abcde");
    field = "ab";
    field.push_back('c');
    EXPECT_EQ(field, "abc");
    // The explicit length 3 brings the NUL and the 'r' into the view; without it the view would
    // end at 'q' and test nothing.
    field = std::string_view("q\0r", 3);
    EXPECT_EQ(field, "q") << "a NUL ends the value";
}

TEST(FixedText, FormatsAndCutsFormattedText) {
    fixed_text<8> field;
    field.format("%s-%03d", "ab", 7);
    EXPECT_EQ(field, "ab-007");
    // Ten digits go into eight places: the first eight stay and "89" is dropped.
    field.format("%s", "0123456789");
    EXPECT_EQ(field, "01234567");
}

TEST(FixedText, AssignsBetweenCapacities) {
    const fixed_text<12> wide("LONGNAME.TXT");
    fixed_text<8> narrow;
    narrow = wide;
    EXPECT_EQ(narrow, "LONGNAME");
    fixed_text<64> wider;
    wider = narrow;
    EXPECT_EQ(wider, "LONGNAME");
    fixed_text<8> copy;
    // Equal capacities make both sides one type, so this is plain copy assignment, unlike the two
    // above.
    copy = narrow;
    EXPECT_EQ(copy, "LONGNAME");
}

TEST(FixedText, ChangesCaseAndTruncates) {
    fixed_text<20> field("Foo.Zip-1");
    field.to_upper();
    EXPECT_EQ(field, "FOO.ZIP-1");
    field.to_lower();
    EXPECT_EQ(field, "foo.zip-1");
    field.truncate(3);
    EXPECT_EQ(field, "foo");
    // A length past the end changes nothing: the three characters are neither padded nor extended.
    field.truncate(10);
    EXPECT_EQ(field, "foo");
    field.clear();
    EXPECT_TRUE(field.empty());
}

}  // namespace
}  // namespace velkarn
