// sqafix_test.cc: the rule for SqaFix's area lists.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// Feeds small SqaFix lists through the converter and compares the result byte for byte. The cases
// are written with plain line breaks; both the input and the expected text pass through crlf, so
// the converter reads and writes CRLF lines. The tests go from single lines, through descriptions
// that run over several lines, to one longer than a piece of input. An empty expected output means
// that the line leaves nothing behind.
std::string sqafix(const std::string& text) {
  return convert_text(TOSSER_SQAFIX, crlf(text));
}

struct LineCase {
  const char* input;
  const char* output;
};

// The first and third cases differ by one blank before the quote, and that alone drops the line;
// in the second case a colon takes that blank's place. An empty description still keeps the blank
// after the name.
TEST(SqaFix, SingleLines) {
  const LineCase cases[] = {
      {"FIDO.TEST .........  \"Test area\"\n", "FIDO.TEST Test area\n"},
      {"NET.NEWS ......: \"News\"\n", "NET.NEWS News\n"},
      {"FIDO.TEST ......... \"Test area\"\n", ""},
      {"EIGHT .X \"x\"\n", "EIGHT x\n"},
      {"ONE ....  \"Desc\" (read-only)\n", "ONE Desc\n"},
      {"TWO ....  xyz \"Desc\"\n", "TWO Desc\n"},
      {"THREE ....  \"\"\n", "THREE \n"},
      {"FOUR ....  no quote\n", ""},
      {"four ....  \"x\"\n", ""},
      {"FIVE.....  \"x\"\n", ""},
      {"SIX\n", ""},
      {"NINE ....\n", ""},
      {"END.AREA ....  \"Desc\"", "END.AREA Desc\n"},
      {"List of existing areas:\n", ""},
      {"--- any text\n", ""},
  };
  for (const LineCase& c : cases) EXPECT_EQ(sqafix(c.input), crlf(c.output)) << c.input;
}

TEST(SqaFix, DescriptionsOverSeveralLines) {
  std::string input =
      "List of existing areas:\n"
      "\n"
      "LONG.ONE .......  \"A description that\n"
      "--- tear\n"
      " * Origin: any text\n"
      "( continued in the next message )\n"
      "( continued from the previous message )\n" +
      std::string(24, ' ') + "goes on here\n" + std::string(22, ' ') +
      "and ends here.\" more\n"
      "NEXT.ONE ....  \"Open\n"
      "    too short\n"
      "LAST.ONE ....  \"Closed\"\n"
      "NOTE: read this\n"
      "TAIL.ONE ....  \"Never closed\n";
  // Tear, origin and "continued" lines leave LONG.ONE open, and the deep indents shrink to one
  // blank. Four blanks are too few to continue NEXT.ONE, and the end of the input closes TAIL.ONE.
  EXPECT_EQ(sqafix(input), crlf("LONG.ONE A description that goes on here and ends here.\n"
                                "NEXT.ONE Open\n"
                                "LAST.ONE Closed\n"
                                "TAIL.ONE Never closed\n"));
}

TEST(SqaFix, Edges) {
  std::string indent(24, ' ');
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"a failing area line ends an open description",
       "OPEN ....  \"x\nNOTE: read this\n" + indent + "orphan\"\n", "OPEN x\n"},
      {"continuation while nothing is open", indent + "orphan\"\n", ""},
      {"continuation while open", "OPEN ....  \"x\n" + indent + "orphan\"\n",
       "OPEN x orphan\n"},
      {"blanks alone add one blank", "OPEN ....  \"x\n" + std::string(30, ' ') + "\n",
       "OPEN x \n"},
      {"closing quote alone", "OPEN ....  \"x\n" + indent + "\"\n", "OPEN x \n"},
      {"dropped lines do not break the join",
       "OPEN ....  \"x\n\n---\n   short\n" + indent + "y\"\n", "OPEN x y\n"},
      {"no area line at all", "Hello\nworld\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sqafix(c.input), crlf(c.output)) << c.name;
}

TEST(SqaFix, LongDescriptionPieceKeepsTheLineOpen) {
  std::string description(1500, 'd');
  std::string input = "BIG ....  \"" + description + "\"\nNEXT ....  \"n\"\n";
  // The first piece is written whole and leaves the line open; the second
  // begins with 'd', which is no area name character, so it is dropped.
  std::string first = "BIG " + std::string(1023 - 11, 'd');
  // The text before the description takes 11 characters, so a piece of 1023 holds 1012 of the 1500
  // letters; the other 488 are lost.
  EXPECT_EQ(sqafix(input), first + crlf("\nNEXT n\n"));
}

}  // namespace
