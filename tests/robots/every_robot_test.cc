// every_robot_test.cc: what every robot's rules do alike, one row a robot.
#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string_view>

#include "robots/robots.h"
#include "test_util.h"

namespace {

std::string pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

struct RobotCase {
  TosserKind kind;
  std::string reply;  // a short list answer in the robot's layout, LF line ends
  std::string list;   // what the rules make of it
};

// One short answer a robot, its last line an area line or the frame behind
// the areas.
std::vector<RobotCase> every_robot() {
  return {
      {TOSSER_FASTECHO,
       "Available areas for your node\n\n* AREA.ONE ........ First area\n"
       "  AREA.TWO ........ Second area\n",
       "AREA.ONE First area\nAREA.TWO Second area\n"},
      {TOSSER_GECHO, "+FIDO.SYSOP        Sysops of FidoNet\n R50.HUMOR\t\tJokes\n",
       "FIDO.SYSOP Sysops of FidoNet\nR50.HUMOR Jokes\n"},
      {TOSSER_SQAFIX, "List of existing areas:\n\nLAST.ONE ....  \"Closed\"\nTAIL.ONE ....  \"Open\n",
       "LAST.ONE Closed\nTAIL.ONE Open\n"},
      {TOSSER_HPT, "*S   FIDOTEST ..................... \"FidoNet test echo\"\n",
       "FIDOTEST FidoNet test echo\n"},
      {TOSSER_SBBSECHO, "CHEESE_ADS        Advertisements\nCHEESE_HUMANSONLY Human posters only\n",
       "CHEESE_ADS Advertisements\nCHEESE_HUMANSONLY Human posters only\n"},
      {TOSSER_CRASHMAIL,
       std::string("*") + pad("FIDOTEST", 28) + "  " + pad("FidoNet test echo", 33) + "  " +
           pad("", 6) + "12\n",
       "FIDOTEST FidoNet test echo\n"},
      {TOSSER_MBSE,
       "SR   FIDOTEST                  FidoNet test echo\n"
       "     R50.SYSOP                 Sysop area of Region 50\n",
       "FIDOTEST FidoNet test echo\nR50.SYSOP Sysop area of Region 50\n"},
      {TOSSER_FMAIL,
       "* FIDOTEST                  FidoNet test echo\n  WHAT'S_HOT!               What's Hot\n",
       "FIDOTEST FidoNet test echo\nWHAT'S_HOT! What's Hot\n"},
      {TOSSER_MYSTIC, "Command: %LIST\n Result: List of all areas:\n   TQW_TEST   Test\n",
       "TQW_TEST Test\n"},
      {TOSSER_BBBS,
       " List of all echo areas available for node 1:153/150.0.\n + = Area already connected\n\n"
       "+WHAT'S_HOT!                    (1:153/757) \"Hot\"\n",
       "WHAT'S_HOT! Hot\n"},
      {TOSSER_JNODE,
       "========== List of echoareas ==========\n  J.ONE - One\n"
       "========== List of echoareas ==========\n",
       "J.ONE One\n"},
      {TOSSER_BINKTERM, "> %LIST\n\nFIDOTEST            FidoNet test echo\nNODESC.AREA\n",
       "FIDOTEST FidoNet test echo\nNODESC.AREA\n"},
  };
}

TEST(EveryRobot, OneRowForEachRobot) {
  std::vector<RobotCase> cases = every_robot();
  ASSERT_EQ(cases.size(), static_cast<size_t>(TOSSER_AUTO));
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].kind, static_cast<TosserKind>(i));
}

// Each rule file defines its row: the table holds it at its kind, under the
// tosser word that node= lines use.
TEST(EveryRobot, TableRowsAtTheirKindsUnderTheirWords) {
  const char* const words[] = {"fastecho", "gecho",  "squish", "hpt",   "sbbsecho",
                               "crashmail", "mbse",  "fmail",  "mystic", "bbbs",
                               "jnode",    "binkterm", "auto"};
  ASSERT_EQ(std::size(words), static_cast<size_t>(TOSSER_KIND_COUNT));
  for (size_t i = 0; i < std::size(words); ++i) {
    TosserKind kind = static_cast<TosserKind>(i);
    EXPECT_EQ(robot_rules(kind).kind, kind) << words[i];
    EXPECT_STREQ(robot_rules(kind).word, words[i]);
    TosserKind parsed = TOSSER_KIND_COUNT;
    std::string_view from_name;
    EXPECT_TRUE(parse_tosser_word(words[i], parsed, from_name));
    EXPECT_EQ(parsed, kind) << words[i];
  }
}

// The order in which auto tries the robots decides a reply that two
// robots' headers take.
TEST(EveryRobot, AutoTriesTheRobotsInItsOrder) {
  const TosserKind expected[] = {TOSSER_HPT,  TOSSER_SBBSECHO, TOSSER_CRASHMAIL,
                                 TOSSER_MBSE, TOSSER_FMAIL,    TOSSER_JNODE,
                                 TOSSER_BINKTERM, TOSSER_MYSTIC, TOSSER_BBBS};
  std::span<const TosserKind> kinds = auto_kinds();
  ASSERT_EQ(kinds.size(), std::size(expected));
  for (size_t i = 0; i < kinds.size(); ++i)
    EXPECT_EQ(kinds[i], expected[i]) << robot_rules(kinds[i]).word;
}

// The answer as it stands, as its last line without a line end (a reply
// cut short keeps that line whole), and in an auto list behind the line
// that names its robot.
TEST(EveryRobot, AnswerConvertedWholeWhereverItStands) {
  for (const RobotCase& c : every_robot()) {
    const char* word = robot_rules(c.kind).word;
    SCOPED_TRACE(word);
    std::string reply = crlf(c.reply);
    EXPECT_EQ(convert_text(c.kind, reply), crlf(c.list));
    EXPECT_EQ(convert_text(c.kind, reply.substr(0, reply.size() - 2)), crlf(c.list));
    std::string marked = std::string(NEW_TEXT_MARKER) + " " + word + "\r\n" + reply;
    EXPECT_EQ(convert_text(TOSSER_AUTO, marked, WHOLE_FILE), crlf(c.list));
    // Another robot's answer in front ends at the marker: nothing of its
    // state carries over.
    std::string behind_sqafix = std::string(NEW_TEXT_MARKER) + " squish\r\n" +
                                crlf("OPEN.ONE ....  \"Never closed\n") + marked;
    EXPECT_EQ(convert_text(TOSSER_AUTO, behind_sqafix, WHOLE_FILE),
              crlf("OPEN.ONE Never closed\n" + c.list));
  }
}

}  // namespace
