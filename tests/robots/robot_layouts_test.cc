// robot_layouts_test.cc: the robots' layouts that lost areas or words, each with its reproducer,
// and the written form of each kind's lists: what its rules write and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "convert.h"
#include "list_merge.h"
#include "robots/robots.h"
#include "test_util.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }
std::string fence() { return std::string(38, '-'); }

// The rest of a wrapped description, right-aligned to column 78.
std::string hpt_rest(const std::string& rest) { return blanks(78 - rest.size()) + rest; }

struct Case {
  TosserKind kind;
  const char* what;
  std::string input;
  std::string output;
};

TEST(RobotLayouts, Reproducers) {
  const std::string official =
      "\"Official\" news of the region, from the regional coordinator and the hubs, daily\"";
  const Case cases[] = {
      // A tag that ends in a dot stays, also on the next run.
      {TOSSER_MBSE, "a tag ending in a dot",
       "SR   FIDO.                     Fido dot\nSR   FIDO.X                    Fido X\n",
       "FIDO. Fido dot\nFIDO.X Fido X\n"},
      {TOSSER_HPT, "lower-case and digits-only tags",
       "*    linux ..... \"Linux\"\n*    1984 ..... \"Orwell\"\n*    concord\n",
       "linux Linux\n1984 Orwell\nconcord\n"},
      // hpt: the first word ends in a quote, the rest comes in the next line.
      {TOSSER_HPT, "a first word that ends in a quote",
       "*    R50.NEWS " + std::string(78 - (6 + 8 + 4 + 11), '.') + " \"\"Official\"\n" +
           hpt_rest(official.substr(11)) + "\n",
       "R50.NEWS \"Official\" news of the region, from the regional coordinator and the hubs, "
       "daily\n"},
      // hpt: the rest of a first-word wrap that begins with a quote keeps it.
      {TOSSER_HPT, "a rest that begins with a quote",
       "*    R50.HUB " + std::string(78 - (6 + 7 + 4 + 9), '.') + " \"Regional\n" +
           hpt_rest("\"hub\" news of the region, from the coordinator and the hubs\"") + "\n",
       "R50.HUB Regional \"hub\" news of the region, from the coordinator and the hubs\n"},
      // hpt: a rest of exactly 78 characters has no blank in front of it.
      {TOSSER_HPT, "a rest of 78 characters starts in column 1",
       "*    R50.LONG " + std::string(78 - (6 + 8 + 4 + 5), '.') + " \"Long\n" +
           std::string(77, 'x') + "\"\n",
       "R50.LONG Long " + std::string(77, 'x') + "\n"},
      {TOSSER_HPT, "the whole description of 78 characters in column 1",
       "*    A_VERY_LONG_AREA_TAG_NAME_THAT_TAKES_SPACE_IN_THE_LINE\n\"" + std::string(76, 'y') +
           "\"\n",
       "A_VERY_LONG_AREA_TAG_NAME_THAT_TAKES_SPACE_IN_THE_LINE " + std::string(76, 'y') + "\n"},
      // hpt 1.4: two flag columns, its legend, counts and link line.
      {TOSSER_HPT, "hpt 1.4's two flag columns",
       "Available areas for 2:5020/9999.1\n\n*R R50.SYSOP .............. \"Sysops\"\n"
       "   NODESC\n"
       "'*' = area is active\n'R' = area is readonly for you\n\n"
       " 2 area(s) available, 1 area(s) active\n for link: 2:5020/9999.1\n",
       "R50.SYSOP Sysops\nNODESC\n"},
      // hpt: a tear line inside the quoted request does not end the quote.
      {TOSSER_HPT, "a tear line inside the quoted request",
       "*    A ... \"a\"\nFollowing is the original message text\n" + fence() +
           "\n%LIST\n--- GoldED+/LNX 1.1.5\n*    QUOTED ..... \"not an area\"\n" + fence() +
           "\n\n--- hpt/lnx 1.9 areafix\n",
       "A a\n"},
      // BBBS: a wrapped line that ends in a quote is no end.
      {TOSSER_BBBS, "a wrapped line that ends in a quote",
       " List of all echo areas available for node 1:153/150.0.\n\n"
       "+R50.NEWS                       (1:153/757) \"News of the region, from \"the\"\n" +
           blanks(32) + "regional coordinator\"\n+R50.SYSOP                      (1:153/757) \"Sysops\"\n",
       "R50.NEWS News of the region, from \"the\" regional coordinator\nR50.SYSOP Sysops\n"},
      // binkterm-php: a glued row whose first word holds a quote.
      {TOSSER_BINKTERM, "a long lower-case tag glued to a quoted description",
       "> %LIST\n\nan_area_of_lower_case\"Quoted\" words\n",
       "an_area_of_lower_case \"Quoted\" words\n"},
  };
  for (const Case& c : cases) {
    std::string converted = convert_text(c.kind, crlf(c.input));
    EXPECT_EQ(converted, crlf(c.output)) << robot_rules(c.kind).word << ": " << c.what;
    EXPECT_EQ(convert_text(c.kind, converted, WHOLE_FILE), converted)
        << robot_rules(c.kind).word << ": " << c.what;
  }
}

