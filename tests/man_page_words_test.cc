// man_page_words_test.cc: the manual page names every tosser word the program knows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "robots/robots.h"

namespace {

std::string read_page() {
  std::ifstream in(PROJECT_SOURCE_DIR "/doc/quorvex.1", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each word has an entry of its own in TOSSERS (".TP" then ".B word"), so that
// a robot added to the table without a word on the page fails here.
TEST(ManPage, NamesEveryTosserWord) {
  std::string page = read_page();
  ASSERT_FALSE(page.empty());
  size_t tossers = page.find("\n.SH TOSSERS\n");
  size_t next = page.find("\n.SH ", tossers + 1);
  ASSERT_NE(tossers, std::string::npos);
  std::string section = page.substr(tossers, next - tossers);
  for (int kind = 0; kind < TOSSER_KIND_COUNT; ++kind) {
    std::string word = robot_rules(static_cast<TosserKind>(kind)).word;
    EXPECT_NE(section.find("\n.TP\n.B " + word + "\n"), std::string::npos)
        << "the manual page's TOSSERS have no entry for " << word;
  }
}

}  // namespace
