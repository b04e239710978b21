// gecho_test.cc: the rule for GEcho's area lists.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// A case's input and output are written with bare "\n"; the loop passes both through crlf before
// it converts and compares. An empty output means that the line is dropped.
struct LineCase {
  const char* input;
  const char* output;
};

TEST(GEcho, SingleLines) {
  // The marker goes and the first run of blanks and tabs behind the tag becomes one blank, while
  // later runs stay, as in "Local chat   room". A tag with only blanks behind it keeps one of
  // them: "+TRAIL   " gives "TRAIL ".
  const LineCase cases[] = {
      {"+FIDO.TEST      Test area\n", "FIDO.TEST Test area\n"},
      {" LOCAL.CHAT\t\tLocal chat   room\n", "LOCAL.CHAT Local chat   room\n"},
      {"-OLD.AREA \t Old things\n", "OLD.AREA Old things\n"},
      {"+NOGAP\n", "NOGAP\n"},
      {"+TRAIL   \n", "TRAIL \n"},
      {"+low.case x\n", "low.case x\n"},
      {"+\tTAB.FIRST x\n", " TAB.FIRST x\n"},
      {"+ SPACED x\n", ""},
      {"- x\n", ""},
      {"+\n", ""},
      {"--------\n", ""},
      {" 'x' y\n", ""},
      {"\n", ""},
      {"AREA x\n", ""},
      {"*AREA x\n", ""},
      {"+LAST.LINE no newline", "LAST.LINE no newline\n"},
  };
  for (const LineCase& c : cases)
    EXPECT_EQ(convert_text(TOSSER_GECHO, crlf(c.input)), crlf(c.output)) << c.input;
}

TEST(GEcho, RobotReply) {
  std::string reply =
      "Areas available to 2:5020/1042 from 2:5020/52\n"
      "\n"
      " 'x' means the area is linked\n"
      "--------------------------------------------\n"
      "+FIDO.SYSOP        Sysops of FidoNet\n"
      " R50.HUMOR\t\tJokes and   stories\n"
      "-OLD.ONE  Not offered any more\n"
      "--------------------------------------------\n"
      "3 areas\n"
      "--- GEcho 1.20\n";
  EXPECT_EQ(convert_text(TOSSER_GECHO, crlf(reply)),
            crlf("FIDO.SYSOP Sysops of FidoNet\n"
                 "R50.HUMOR Jokes and   stories\n"
                 "OLD.ONE Not offered any more\n"));
}

TEST(GEcho, LongLineIsJudgedInPieces) {
  // The second piece does not begin with a marker character and is dropped.
  std::string line = "+LONG " + std::string(1500, 'd') + "\n";
  // The first piece is 1023 characters: 6 for "+LONG " and 1017 of the 1500 d's. It holds no line
  // end, so none is expected; the other 483 d's are dropped with the second piece.
  std::string expected = "LONG " + std::string(1017, 'd');
  EXPECT_EQ(convert_text(TOSSER_GECHO, crlf(line)), expected);
}

}  // namespace