// Each kind's written form takes what its rules write, and refuses the
// robot's own lines, which in a list's old text (a reply pasted by hand)
// then go through the rules like the reply's other lines.
TEST(RobotLayouts, WrittenFormOfEachKind) {
  struct Form {
    TosserKind kind;
    std::vector<const char*> takes;
    std::vector<const char*> refuses;
  } forms[] = {
      {TOSSER_HPT,
       {"linux Linux\n", "FIDO. x\n", "1984\n", "WHAT'S_HOT! x\n", "R50.NEWS \"Official\" news\n"},
       {"'R' = area is readonly for you\n", "'S' = area is rescanable\n",
        "Available areas for 2:5020/1\n", "Following is the original message text\n",
        "Your limit is 5 areas for subscription\n"}},
      {TOSSER_SBBSECHO, {"Cheese_Ads Ads\n", "None. x\n"},
       {"None.\n", "Continued in next message...\n"}},
      {TOSSER_CRASHMAIL, {"A_TAG x\n", "Totally\n"},
       {"Totally 4 areas, you are connected to 2 of them.\n",
        "A '*' means that you are connected to the area.\n", "12 linked areas.\n",
        "This is a list of all available areas at 2:200/100.0:\n"}},
      {TOSSER_MBSE, {"FIDOTEST FidoNet\n", "SR Paused\n"},
       {"SR P ULL.GYP Gypsies\n", "SRPC TAG x\n", "Dear John Doe:\n", "4 Available areas.\n",
        "4 Total Available areas.\n", "Group FIDONET - FidoNet echomail\n", "Con means:\n"}},
      {TOSSER_FMAIL, {"FM.ONE One\n"},
       {"Available areas for 2:280/5555:\n", "You are connected to 2 of 4 available areas.\n"}},
      {TOSSER_MYSTIC, {"SN_ALIEN Aliens\n"}, {"Your AREAFIX request has been processed\n"}},
      {TOSSER_JNODE, {"fidotest Test\n", "lower.case\n"}, {"Legend: * - subscribed\n"}},
      {TOSSER_BINKTERM,
       {"A_VERY_LONG_AREA_TAG_NAME_OVER_28 Long tag example\n", "FIDOTEST FidoNet\n"},
       {"A_VERY_LONG_AREA_TAG_NAME_OVER_28Long tag example\n", "No areas available.\n",
        "Unknown command: %FOO\n"}},
      {TOSSER_GECHO, {"low.case x\n", "SU.GENERAL General talk\n"}, {"400 areas\n", "+TAG x\n"}},
      {TOSSER_SQAFIX, {"UA.GENERAL Talk\n", "UA.NODESC\n"}, {"UA.GENERAL \"Talk\"\n"}},
  };
  for (const Form& f : forms) {
    const RobotRules& rules = robot_rules(f.kind);
    for (const char* line : f.takes)
      EXPECT_TRUE(rules.written_form(line, std::strlen(line))) << rules.word << ": " << line;
    for (const char* line : f.refuses)
      EXPECT_FALSE(rules.written_form(line, std::strlen(line))) << rules.word << ": " << line;
  }
}

