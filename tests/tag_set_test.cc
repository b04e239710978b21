// tag_set_test.cc: the tag set against a plain set of folded strings.
#include "tag_set.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>

#include "quorvex.h"

namespace {

std::string folded(const std::string& tag) {
  std::string out = tag;
  for (char& c : out) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
  return out;
}

TEST(TagSet, ATagOnceInAnyLetterCase) {
  TagSet set;
  EXPECT_TRUE(set.insert("FIDO.SYSOP"));
  EXPECT_FALSE(set.insert("FIDO.SYSOP"));
  EXPECT_FALSE(set.insert("fido.Sysop"));
  EXPECT_TRUE(set.insert("FIDO.SYSOP2"));
  EXPECT_TRUE(set.insert("FIDO.SYSO"));
  // Only A to Z fold: other bytes are compared as they are.
  EXPECT_TRUE(set.insert("R50.\xC0"));
  EXPECT_TRUE(set.insert("R50.\xE0"));
  EXPECT_TRUE(set.insert(""));
  EXPECT_FALSE(set.insert(""));
  EXPECT_EQ(set.size(), 6u);
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_TRUE(set.insert("FIDO.SYSOP"));
}

// Enough tags to make the table grow many times, with doubles in other
// letter cases, tags that are prefixes of others and long ones: the set
// answers as a set of the folded strings does.
TEST(TagSet, AgreesWithASetOfFoldedStringsWhileGrowing) {
  std::mt19937 random(7);
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
  TagSet set;
  std::set<std::string> model;
  std::vector<std::string> made;
  for (int i = 0; i < 60000; ++i) {
    std::string tag;
    if (!made.empty() && random() % 3 == 0) {
      tag = made[random() % made.size()];
      if (random() % 2) tag = tag.substr(0, tag.size() / 2);
      for (char& c : tag)
        if (random() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else {
      size_t length = random() % 7 == 0 ? 200 + random() % 900 : 1 + random() % 4;
      for (size_t j = 0; j < length; ++j) tag += chars[random() % chars.size()];
    }
    made.push_back(tag);
    ASSERT_EQ(set.insert(tag), model.insert(folded(tag)).second) << tag;
  }
  EXPECT_EQ(set.size(), model.size());
}

}  // namespace

// The hash folds A to Z only, eight bytes at a time: every byte value in
// every position of tags of one to seventeen bytes.
TEST(TagSet, HashFoldsCapitalsOnlyInEveryPosition) {
  for (size_t length = 1; length <= 17; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string tag(length, 'x');
        tag[at] = static_cast<char>(c);
        std::string other = folded(tag);
        if (other != tag) {
          EXPECT_EQ(folded_tag_hash(tag), folded_tag_hash(other)) << c;
        }
        // A byte that does not fold is itself: its neighbour's case does not
        // stand in for it.
        std::string shifted = tag;
        shifted[at] = static_cast<char>(c ^ 0x20);
        if (folded(shifted) != folded(tag)) {
          EXPECT_NE(folded_tag_hash(tag), folded_tag_hash(shifted)) << c << " at " << at;
        }
      }
    }
  }
}
