// list_merge_test.cc: replies merged into a list, each area once, gone areas and pruning, the journal.
#include "list_merge.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "convert.h"
#include "journal.h"
#include "paths.h"
#include "robots/robots.h"
#include "test_util.h"

namespace {

// Sets only the kind and the text; the other fields of the record keep their defaults. The text
// goes through crlf, so the tests can write their replies with plain line ends.
JournalReply reply(TosserKind kind, const std::string& text) {
  JournalReply r;
  r.kind = kind;
  r.text = crlf(text);
  return r;
}

// In these replies the '+' and the two spaces after the tag are the robot's format: "+SU.ONE  One"
// stands in the list as "SU.ONE One".
JournalReply gecho(const std::string& text) { return reply(TOSSER_GECHO, text); }

// What one run leaves behind, copied out so that the checks can still read it when the merger, the
// platform and the directory of that run are gone.
struct Merged {
  // Starts at a value other than the 0 the tests expect, so a result that was never set can't pass
  // for success.
  int result = -1;
  std::string list;
  uint32_t areas = 0;
  bool unchanged = false;
  GoneAreas gone;
  std::string output;
};

// The list (kind's rules) with the replies merged in, through the real
// conversion on a file.
Merged merge(TosserKind kind, const std::string& old_list, const std::vector<JournalReply>& replies,
             bool prune = false, bool prune_over_half = false, bool exists = true) {
  TempDir dir;
  std::string list = dir.path("up.lst");
  // With exists false there is no file at all, which is another case than a file that is there and
  // empty.
  if (exists) write_file(list, old_list);
  char temp[TEMP_PATH_CAPACITY];
  make_temp_path(list.c_str(), temp);
  CapturePlatform platform;
  // The job holds only a pointer to the merger, and the gone areas are read from it after the
  // conversion, so it has to live until the end of this function.
  ListMerge merger(replies, prune, prune_over_half);
  ListJob job;
  job.kind = kind;
  // Points into the string above, as temp_path points into the buffer: both must stay alive and
  // unchanged while convert_list runs.
  job.path = list.c_str();
  job.temp_path = temp;
  job.merge = &merger;
  ListOutcome outcome;
  Merged m;
  m.result = convert_list(platform, job, outcome);
  // Read back from disk, so the checks see the file under the list's own name and not just what
  // the merge handed on.
  m.list = read_file(list);
  m.areas = outcome.areas;
  m.unchanged = outcome.unchanged;
  m.gone = merger.gone();
  m.output = platform.output;
  return m;
}

// In the overlapping case SU.B stays on the second line while its description goes from b to b2 to
// b3; SU.C and SU.D are new and follow the old lines in the order in which the replies first name
// them.
TEST(ListMerge, EachAreaOnceOverRepeatedAndOverlappingReplies) {
  struct Case {
    const char* what;
    std::string old_list;
    std::vector<JournalReply> replies;
    std::string expected;
  } cases[] = {
      {"two identical replies", "",
       {gecho("+SU.ONE  One\n+SU.TWO  Two\n"), gecho("+SU.ONE  One\n+SU.TWO  Two\n")},
       "SU.ONE One\nSU.TWO Two\n"},
      {"three identical replies over the list they made", "SU.ONE One\nSU.TWO Two\n",
       {gecho("+SU.ONE  One\n+SU.TWO  Two\n"), gecho("+SU.ONE  One\n+SU.TWO  Two\n"),
        gecho("+SU.ONE  One\n+SU.TWO  Two\n")},
       "SU.ONE One\nSU.TWO Two\n"},
      {"overlapping: the first line keeps its place, the newest description counts",
       "SU.A a\nSU.B b\n",
       {gecho("+SU.C  c\n+SU.B  b2\n"), gecho("+SU.B  b3\n+SU.D  d\n")},
       "SU.A a\nSU.B b3\nSU.C c\nSU.D d\n"},
      {"an empty description takes none away", "SU.A Alpha\n",
       {gecho("+SU.A  Newer\n+SU.B  Beta\n"), gecho("+SU.A\n+SU.B\n")},
       "SU.A Newer\nSU.B Beta\n"},
      {"an old area without a description gets one", "SU.A\n", {gecho("+SU.A  Alpha\n")},
       "SU.A Alpha\n"},
      {"doubles that an earlier version left: the first line counts",
       "SU.X one\nSU.Y y\nsu.x two\nSU.Y\n", {}, "SU.X one\nSU.Y y\n"},
      {"a double that a reply names: its first line takes the new description",
       "SU.X one\nSU.Y y\nSU.X two\n", {gecho("+SU.X  three\n")}, "SU.X three\nSU.Y y\n"},
      {"a reply's own doubles", "", {gecho("+SU.A  a\n+SU.A  b\n")}, "SU.A b\n"},
  };
  for (const Case& c : cases) {
    Merged m = merge(TOSSER_GECHO, crlf(c.old_list), c.replies);
    EXPECT_EQ(m.result, 0) << c.what;
    EXPECT_EQ(m.list, crlf(c.expected)) << c.what;
    // Neither dropping doubles nor replacing a description prints a message.
    EXPECT_EQ(m.output, "") << c.what;
    EXPECT_TRUE(m.gone.shown.empty()) << c.what;  // no GEcho reply is known whole
  }
}

// An area that one part of a split reply leaves open goes on in the next
// part: a SqaFix description behind "( continued in the next message )", a
// FastEcho line that the robot carries on at the start of the next part.
TEST(ListMerge, AnAreaLeftOpenGoesOnInTheNextPart) {
  const std::string forty(40, ' ');
  struct Case {
    const char* what;
    TosserKind kind;
    std::vector<std::string> parts;
    std::string expected;
  } cases[] = {
      {"a SqaFix description", TOSSER_SQAFIX,
       {"List of existing areas:\n\nAREA.A ......  \"First area\"\n"
        "AREA.B ......  \"Second area\n( continued in the next message )\n--- SqaFix\n",
        "( continued from the previous message )\n" + std::string(24, ' ') +
            "goes on\"\nAREA.C ....  \"Third\"\n--- SqaFix\n"},
       "AREA.A First area\nAREA.B Second area goes on\nAREA.C Third\n"},
      {"a SqaFix description over three parts", TOSSER_SQAFIX,
       {"AREA.B ......  \"Second\n", std::string(24, ' ') + "area\n",
        std::string(24, ' ') + "goes on\"\n"},
       "AREA.B Second area goes on\n"},
      {"a FastEcho line", TOSSER_FASTECHO,
       {"* FE.ONE ..... One\n  FE.TWO ..... Jokes that go on\n",
        forty + "and on\n  FE.THREE ..... Three\n\n3 areas available\n--- FastEcho\n"},
       "FE.ONE One\nFE.TWO Jokes that go on and on\nFE.THREE Three\n"},
      {"a FastEcho line carried on twice", TOSSER_FASTECHO,
       {"* FE.ONE ..... One\n", forty + "two\n", forty + "three\n"}, "FE.ONE One two three\n"},
  };
  for (const Case& c : cases) {
    std::vector<JournalReply> replies;
    for (const std::string& part : c.parts) replies.push_back(reply(c.kind, part));
    Merged m = merge(c.kind, "", replies, false, false, false);
    EXPECT_EQ(m.result, 0) << c.what;
    EXPECT_EQ(m.list, crlf(c.expected)) << c.what;
  }
}

// A list that this program wrote and nobody changed since holds each area
// once: its tags are not searched for doubles, and the replies' areas are
// merged as into any list. Once the list is another version (a sysop's edit
// added a double), the search is back.
TEST(ListMerge, AListKnownAsWrittenIsNotSearchedForDoubles) {
  TempDir dir;
  std::string list = dir.path("up.lst");
  char temp[TEMP_PATH_CAPACITY];
  make_temp_path(list.c_str(), temp);
  auto run = [&](const FileInfo& clean) {
    CapturePlatform platform;
    ListMerge merger({gecho("+SU.B  b2\n+SU.NEW  new\n")}, false, false);
    ListJob job;
    job.kind = TOSSER_GECHO;
    job.path = list.c_str();
    job.temp_path = temp;
    job.merge = &merger;
    job.clean_version = clean;
    ListOutcome outcome;
    EXPECT_EQ(convert_list(platform, job, outcome), 0);
    return read_file(list);
  };
  // Doubles only a changed list can hold: with the version named clean,
  // the one of a tag that no reply names stays, the replies' are dropped.
  write_file(list, crlf("SU.A a\nSU.B b\nSU.A again\nSU.B b\n"));
  FileInfo version = HostPlatform().stat(list.c_str());
  EXPECT_EQ(run(version), crlf("SU.A a\nSU.B b2\nSU.A again\nSU.NEW new\n"));
  write_file(list, crlf("SU.A a\nSU.B b\nSU.A again\nSU.B b\n"));
  EXPECT_EQ(run(version), crlf("SU.A a\nSU.B b2\nSU.NEW new\n"));
  EXPECT_EQ(run(FileInfo()), crlf("SU.A a\nSU.B b2\nSU.NEW new\n"));
}

// Tags are compared as the tossers compare them, ASCII letters without
// regard to case; the list's line keeps its own spelling.
TEST(ListMerge, TagsComparedWithoutRegardToCase) {
  // The second reply line has no description, so r50.sysop1 keeps its x. Both tags meet a line
  // that is there already, which makes the count 2 and not 4.
  Merged m = merge(TOSSER_HPT, crlf("Su.Mixed old\nr50.sysop1 x\n"),
                   {reply(TOSSER_HPT, "*S   SU.MIXED ..... \"new\"\n*S   R50.SYSOP1\n")});
  EXPECT_EQ(m.list, crlf("Su.Mixed new\nr50.sysop1 x\n"));
  EXPECT_EQ(m.areas, 2u);
}

// The reply's line converts to exactly the line the list has. The area is still counted, so a
// count above 0 doesn't mean that the list was written.
TEST(ListMerge, AListThatWouldNotChangeIsNotWritten) {
  Merged m = merge(TOSSER_GECHO, crlf("SU.ONE One\n"), {gecho("+SU.ONE  One\n")});
  EXPECT_EQ(m.result, 0);
  EXPECT_TRUE(m.unchanged);
  EXPECT_EQ(m.areas, 1u);
  // The first replies of a list that does not exist yet make it.
  Merged made = merge(TOSSER_GECHO, "", {gecho("+SU.ONE  One\n")}, false, false, false);
  EXPECT_EQ(made.result, 0);
  EXPECT_EQ(made.list, crlf("SU.ONE One\n"));
}

// hpt's %LIST answer as it ends: legend, count line, the quoted request.
std::string hpt_text(const std::vector<std::string>& tags, const std::string& request = "%LIST",
                     long count = -1) {
  // A count below 0 stands for the real number of tags. Any other value goes into the count line
  // as given, 0 included, so a test can build a reply whose count line disagrees with its areas.
  std::string text = "Available areas for 2:5020/1042\n\n";
  for (const std::string& tag : tags) text += "*S   " + tag + " ........ \"About " + tag + "\"\n";
  text += "\n'*' = area is active\n'R' = area is readonly for you\n\n";
  text += ' ';
  text += std::to_string(count < 0 ? static_cast<long>(tags.size()) : count);
  text += " area(s) available, 0 area(s) linked\n\n";
  // The request is quoted between two rows of 38 hyphens. It is the only place where an answer to
  // a pattern differs from one to a plain %LIST.
  text += "Following is the original message text\n" + std::string(38, '-') + "\n" + request +
          "\n\n" + std::string(38, '-') + "\n\n--- hpt/lnx 1.9 areafix\n";
  return text;
}

JournalReply hpt(const std::vector<std::string>& tags, const std::string& request = "%LIST",
                 long count = -1) {
  return reply(TOSSER_HPT, hpt_text(tags, request, count));
}

// Has to give the same "About " descriptions as hpt_text does. Otherwise a merge would change the
// lines of areas that both sides have, and the comparisons of whole lists would fail.
std::string hpt_list(const std::vector<std::string>& tags) {
  std::string text;
  for (const std::string& tag : tags) text += tag + " About " + tag + "\n";
  return crlf(text);
}

TEST(ListMerge, WholeHptReplies) {
  struct Case {
    const char* what;
    std::string text;
    uint32_t areas;
    bool whole;
  } cases[] = {
      {"a %LIST answer", hpt_text({"A.ONE", "A.TWO"}), 2, true},
      {"the count is not that of the areas read: a part is missing",
       hpt_text({"A.ONE", "A.TWO"}, "%LIST", 5), 2, false},
      {"the answer to a pattern", hpt_text({"A.ONE"}, "%LIST A.*"), 1, false},
      {"the answer to an inverted pattern", hpt_text({"A.ONE"}, "%list ! B.*"), 1, false},
      {"no count line", "Available areas for 2:5020/1042\n\n*S   A.ONE\n", 1, false},
      {"a %QUERY answer", "Active areas for 2:5020/1042\n\n 1 area(s) linked\n", 1, false},
      // hpt 1.2.4 quotes no request: a pattern answer looks the same.
      {"an answer of hpt 1.2.4", "Available areas for 2:5020/1042\n\n* A.ONE ..... \"One\"\n\n"
       "'*' = area active for 2:5020/1042\n1 areas available, 1 areas active\n", 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(robot_rules(TOSSER_HPT).whole(crlf(c.text), c.areas), c.whole) << c.what;
}

// Each robot's own end, read from its reply's text and the areas that its
// rules found there.
TEST(ListMerge, WholeRepliesOfEachRobot) {
  std::string mbse = read_file(std::string(QUORVEX_TEST_DATA) + "/samples/areamgr-table-reply-agoranet.txt");
  // Has to stop the test here: if the rows searched for below were not in the text, find would
  // return npos and erase would throw.
  ASSERT_NE(mbse, "<missing>");
  std::string mbse_part = mbse;
  // The second argument of erase is a length, hence the difference of the two positions. It takes
  // out the text from the AGN_NIX row up to the AGN_ADS row and relies on AGN_NIX coming first.
  mbse_part.erase(mbse_part.find("     AGN_NIX"), mbse_part.find("     AGN_ADS") - mbse_part.find("     AGN_NIX"));
  // Two numbers stand at the end, 2 areas in total and 1 connected. The part made from this text
  // below has one row left, so a rule that took the connected number would call it whole.
  const std::string crashmail =
      "This is a list of all available areas at 2:5020/52.0:\n\n Group: <No group>\n\n"
      " Tagname                       Description                         KB/week\n"
      " ----------------------------  ---------------------------------   -------\n"
      "*FIDO.SYSOP                    Sysops                                    ?\n"
      " R50.HUMOR                     Jokes                                     ?\n\n"
      "Totally 2 areas, you are connected to 1 of them.\nA '*' means that you are connected to the area.\n";
  // Here both numbers are in one line, "1 of 2", and the second one is the total. With one row cut
  // away, the first number would match the rows that are left.
  const std::string fmail =
      "Available areas for 2:5020/1042:\n\nGroup A\n\n* FIDO.SYSOP                Sysops\n"
      "  R50.HUMOR                 Jokes\n\n* indicates that you are connected to this area.\n"
      "You are connected to 1 of 2 available areas.\n";
  const std::string fence = "========== List of echoareas ==========\n";
  const std::string original = "========== Original message ==========\n";
  // The area rows are the same for each request, so the answer to %LIST and the one to a pattern
  // differ only in the quoted line near the end.
  auto jnode = [&](const std::string& request) {
    return "Legend: * - subscribed\n\n" + fence + "* FIDOTEST - FidoNet test echo\n  R50.SYSOP\n" +
           fence + "\n\n" + original + "From: Ivan (2:5020/1042)\nSubject: secret\n" + request +
           "\n" + original + "\n--- jNode ver. 1.x\n";
  };
  // This robot's text quotes the request at the top, behind "> ", and has no count line, so the
  // request is what tells the two cases apart.
  auto binkterm = [](const std::string& request) {
    return "> " + request + "\n\nFIDOTEST            FidoNet test echo\nR50.SYSOP           Sysops\n\n"
           "--- BinktermPHP v1.10.3\n";
  };
  struct Case {
    const char* what;
    TosserKind kind;
    std::string text;
    bool whole;
  } cases[] = {
      {"MBSE's report", TOSSER_MBSE, mbse, true},
      {"MBSE's report with an area missing", TOSSER_MBSE, mbse_part, false},
      {"CrashMail's list", TOSSER_CRASHMAIL, crashmail, true},
      {"CrashMail's last part", TOSSER_CRASHMAIL,
       crashmail.substr(0, crashmail.find("*FIDO")) + crashmail.substr(crashmail.find(" R50")), false},
      {"FMail's list", TOSSER_FMAIL, fmail, true},
      {"FMail's last part", TOSSER_FMAIL,
       fmail.substr(0, fmail.find("* FIDO")) + fmail.substr(fmail.find("  R50")), false},
      {"jNode's answer to %LIST", TOSSER_JNODE, jnode("%LIST"), true},
      {"jNode's answer to a pattern", TOSSER_JNODE, jnode("%LIST R50.*"), false},
      {"binkterm-php's answer to %LIST", TOSSER_BINKTERM, binkterm("%LIST"), true},
      {"binkterm-php's answer to a pattern", TOSSER_BINKTERM, binkterm("%LIST FIDO*"), false},
      // No part of SBBSecho's split tells the last one from a whole list.
      {"SBBSecho", TOSSER_SBBSECHO, "FIDOTEST FidoNet test echo\n--- SBBSecho 3.37-Linux\n", false},
  };
  for (const Case& c : cases) {
    std::string text = crlf(c.text);
    std::string converted = convert_text(c.kind, text, 0);
    uint32_t areas = 0;
    // Each converted line is one area, so the line ends are counted; the comparison adds 0 or 1.
    for (char ch : converted) areas += ch == '\n';
    // A text in which the conversion finds nothing would also fail to be whole, and the cases that
    // expect false would then pass for the wrong reason.
    ASSERT_GT(areas, 0u) << c.what;
    // The rule may be null for a robot; the check below then takes the reply as not whole instead
    // of calling it.
    WholeTest whole = robot_rules(c.kind).whole;
    EXPECT_EQ(whole && whole(text, areas), c.whole) << c.what << ": " << areas << " areas";
  }
}

// The limit is measured against the four old areas: two gone are exactly half and may go, three
// are more than half and need over_half. When pruning is refused, B.NEW is still added. The empty
// reply is whole, with a count of 0, so all four areas are gone, and even over_half doesn't remove
// them.
TEST(ListMerge, GoneAreasAreToldAndPrunedOnlyAsAllowed) {
  std::vector<std::string> four = {"A.ONE", "A.TWO", "A.THREE", "A.FOUR"};
  struct Case {
    const char* what;
    std::vector<JournalReply> replies;
    bool prune, over_half;
    std::string expected;
    std::vector<std::string> gone;
    bool pruned;
    // Null when no limit held the pruning back, which includes the runs where pruning was off and
    // the gone areas were simply kept.
    const char* kept_because;
  } cases[] = {
      {"a whole reply without pruning: told, kept", {hpt({"A.ONE", "A.TWO", "A.THREE"})}, false,
       false, hpt_list(four), {"A.FOUR"}, false, nullptr},
      {"pruned", {hpt({"A.ONE", "A.TWO", "A.THREE"})}, true, false,
       hpt_list({"A.ONE", "A.TWO", "A.THREE"}), {"A.FOUR"}, true, nullptr},
      {"half of the list may go", {hpt({"A.ONE", "A.TWO", "B.NEW"})}, true, false,
       hpt_list({"A.ONE", "A.TWO", "B.NEW"}), {"A.THREE", "A.FOUR"}, true, nullptr},
      {"more than half only with prune_over_half", {hpt({"A.ONE", "B.NEW"})}, true, false,
       hpt_list({"A.ONE", "A.TWO", "A.THREE", "A.FOUR", "B.NEW"}), {"A.TWO", "A.THREE", "A.FOUR"},
       false, "more than half of the list (prune_over_half allows it)"},
      {"prune_over_half", {hpt({"A.ONE", "B.NEW"})}, true, true, hpt_list({"A.ONE", "B.NEW"}),
       {"A.TWO", "A.THREE", "A.FOUR"}, true, nullptr},
      {"never down to nothing", {hpt({})}, true, true, hpt_list(four), four, false,
       "the list would be empty"},
      {"a partial reply tells nothing", {hpt({"A.ONE"}, "%LIST", 40)}, true, true, hpt_list(four),
       {}, false, nullptr},
      {"nor does a pattern answer", {hpt({"A.ONE"}, "%LIST A.O*")}, true, true, hpt_list(four), {},
       false, nullptr},
      // The whole reply and what came after it is what the uplink offers; an
      // area of an older reply that it lacks is gone as well.
      {"a later pattern answer still offers its areas",
       {hpt({"A.OLD"}), hpt({"A.ONE", "A.TWO"}), hpt({"A.THREE"}, "%LIST A.T*")}, true, false,
       hpt_list({"A.ONE", "A.TWO", "A.THREE"}), {"A.FOUR", "A.OLD"}, true, nullptr},
  };
  for (const Case& c : cases) {
    Merged m = merge(TOSSER_HPT, hpt_list(four), c.replies, c.prune, c.over_half);
    EXPECT_EQ(m.result, 0) << c.what;
    EXPECT_EQ(m.list, c.expected) << c.what;
    // The order counts too: areas of the old list come first, in list order, then those known only
    // from an older reply, such as A.OLD.
    EXPECT_EQ(m.gone.shown, c.gone) << c.what;
    EXPECT_EQ(m.gone.count, c.gone.size()) << c.what;
    EXPECT_EQ(m.gone.pruned, c.pruned) << c.what;
    // EXPECT_STREQ takes two null pointers as equal and a null against a text as different, so the
    // null cases need no branch of their own.
    EXPECT_STREQ(m.gone.kept_because, c.kept_because) << c.what;
  }
}

// CrashMail's list of the tags, cut into parts before the rows at cuts:
// each part but the last ends with its note, each but the first begins with one.
std::vector<JournalReply> crashmail_parts(const std::vector<std::string>& tags,
                                          const std::vector<size_t>& cuts) {
  std::vector<std::string> parts(1,
                                 "This is a list of all available areas at 2:5020/52.0:\n\n"
                                 " Group: <No group>\n\n"
                                 " Tagname                       Description                   "
                                 "      KB/week\n"
                                 " ----------------------------  -----------------------------"
                                 "----   -------\n");
  for (size_t i = 0; i < tags.size(); ++i) {
    if (std::find(cuts.begin(), cuts.end(), i) != cuts.end()) {
      parts.back() += "\n(Continued in next message)\n";
      parts.push_back("(Continued from previous message)\n\n");
    }
    std::string description = "About " + tags[i];
    parts.back() += " " + tags[i] + std::string(28 - tags[i].size(), ' ') + "  " + description +
                    std::string(33 - description.size(), ' ') + "         ?\n";
  }
  parts.back() += "\nTotally " + std::to_string(tags.size()) +
                  " areas, you are connected to 0 of them.\n"
                  "A '*' means that you are connected to the area.\n";
  std::vector<JournalReply> replies;
  for (const std::string& part : parts) replies.push_back(reply(TOSSER_CRASHMAIL, part));
  return replies;
}

// hpt's answer cut by MsgSize before the rows at cuts (at tags.size(): before
// the footer): each part ends with its tear line.
std::vector<JournalReply> hpt_parts(const std::vector<std::string>& tags,
                                    const std::vector<size_t>& cuts) {
  std::string text = hpt_text(tags);
  std::vector<JournalReply> replies;
  size_t from = 0;
  for (size_t cut : cuts) {
    size_t at = cut < tags.size() ? text.find("*S   " + tags[cut] + " ") : text.find("\n'*'");
    replies.push_back(
        reply(TOSSER_HPT, text.substr(from, at - from) + "--- hpt/lnx 1.9 areafix\n"));
    from = at;
  }
  replies.push_back(reply(TOSSER_HPT, text.substr(from)));
  return replies;
}

std::vector<JournalReply> without(std::vector<JournalReply> replies, size_t part) {
  replies.erase(replies.begin() + static_cast<std::ptrdiff_t>(part));
  return replies;
}

std::vector<JournalReply> joined(std::vector<JournalReply> a, const std::vector<JournalReply>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A split answer is whole when its parts, one after another, add up to the
// count its last part gives; a missing part, or parts of another answer,
// make none whole.
TEST(ListMerge, SplitAnswersCountWhenAllTheirPartsArrived) {
  std::vector<std::string> four = {"A.ONE", "A.TWO", "A.THREE", "A.FOUR"};
  std::vector<std::string> three = {"A.ONE", "A.TWO", "A.THREE"};
  struct Case {
    const char* what;
    TosserKind kind;
    std::vector<JournalReply> replies;
    bool whole;
  } cases[] = {
      {"hpt: two parts", TOSSER_HPT, hpt_parts(three, {2}), true},
      {"hpt: three parts, the last with the footer only", TOSSER_HPT, hpt_parts(three, {1, 3}),
       true},
      {"hpt: the footer-only part missing", TOSSER_HPT, without(hpt_parts(three, {1, 3}), 2),
       false},
      {"hpt: three parts", TOSSER_HPT, hpt_parts(three, {1, 2}), true},
      {"hpt: the middle part missing", TOSSER_HPT, without(hpt_parts(three, {1, 2}), 1), false},
      {"hpt: the first part missing", TOSSER_HPT, without(hpt_parts(three, {1, 2}), 0), false},
      {"hpt: the last part alone", TOSSER_HPT, {hpt_parts(three, {2}).back()}, false},
      {"hpt: the first part of an earlier answer, then a whole one", TOSSER_HPT,
       joined({hpt_parts(three, {2}).front()}, hpt_parts(three, {1})), true},
      {"hpt: another robot's reply between the parts", TOSSER_HPT,
       {hpt_parts(three, {2})[0], reply(TOSSER_GECHO, "+A.TWO  About A.TWO\n"),
        hpt_parts(three, {2})[1]},
       false},
      {"CrashMail: two parts", TOSSER_CRASHMAIL, crashmail_parts(three, {2}), true},
      {"CrashMail: three parts", TOSSER_CRASHMAIL, crashmail_parts(three, {1, 2}), true},
      {"CrashMail: a part missing", TOSSER_CRASHMAIL, without(crashmail_parts(three, {1, 2}), 1),
       false},
      {"CrashMail: the last part alone", TOSSER_CRASHMAIL, {crashmail_parts(three, {2}).back()},
       false},
  };
  for (const Case& c : cases) {
    Merged m = merge(c.kind, hpt_list(four), c.replies, true, true);
    EXPECT_EQ(m.result, 0) << c.what;
    EXPECT_EQ(m.list, c.whole ? hpt_list(three) : hpt_list(four)) << c.what;
    std::vector<std::string> gone;
    if (c.whole) gone.push_back("A.FOUR");
    EXPECT_EQ(m.gone.shown, gone) << c.what;
    EXPECT_EQ(m.gone.pruned, c.whole) << c.what;
  }
}

TEST(ListMerge, GoneAreaLinesNameTwentyThenCount) {
  std::vector<std::string> old_tags, offered = {"KEEP.ME"};
  for (int i = 0; i < 25; ++i) old_tags.push_back("OLD.A" + std::to_string(100 + i));
  old_tags.push_back("KEEP.ME");
  Merged m = merge(TOSSER_HPT, hpt_list(old_tags), {hpt(offered)}, true);
  EXPECT_EQ(m.gone.count, 25u);
  std::string lines = gone_area_lines(m.gone);
  EXPECT_EQ(lines.substr(0, 29), "  Gone area OLD.A100, kept\n  ");
  EXPECT_NE(lines.find("  Gone area OLD.A119, kept\n  and 5 more gone areas, kept\n"
                       "  Gone areas kept: more "
                       "than half of the list (prune_over_half allows it)\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(m.list, hpt_list(old_tags));
}

// The journal's records: only whole replies count, and those that a list
// version holds already are left out.
TEST(Journal, RepliesAndTheVersionThatHoldsThem) {
  TempDir dir;
  std::string list = dir.path("up.lst");
  write_file(list, "A.ONE one\r\n");
  char journal[JOURNAL_PATH_CAPACITY];
  ASSERT_TRUE(make_journal_path(list.c_str(), journal));
  CapturePlatform platform;
  int fd = lock_journal(platform, journal, 0);
  ASSERT_GE(fd, 0);
  FileVersion message{1, 2, 3, 4};
  const std::string first_text = crlf("+A.TWO  two\n");
  const std::string second_text = crlf("+A.THREE  three");  // an open last line is ended
  const std::string third_text = crlf("+A.FOUR  four\n");
  StringSource first(first_text);
  ASSERT_TRUE(append_journal_reply(platform, fd, journal, TOSSER_GECHO, TOSSER_GECHO,
                                   message, 0, first));
  // A reply cut short by a killed run: no end line.
  std::string cut = std::string(NEW_TEXT_MARKER) + " gecho\r\n+A.CUT  cu";
  ASSERT_TRUE(platform.seek(fd, platform.stat_handle(fd).size));
  ASSERT_TRUE(platform.write(fd, cut.data(), cut.size()));
  StringSource second(second_text);
  ASSERT_TRUE(append_journal_reply(platform, fd, journal, TOSSER_GECHO, TOSSER_GECHO,
                                   {5, 6, 7, 8}, 0, second));

  FileInfo list_info = platform.stat(list.c_str());
  JournalContents contents;
  ASSERT_TRUE(read_journal(platform, fd, list_info, contents));
  ASSERT_EQ(contents.replies.size(), 2u);
  EXPECT_EQ(contents.replies[0].text, "+A.TWO  two\r\n");
  EXPECT_EQ(contents.replies[0].kind, TOSSER_GECHO);
  EXPECT_EQ(contents.replies[1].text, "+A.THREE  three\r\n");
  {
    StringSource same(first_text), other(third_text), same_text(first_text);
    EXPECT_TRUE(journal_holds_message(contents, message, same));
    // That file with another text is another message.
    EXPECT_FALSE(journal_holds_message(contents, message, other));
    EXPECT_FALSE(journal_holds_message(contents, {1, 2, 3, 5}, same_text));
  }

  // Recorded for another version (a rename that never happened): they count.
  ASSERT_TRUE(journal_mark_applied(platform, fd, {9, 9, 9, 9}));
  ASSERT_TRUE(read_journal(platform, fd, list_info, contents));
  EXPECT_EQ(contents.replies.size(), 2u);
  // Recorded for the list as it is: they are in it.
  ASSERT_TRUE(journal_mark_applied(platform, fd, version_of(list_info)));
  ASSERT_TRUE(read_journal(platform, fd, list_info, contents));
  EXPECT_TRUE(contents.replies.empty());
  EXPECT_TRUE(contents.has_applied);
  // What came behind the record waits.
  StringSource third(third_text);
  ASSERT_TRUE(append_journal_reply(platform, fd, journal, TOSSER_GECHO, TOSSER_GECHO,
                                   {1, 1, 1, 1}, 0, third));
  ASSERT_TRUE(read_journal(platform, fd, list_info, contents));
  ASSERT_EQ(contents.replies.size(), 1u);
  EXPECT_EQ(contents.replies[0].text, "+A.FOUR  four\r\n");

  // Emptied down to its first line, the list's word, which a read takes
  // for no reply.
  ASSERT_TRUE(clear_journal(platform, fd, contents, TOSSER_GECHO, 0));
  EXPECT_EQ(read_file(journal), "\x01QUORVEX LIST gecho\r\n");
  ASSERT_TRUE(read_journal(platform, fd, list_info, contents));
  EXPECT_TRUE(contents.replies.empty());
  EXPECT_FALSE(contents.holds_more());
  EXPECT_TRUE(contents.has_list_kind);
  EXPECT_EQ(contents.list_kind, TOSSER_GECHO);
  {
    // An open last line and a line longer than a read are the same text
    // as the journal gives them back.
    const std::string fifth_text = crlf("+A.FIVE  five\n") + "+A.LONG  " + std::string(3000, 'x');
    StringSource body(fifth_text), again(fifth_text);
    FileVersion fifth{10, 11, 12, 13};
    ASSERT_TRUE(append_journal_reply(platform, fd, journal, TOSSER_GECHO, TOSSER_GECHO,
                                   fifth, 0, body));
    JournalContents more;
    ASSERT_TRUE(read_journal(platform, fd, list_info, more));
    EXPECT_TRUE(journal_holds_message(more, fifth, again));
  }
  platform.close(fd);
}

// The harvest reads only the identities: the same replies, in the same
// order, with the same facts and the same length read, and no text.
TEST(Journal, IdentitiesReadAsTheWholeReadingReadsThem) {
  TempDir dir;
  std::string journal = dir.path("up.lst.jnl");
  auto reply = [](const char* word, const std::string& text, const char* end) {
    return std::string(NEW_TEXT_MARKER) + " " + word + "\r\n" + text + std::string(JOURNAL_END) +
           end + "\r\n";
  };
  const std::string one = reply("gecho", "+A.ONE  one\r\n", " 1 2 3 4");
  const std::string two = reply("hpt", "\r\x01 not a control line\r\n" + std::string(3000, 'x') +
                                           "\r\n\r\n\x1a\r\n",
                                " 5 6 7 8 900");
  const std::string cut = std::string(NEW_TEXT_MARKER) + " gecho\r\n+A.CUT  cu";
  const std::string texts[] = {
      "",
      one,
      "\x01QUORVEX LIST hpt 250\r\n" + one + two,
      "\x01QUORVEX LIST hpt\r\n" + cut + "\r\n" + two + one,
      one + std::string(JOURNAL_APPLIED) + " 9 9 9 9\r\n" + two + cut,
      std::string(3000, 'y') + "\r\n" + one,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    write_file(journal, text);
    CapturePlatform platform;
    int fd = lock_journal(platform, journal.c_str(), 0);
    ASSERT_GE(fd, 0);
    JournalContents whole, identities;
    ASSERT_TRUE(read_journal(platform, fd, FileInfo(), whole));
    ASSERT_TRUE(read_journal(platform, fd, FileInfo(), identities, JOURNAL_IDENTITIES));
    ASSERT_EQ(identities.replies.size(), whole.replies.size());
    for (size_t i = 0; i < whole.replies.size(); ++i) {
      EXPECT_EQ(identities.replies[i].kind, whole.replies[i].kind);
      EXPECT_EQ(identities.replies[i].message, whole.replies[i].message);
      EXPECT_EQ(identities.replies[i].written, whole.replies[i].written);
      EXPECT_EQ(identities.replies[i].text, "");
    }
    EXPECT_EQ(identities.size, whole.size);
    EXPECT_EQ(identities.has_applied, whole.has_applied);
    EXPECT_EQ(identities.has_list_kind, whole.has_list_kind);
    platform.close(fd);
  }
}

// The journal's first line binds the list to a tosser word; one of an
// earlier version, without it, binds none, and its replies still count.
TEST(Journal, FirstLineNamesTheListsWord) {
  TempDir dir;
  std::string journal = dir.path("up.lst.jnl");
  const std::string reply = std::string(NEW_TEXT_MARKER) + " gecho\r\n+A.ONE  one\r\n" +
                            std::string(JOURNAL_END) + " 1 2 3 4\r\n";
  struct Case {
    const char* what;
    std::string text;
    bool bound;
    size_t replies;
  } cases[] = {
      {"of an earlier version", reply, false, 1},
      {"empty", "", false, 0},
      {"bound to hpt, nothing waits", "\x01QUORVEX LIST hpt\r\n", true, 0},
      {"bound to hpt, a reply waits", "\x01QUORVEX LIST hpt\r\n" + reply, true, 1},
      {"a word no tosser has", "\x01QUORVEX LIST nosuch\r\n" + reply, false, 1},
      {"bound, with a date", "\x01QUORVEX LIST hpt 1700000000\r\n" + reply, true, 1},
      {"a date that is none", "\x01QUORVEX LIST hpt 17x\r\n" + reply, false, 1},
      {"not the first line", reply + "\x01QUORVEX LIST hpt\r\n", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(journal, c.text);
    CapturePlatform platform;
    int fd = lock_journal(platform, journal.c_str(), 0);
    ASSERT_GE(fd, 0);
    JournalContents contents;
    ASSERT_TRUE(read_journal(platform, fd, FileInfo(), contents));
    EXPECT_EQ(contents.replies.size(), c.replies);
    EXPECT_EQ(contents.has_list_kind, c.bound);
    EXPECT_EQ(journal_word_refusal(contents, TOSSER_HPT), "");
    EXPECT_EQ(journal_word_refusal(contents, TOSSER_FASTECHO).empty(), !c.bound);
    EXPECT_EQ(journal_may_hold_replies(platform.stat(journal.c_str()), TOSSER_HPT),
              c.replies > 0 || c.text.size() > journal_header(TOSSER_HPT).size());
    // Emptied, it names the word it was converted by.
    ASSERT_TRUE(clear_journal(platform, fd, contents, TOSSER_HPT, 0));
    EXPECT_EQ(read_file(journal), "\x01QUORVEX LIST hpt\r\n");
    platform.close(fd);
  }
}

// Replies come back in the order of their messages' dates; one without a
// date keeps its place behind the reply in front of it, and one older than
// the newest whole reply that the list holds is told so.
TEST(Journal, RepliesInTheOrderOfTheirDates) {
  TempDir dir;
  std::string journal = dir.path("up.lst.jnl");
  write_file(journal, "\x01QUORVEX LIST gecho 250\r\n");
  CapturePlatform platform;
  int fd = lock_journal(platform, journal.c_str(), 0);
  ASSERT_GE(fd, 0);
  const std::pair<const char*, int64_t> arrived[] = {
      {"A", 0}, {"B", 300}, {"C", 100}, {"D", 0}, {"E", 200}, {"F", 300}};
  int64_t n = 0;
  for (const auto& [tag, written] : arrived) {
    std::string text = std::string("+") + tag + "  x\r\n";
    StringSource body(text);
    ASSERT_TRUE(append_journal_reply(platform, fd, journal.c_str(), TOSSER_GECHO, TOSSER_GECHO,
                                     {1, 2, 3, ++n}, written, body));
  }
  JournalContents contents;
  ASSERT_TRUE(read_journal(platform, fd, FileInfo(), contents));
  EXPECT_EQ(contents.newest_whole, 250);
  std::string order, older;
  for (const JournalReply& reply : contents.replies) {
    order += reply.text.substr(1, 1);
    older += reply.older ? "o" : "-";
  }
  EXPECT_EQ(order, "ACDEBF");
  EXPECT_EQ(older, "-o-o--");
  platform.close(fd);
}

// The lock is the journal's: a second taker waits, and one whose journal was
// removed while it waited locks the file that has the name now.
TEST(Journal, LockHeldOnTheFileOfTheName) {
  TempDir dir;
  std::string journal = dir.path("up.lst.jnl");
  CapturePlatform platform;
  // The directory holds no journal yet, so taking the lock also creates the file.
  int held = lock_journal(platform, journal.c_str(), 0);
  ASSERT_GE(held, 0);
  // The second attempt comes from the same process and is still refused, so a holder can't take
  // the lock twice by accident.
  EXPECT_EQ(lock_journal(platform, journal.c_str(), 0), Platform::LOCK_BUSY);
  // Closing the handle is what gives the lock back; there is no separate unlock call.
  platform.close(held);
  int again = lock_journal(platform, journal.c_str(), 0);
  EXPECT_GE(again, 0);
  platform.close(again);
}

}  // namespace