// A reply pasted into a list by hand converts as the same reply harvested:
// its legends and counts are no areas, its status lines are read.
TEST(RobotLayouts, APastedReplyConvertsLikeAHarvestedOne) {
  const Case cases[] = {
      {TOSSER_HPT, "hpt",
       "Available areas for 2:5020/1\n\n*    linux ..... \"Linux\"\n\n'*' = area is active\n"
       "'R' = area is readonly for you\n\n 1 area(s) available, 1 area(s) linked\n\n"
       "Following is the original message text\n" +
           fence() + "\n%LIST\nQUOTED.BARE\n" + fence() + "\n\n--- hpt areafix\n",
       "linux Linux\n"},
      {TOSSER_MBSE, "mbse",
       "Dear John Doe:\nGroup FIDO - FidoNet (2:280/1@fidonet)\nSR P ULL.GYP               Gypsies\n"
       "1 Available area.\n\n1 Total Available areas.\nCon means:\n",
       "ULL.GYP Gypsies\n"},
      {TOSSER_CRASHMAIL, "crashmail",
       "Totally 1 areas, you are connected to 1 of them.\n"
       "A '*' means that you are connected to the area.\n",
       ""},
      {TOSSER_BINKTERM, "binkterm-php",
       "> %LIST\n\nA_VERY_LONG_AREA_TAG_NAME_OVER_28Long tag example\n",
       "A_VERY_LONG_AREA_TAG_NAME_OVER_28 Long tag example\n"},
      {TOSSER_SBBSECHO, "sbbsecho", "S.ONE  One\nContinued in next message...\nNone.\n",
       "S.ONE One\n"},
  };
  for (const Case& c : cases) {
    std::string old_text = crlf("OLD.AREA Kept\n" + c.input);
    EXPECT_EQ(convert_text(c.kind, old_text, WHOLE_FILE), crlf("OLD.AREA Kept\n" + c.output))
        << c.what;
  }
}

}  // namespace

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl + 1 - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Converting a converted list changes nothing, for every kind, whatever the
// list held: the robots' real replies as old text and as new text behind a
// marker, cut, shuffled and mixed with each other's lines.
TEST(RobotLayouts, ConvertingAConvertedListChangesNothing) {
  std::vector<std::string> samples;
  for (const char* name :
       {"hpt-list-reply-lovlynet", "sbbsecho-list-reply-cheesenet", "mystic-list-reply-tqwnet",
        "mystic-list-reply-spooknet", "areamgr-table-reply-agoranet",
        "bbbs-list-reply-1-153-757-excerpt"})
    samples.push_back(read_file(QUORVEX_TEST_DATA "/samples/" + std::string(name) + ".txt"));
  std::vector<std::string> pool;
  for (const std::string& sample : samples)
    for (const std::string& line : split_lines(sample)) pool.push_back(line);
  const TosserKind kinds[] = {TOSSER_FASTECHO, TOSSER_GECHO, TOSSER_SQAFIX, TOSSER_HPT,
                              TOSSER_SBBSECHO, TOSSER_CRASHMAIL, TOSSER_MBSE, TOSSER_FMAIL,
                              TOSSER_MYSTIC, TOSSER_BBBS, TOSSER_JNODE, TOSSER_BINKTERM,
                              TOSSER_AUTO};
  std::mt19937 rng(25);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    if (round < static_cast<int>(samples.size())) {
      text = samples[round];
    } else {
      size_t lines = std::uniform_int_distribution<size_t>(1, 60)(rng);
      for (size_t i = 0; i < lines; ++i)
        text += pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
    }
    for (TosserKind kind : kinds) {
      // FastEcho's and GEcho's rules are the robots' own, which change a
      // few odd lines on every run (a line of leading blanks loses one;
      // GEcho writes a line whose marker a tab followed with a blank in
      // front, which the next run reads as a marker); their round trip
      // holds for what the robots send.
      if (kind == TOSSER_FASTECHO || kind == TOSSER_GECHO) continue;
      for (bool as_reply : {false, true}) {
        std::string input = crlf(text);
        if (as_reply)
          input = std::string(NEW_TEXT_MARKER) + " " +
                  robot_rules(kind == TOSSER_AUTO ? TOSSER_HPT : kind).word + "\r\n" + input;
        std::string once = convert_text(kind, input, WHOLE_FILE);
        EXPECT_EQ(convert_text(kind, once, WHOLE_FILE), once)
            << robot_rules(kind).word << (as_reply ? " reply" : " old text") << ", round " << round
            << ":\n" << text;
      }
    }
  }
}

}  // namespace

