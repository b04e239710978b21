// fastecho_test.cc: the rule for FastEcho's area lists.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// Sends FastEcho replies through convert_text under that robot's rule and compares the list that
// comes out. Input and expectation are written with bare newlines, and crlf gives both the line
// ends of real text. The rule remembers the empty lines just passed and the last line written, so
// the order of lines within a text matters as much as the lines themselves.
std::string fastecho(const std::string& text) {
  return convert_text(TOSSER_FASTECHO, crlf(text));
}

TEST(FastEcho, RobotReply) {
  // Forty leading blanks mark a line that carries on the description before it. One blank is left
  // as the gap between the two parts.
  std::string forty(40, ' ');
  std::string input =
      "Available areas for your node\n"
      "\n"
      "'*' - area active  \n"
      "\n"
      "* AREA.ONE ........ First area\n"
      "  AREA.TWO ........ Second area with a long\n" +
      forty + "description continued\n"
      "  CHAT.LOCAL ..... . Local chat   \n"
      "\n"
      "123 areas available\n"
      "--- tear line\n";
  EXPECT_EQ(fastecho(input), crlf("AREA.ONE First area\n"
                                  "AREA.TWO Second area with a long description continued\n"
                                  "CHAT.LOCAL Local chat\n"));
}

// BRAVO follows two empty lines and is lost, while DELTA follows three and is kept. Two leading
// blanks save EASY, but the "* " before FOXTROT does not.
TEST(FastEcho, LineBehindExactlyTwoEmptyLinesIsDropped) {
  std::string input =
      "NET.ALPHA ... One\n\n\n"
      "NET.BRAVO ... Two\n"
      "NET.CHARLIE ... Three\n\n\n\n"
      "NET.DELTA ... Four\n\n\n"
      "  NET.EASY ... Five\n\n\n"
      "* NET.FOXTROT ... Six\n";
  EXPECT_EQ(fastecho(input), crlf("NET.ALPHA One\nNET.CHARLIE Three\nNET.DELTA Four\n"
                                  "NET.EASY Five\n"));
}

TEST(FastEcho, SingleLines) {
  std::string input =
      "AREA.OLD Written by an earlier run\n"
      " one leading blank\n"
      "   three leading blanks\n"
      "  123 areas available\n"
      "Robot text in a sentence\n"
      "*NOBLANK ..... x\n"
      "TAGONLY\n"
      "DOTS.ONLY ........\n"
      "DOT.PAIRS . . . x\n"
      "SIX.BLANKS      x\n"
      ".DOTTED ... x\n" +
      std::string(42, ' ') + "carried on with 42 blanks\n";
  // Carrying on removes 39 blanks: of 42, three remain before "carried". The text joins
  // SIX.BLANKS, because the .DOTTED line between them was not written.
  EXPECT_EQ(fastecho(input), crlf("AREA.OLD Written by an earlier run\n"
                                  " one leading blank\n"
                                  "  three leading blanks\n"
                                  "123 areas available\n"
                                  "TAGONLY\n"
                                  "DOTS.ONLY \n"
                                  "DOT.PAIRS . x\n"
                                  "SIX.BLANKS     x   carried on with 42 blanks\n"));
}

struct LineCase {
  const char* name;
  std::string input;
  std::string output;
};

TEST(FastEcho, Edges) {
  std::string forty(40, ' ');
  // The row with the zero byte passes its length, 17, because a string made from the literal alone
  // would end at that byte.
  const LineCase cases[] = {
      {"blanks alone count as an empty line", "A ... 1\n   \n \nB ... 2\nC ... 3\n",
       "A 1\nC 3\n"},
      {"last line without line end is kept whole", "A ... 1\nB ... 2", "A 1\nB 2\n"},
      {"notes", "[continued]\n--- x\n'*' - area active x\nA ... 1\n", "A 1\n"},
      {"count line", "7 areas available\n77 areas\n", "77 areas\n"},
      {"tab behind the tag stays", "TAG\tdesc .. more\n", "TAG\tdesc more\n"},
      {"lower-case tag", "low.case ... x\n", ""},
      {"high byte in the tag", "T\xC4G ... x\n", ""},
      {"carried-on lines extend the last line written", "A ... 1\nB.x ... 2\n" + forty +
           "more\n" + forty + "and more\n",
       "A 1 more and more\n"},
      {"carried-on line before anything written", forty + "first\nA ... 1\n",
       " first\nA 1\n"},
      {"zero byte before the newline", std::string("A ... 1\0\nB ... 2\n", 17), "B 2\n"},
  };
  for (const LineCase& c : cases) EXPECT_EQ(fastecho(c.input), crlf(c.output)) << c.name;
}

TEST(FastEcho, LineOf1023CharactersContributesNothing) {
  // Its text arrives without a newline and is dropped; the line end that
  // follows is an empty line and counts toward two.
  std::string line(1023, 'X');
  // One empty line stands before the long line and its leftover line end makes two, so B is
  // dropped and C is kept.
  EXPECT_EQ(fastecho("A ... 1\n\n" + line + "\nB ... 2\nC ... 3\n"), crlf("A 1\nC 3\n"));
}

}  // namespace