namespace {

std::string cm_row(const std::string& tag, const std::string& description) {
  return " " + tag + std::string(28 - tag.size(), ' ') + "  " + description +
         std::string(33 - description.size(), ' ') + "         ?\r\n";
}

// Only an area that may go on runs into the next reply: a whole reply keeps
// its own areas, and counts as whole, also with another reply behind it.
TEST(RobotLayouts, AReplyKeepsItsAreasBeforeTheNext) {
  JournalReply whole;
  whole.kind = TOSSER_CRASHMAIL;
  whole.text = "This is a list of all available areas at 2:5020/6.0:\r\n\r\n" + cm_row("CM.ONE", "One") +
               cm_row("CM.TWO", "Two") +
               "\r\nTotally 2 areas, you are connected to 0 of them.\r\n";
  JournalReply next = whole;
  next.text = cm_row("CM.THREE", "Three");
  ListMerge merge({whole, next}, false, false, true, TOSSER_CRASHMAIL);
  EXPECT_TRUE(merge.has_whole_reply());
}

}  // namespace

namespace {

struct Area {
  std::string tag;
  std::string description;  // empty: none
};

// A row as fidoconf's formatAreaList(al, 78, " *") of hpt 0.9.7 to 1.2.4
// writes it: one flag column, the tag, dots and the quoted description
// ending in column 78; too long, the first word ends the tag line and the
// rest is right-aligned to 78 in the next, or the tag stands alone.
std::string hpt_124_row(const Area& a, bool active) {
  std::string line = std::string(1, active ? '*' : ' ') + " " + a.tag;
  if (a.description.empty()) return line + "\n";
  const size_t maxlen = 78;
  size_t clen = 2 + a.tag.size();
  std::string desc = "\"" + a.description + "\"";
  if (clen + 3 + desc.size() <= maxlen)
    return line + " " + std::string(maxlen - (clen + 2 + desc.size()), '.') + " " + desc + "\n";
  size_t space = desc.find(' ');
  if (space != std::string::npos && space + clen + 3 <= maxlen) {
    std::string rest = desc.substr(space + 1);
    return line + " " + std::string(maxlen - (clen + 2 + space), '.') + " " +
           desc.substr(0, space) + "\n" + blanks(maxlen - rest.size()) + rest + "\n";
  }
  return line + "\n" + blanks(maxlen - desc.size()) + desc + "\n";
}

// A %LIST row of SqaFix 0.99b8 (DoSetAreaName and DoAddAreaInfo): the tag,
// dots to the longest tag's width (at most 39) plus four, the status padded
// to 10, the group in brackets, the quoted description wrapped at 78 with
// continuation lines indented to the quote's column plus one; a tag longer
// than the dots stands alone and its row goes on from a full run of dots.
std::string sqafix_row(const Area& a, size_t longest, const std::string& status, char group) {
  const size_t width = 78;
  size_t dots_width = std::min<size_t>(longest, width / 2);
  std::string text = a.tag + " ";
  long dots = static_cast<long>(dots_width) - static_cast<long>(text.size()) + 4;
  if (dots > 0)
    text += std::string(static_cast<size_t>(dots), '.');
  else
    text += "\n" + std::string(dots_width + 4, '.');
  std::string padded = status;
  padded.resize(10, ' ');
  text += " " + padded + " [" + group + "] ";
  size_t indent = text.size() - (text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (a.description.empty()) return text + "\n";
  if (width < indent + 10 || width > indent + a.description.size())
    return text + "\"" + a.description + "\"\n";
  text += "\"";
  std::string_view rest = a.description;
  for (bool first = true;; first = false) {
    size_t n = 0, space = std::string::npos;
    for (; n < rest.size() && indent + n < width; ++n)
      if (rest[n] == ' ') space = n;
    if (!first) text += blanks(indent) + " ";
    if (n == rest.size()) return text + std::string(rest) + "\"\n";
    size_t cut = space == std::string::npos ? n : space;
    text += std::string(rest.substr(0, cut)) + "\n";
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
}

// The older robot versions still answering, and lines re-wrapped by hand: each
// layout as the robot's source writes it.
TEST(RobotLayouts, OlderVersionsAndRewrappedLines) {
  const std::string long_description =
      "Regional news of the region, from the coordinator and the hubs, every day of the week";
  const std::string long_tag = "A.VERY.LONG.AREA.TAG.NAME.THAT.TAKES.SPACE.IN.THE.LINE";
  const Area sqa[] = {{"R50.SYSOP", "Sysop area of Region 50"},
                      {"R50.NEWS", long_description},
                      {"R50.NODESC", ""},
                      {long_tag, "Long tag"}};
  const std::string fence(38, '-');
  const Case cases[] = {
      // hpt: a line in the full form after a tag-only line, as wide as a
      // right-aligned rest, is an area of its own.
      {TOSSER_HPT, "a complete line of 78 after a tag-only line",
       "*    ZZ.NODESC\n S M ZZ.SYSOP " + std::string(78 - (14 + 1 + 25), '.') +
           " \"Sysop area of Region 50\"\n",
       "ZZ.NODESC\nZZ.SYSOP Sysop area of Region 50\n"},
      {TOSSER_HPT, "a complete line of 78 after a quoted word",
       "*    ZZ.WORD ..... \"Word\"\n*SR  ZZ.SYSOP " + std::string(78 - (14 + 1 + 25), '.') +
           " \"Sysop area of Region 50\"\n",
       "ZZ.WORD Word\nZZ.SYSOP Sysop area of Region 50\n"},
      {TOSSER_HPT, "hpt 1.2.4's one flag column, its wraps and its footer",
       "Available areas for 2:5020/1042\n\n" + hpt_124_row({"R50.SYSOP", "Sysops"}, true) +
           hpt_124_row({"R50.NODESC", ""}, false) +
           hpt_124_row({"R50.NEWS", long_description}, false) +
           hpt_124_row({long_tag, "Supercalifragilisticexpialidocious_word_without_spaces"}, true) +
           hpt_124_row({"R50.LAST", "Last"}, false) +
           "\n'*' = area active for 2:5020/1042\n5 areas available, 2 areas active\n"
           "\nYour limit is 10 areas for subscribe\n\n--- hpt/lnx 1.2.4 areafix\n",
       "R50.SYSOP Sysops\nR50.NODESC\nR50.NEWS " + long_description + "\n" + long_tag +
           " Supercalifragilisticexpialidocious_word_without_spaces\nR50.LAST Last\n"},
      // Each part but the last ends with an empty line and the split note.
      {TOSSER_HPT, "hpt 1.2.4's split note inside an area",
       "*" + hpt_124_row({"R50.NEWS", long_description}, true).substr(1, 78) +
           "\n\n > message splitted...\n--- hpt/lnx 1.2.4 areafix\n" +
           hpt_124_row({"R50.NEWS", long_description}, true).substr(79) +
           hpt_124_row({"R50.SYSOP", "Sysops"}, true),
       "R50.NEWS " + long_description + "\nR50.SYSOP Sysops\n"},
      {TOSSER_SQAFIX, "SqaFix 0.99b8's %LIST report",
       "\nList of existing areas available for node 2:5020/1042\n" + std::string(52, '-') + "\n" +
           sqafix_row(sqa[0], long_tag.size(), "Active", 'A') +
           sqafix_row(sqa[1], long_tag.size(), "Passive", 'a') +
           sqafix_row(sqa[2], long_tag.size(), "Unlinked", ' ') +
           sqafix_row(sqa[3], long_tag.size(), "Restricted", 'B') + "\n",
       "R50.SYSOP Sysop area of Region 50\nR50.NEWS " + long_description +
           "\nR50.NODESC\n" + long_tag + " Long tag\n"},
      {TOSSER_SQAFIX, "SqaFix 0.99b8's short tags",
       "List of existing areas available for node 2:5020/1042\n" +
           sqafix_row(sqa[0], 10, "Active", 'A') + sqafix_row(sqa[1], 10, "Active", 'A'),
       "R50.SYSOP Sysop area of Region 50\nR50.NEWS " + long_description + "\n"},
      // The same rows in the other reports of one answer are no areas.
      {TOSSER_SQAFIX, "SqaFix 0.99b8's %QUERY report behind its %LIST report",
       "List of existing areas available for node 2:5020/1042\n" +
           sqafix_row(sqa[0], 10, "Active", 'A') +
           "\nList of all areas linked to node 2:5020/1042\n" + std::string(44, '-') + "\n" +
           sqafix_row(sqa[1], 10, "Active", 'A') + "\nSummary of echo link changes for node "
           "2:5020/1042\nR50.NEWS ....... Linked\n",
       "R50.SYSOP Sysop area of Region 50\n"},
  };
  for (const Case& c : cases) {
    std::string converted = convert_text(c.kind, crlf(c.input));
    EXPECT_EQ(converted, crlf(c.output)) << robot_rules(c.kind).word << ": " << c.what << "\n"
                                         << c.input;
    EXPECT_EQ(convert_text(c.kind, converted, WHOLE_FILE), converted)
        << robot_rules(c.kind).word << ": " << c.what;
  }
}

}  // namespace
