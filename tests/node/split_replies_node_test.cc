// split_replies_node_test.cc: a robot's reply cut into parts, run as a process: an area cut in
// two comes back whole, a last part with only the footer goes with the others, and an answer
// whose parts all arrived counts as whole.
#include <gtest/gtest.h>

#include <set>

#include "base_files.h"
#include "msg_file.h"
#include "test_util.h"

namespace {

struct Node : TestNode {
  // A message from uplink 5020/uplink, by robot from, under subject.
  void reply(const std::string& from, uint16_t uplink, const std::string& subject,
             const std::string& body) {
    msg(std::to_string(++count) + ".msg", robot_message(from, uplink, subject, body));
  }
  int count = 0;
};

const char* const CONFIG =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
    "node=5020/4 hpt.lst hpt\n"
    "node=5020/6 cm.lst crashmail\n"
    "node=5020/8 fmail.lst fmail\n"
    "node=5020/7 mbse.lst mbse\n";

const std::string FENCE(38, '-');
const std::string HPT_FOOTER = "\n'*' = area is active\n'R' = area is readonly for you\n\n"
                               " 2 area(s) available, 1 area(s) linked\n\n"
                               "Following is the original message text\n" +
                               FENCE + "\n%LIST\n" + FENCE + "\n\n";
const std::string HPT_TEAR = "--- hpt/lnx 1.9 areafix\n * Origin: Hub (2:5020/4)\n";

std::string cm_row(const std::string& tag, const std::string& description) {
  return " " + tag + std::string(28 - tag.size(), ' ') + "  " + description +
         std::string(33 - description.size(), ' ') + "         ?\n";
}

// hpt cuts at the last CR before MsgSize: the tag line with the first word
// ends part 1, the rest of the description begins part 2; part 3 holds only
// the footer. CrashMail's AREAFIXMAXLINES puts a long tag's line in one part
// and its description in the next, and its last part holds the legend only;
// so does FMail's.
TEST(SplitRepliesNode, AnAreaCutInTwoAndAFooterOnlyPart) {
  Node n;
  n.config(CONFIG);
  n.reply("AreaFix", 4, "Areafix reply: list request (1)",
          "Available areas for 2:5020/1042\n\n"
          "*    R50.NEWS ........................................................ \"Regional\n" +
              HPT_TEAR);
  n.reply("AreaFix", 4, "Areafix reply: list request (2)",
          std::string(8, ' ') +
              "\"hub\" news of the region, from the regional coordinator and the hubs\"\n" +
              "*    R50.SYSOP ...................................................... \"Sysops\"\n" +
              HPT_TEAR);
  n.reply("AreaFix", 4, "Areafix reply: list request (3)", HPT_FOOTER + HPT_TEAR);
  std::string long_tag = "A_VERY_LONG_AREA_TAG_NAME_OVER_28";
  n.reply("Joe Hub", 6, "AreaFix list of areas (part 1)",
          "This is a list of all available areas at 2:5020/6.0:\n\n Group: FidoNet\n\n"
          " Tagname                       Description                         KB/week\n"
          " ----------------------------  ---------------------------------   -------\n" +
              cm_row("CM.ONE", "One") + "*" + long_tag + std::string(70 - long_tag.size(), ' ') +
              "\n\n(Continued in next message)\n");
  n.reply("Joe Hub", 6, "AreaFix list of areas (part 2)",
          "(Continued from previous message)\n\n" + cm_row("", "Long tag example") +
              cm_row("CM.TWO", "Two") + "\n(Continued in next message)\n");
  n.reply("Joe Hub", 6, "AreaFix list of areas (part 3)",
          "(Continued from previous message)\n\n\nTotally 3 areas, you are connected to 1 of them.\n"
          "A '*' means that you are connected to the area.\n"
          "A '%' means that you are the feed for the area.\n");
  n.reply("FMail AreaMgr", 8, "Available areas",
          "Available areas for 2:5020/1042:\n\nFidoNet\n\n* FM.ONE                    One\n"
          "\n*** Listing is continued in the next message ***\n");
  n.reply("FMail AreaMgr", 8, "Available areas (continued)",
          "*** Following list is a continuation of the previous message ***\n\nFidoNet\n\n"
          "\n* indicates that you are connected to this area.\n"
          "You are connected to 1 of 1 available areas.\n");
  // The dry run foresees it: every part would be harvested.
  RunResult preview = n.run({"-n", "-c", "node/quorvex.cfg"});
  size_t harvests = 0;
  for (size_t at = 0; (at = preview.output.find("Would harvest ", at)) != std::string::npos; ++at)
    ++harvests;
  EXPECT_EQ(harvests, 8u) << preview.output;
  EXPECT_EQ(preview.output.find("No areas in"), std::string::npos) << preview.output;
  RunResult r = n.run({"-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list_dir(n.at("netmail")), std::vector<std::string>{"quorvex.lck"});
  for (const char* list : {"hpt.lst", "cm.lst", "fmail.lst"})
    EXPECT_EQ(read_journal_text(n.at(list)), "") << list;
  EXPECT_EQ(n.file("hpt.lst"),
            crlf("R50.NEWS Regional \"hub\" news of the region, from the regional coordinator and "
                 "the hubs\nR50.SYSOP Sysops\n"));
  EXPECT_EQ(n.file("cm.lst"), crlf("CM.ONE One\n" + long_tag + " Long tag example\nCM.TWO Two\n"));
  EXPECT_EQ(n.file("fmail.lst"), crlf("FM.ONE One\n"));
}

// A SqaFix description left open behind "( continued in the next message )"
// and a FastEcho line that the robot carries on at the start of the next
// part: each area comes back whole from the run.
TEST(SplitRepliesNode, AnAreaLeftOpenAtThePartsEnd) {
  Node n;
  n.config("netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
           "node=5020/10 sq.lst squish\nnode=5020/12 fe.lst fastecho\n");
  n.reply("SqaFix", 10, "List of areas available (1/2)",
          "List of existing areas:\n\nAREA.A ......  \"First area\"\n"
          "AREA.B ......  \"Second area\n\n( continued in the next message )\n--- SqaFix 1.08\n");
  n.reply("SqaFix", 10, "List of areas available (2/2)",
          "( continued from the previous message )\n" + std::string(24, ' ') +
              "goes on\"\nAREA.C ....  \"Third\"\n--- SqaFix 1.08\n");
  n.reply("AreaFix", 12, "List of areas available (1/2)",
          "Available areas for John Doe (2:5020/1042)\n\n* FE.ONE ..... One\n"
          "  FE.TWO ..... Jokes that go on\n");
  n.reply("AreaFix", 12, "List of areas available (2/2)",
          std::string(40, ' ') + "and on\n  FE.THREE ..... Three\n\n3 areas available\n"
          "--- FastEcho 1.46\n");
  RunResult r = n.run({"-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list_dir(n.at("netmail")), std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(n.file("sq.lst"), crlf("AREA.A First area\nAREA.B Second area goes on\nAREA.C Third\n"));
  EXPECT_EQ(n.file("fe.lst"), crlf("FE.ONE One\nFE.TWO Jokes that go on and on\nFE.THREE Three\n"));
}

// A footer-only part goes only with the part before it, taken in the same
// run: alone, or behind another reply's part, it stays and is named.
TEST(SplitRepliesNode, AFooterOnlyPartAloneStays) {
  Node n;
  n.config(CONFIG);
  n.reply("AreaFix", 4, "Areafix reply: list request (3)", HPT_FOOTER + HPT_TEAR);
  n.reply("AreaFix", 4, "Areafix reply: list request (1)",
          "Available areas for 2:5020/1042\n\n*    R50.SYSOP .... \"Sysops\"\n" + HPT_TEAR);
  n.reply("AreaFix", 4, "Areafix reply: list request (3)", HPT_FOOTER + HPT_TEAR);
  n.reply("FMail AreaMgr", 8, "Available areas (continued)",
          "*** Following list is a continuation of the previous message ***\n\n"
          "You are connected to 1 of 1 available areas.\n");
  RunResult r = n.run({"-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  std::string sep = WINDOWS_HOST ? "\\" : "/";
  EXPECT_EQ(r.output, "No areas in netmail" + sep + "1.msg\nNo areas in netmail" + sep +
                          "3.msg\nNo areas in netmail" + sep + "4.msg\n");
  EXPECT_EQ(list_dir(n.at("netmail")), (std::vector<std::string>{"1.msg", "3.msg", "4.msg", "quorvex.lck"}));
  EXPECT_EQ(n.file("hpt.lst"), crlf("R50.SYSOP Sysops\n"));
}

// An answer of three areas, cut before its second and third rows.
std::vector<std::string> hpt_parts() {
  return {"Available areas for 2:5020/1042\n\n"
          "*    R50.ONE ......................................................... \"One\"\n" +
              HPT_TEAR,
          "*    R50.TWO ......................................................... \"Two\"\n" +
              HPT_TEAR,
          "*    R50.SIX ......................................................... \"Six\"\n"
          "\n'*' = area is active\n\n 3 area(s) available, 3 area(s) linked\n\n"
          "Following is the original message text\n" +
              FENCE + "\n%LIST\n" + FENCE + "\n\n" + HPT_TEAR};
}

std::vector<std::string> cm_parts() {
  return {"This is a list of all available areas at 2:5020/6.0:\n\n Group: FidoNet\n\n" +
              cm_row("CM.ONE", "One") + "\n(Continued in next message)\n",
          "(Continued from previous message)\n\n" + cm_row("CM.TWO", "Two") +
              "\n(Continued in next message)\n",
          "(Continued from previous message)\n\n" + cm_row("CM.SIX", "Six") +
              "\nTotally 3 areas, you are connected to 0 of them.\n"};
}

// The parts of one answer, given in runs: a run's parts are harvested together.
struct SplitCase {
  const char* what;
  std::vector<std::vector<int>> runs;  // the part numbers of each run, from 1
  bool pruned;
};

// With prune set, the area that the hub dropped goes when every part of the
// answer came in one run; parts over two runs, or a part that never came,
// prove nothing, and every area they bring is added.
TEST(SplitRepliesNode, AnAnswerIsWholeWhenAllItsPartsCameInOneRun) {
  const SplitCase cases[] = {
      {"all parts in one run", {{1, 2, 3}}, true},
      {"parts over two runs", {{1, 2}, {3}}, false},
      {"a part missing", {{1, 3}}, false},
  };
  for (const SplitCase& c : cases) {
    Node n;
    n.config(std::string(CONFIG) + "uplink=5020/4 prune\nuplink=5020/6 prune\n");
    n.file("hpt.lst", crlf("R50.ONE One\nR50.DROPPED Dropped\n"));
    n.file("cm.lst", crlf("CM.ONE One\nCM.DROPPED Dropped\n"));
    std::set<int> arrived;
    for (const std::vector<int>& run : c.runs) {
      for (int part : run) {
        arrived.insert(part);
        n.reply("AreaFix", 4, "Areafix reply: list request (" + std::to_string(part) + ")",
                hpt_parts()[part - 1]);
        n.reply("Joe Hub", 6, "AreaFix list of areas (part " + std::to_string(part) + ")",
                cm_parts()[part - 1]);
      }
      RunResult r = n.run({"-c", "node/quorvex.cfg"});
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(list_dir(n.at("netmail")), std::vector<std::string>{"quorvex.lck"}) << c.what;
    }
    std::string hpt = "R50.ONE One\n", cm = "CM.ONE One\n";
    if (!c.pruned) hpt += "R50.DROPPED Dropped\n", cm += "CM.DROPPED Dropped\n";
    if (arrived.count(2)) hpt += "R50.TWO Two\n", cm += "CM.TWO Two\n";
    if (arrived.count(3)) hpt += "R50.SIX Six\n", cm += "CM.SIX Six\n";
    EXPECT_EQ(n.file("hpt.lst"), crlf(hpt)) << c.what;
    EXPECT_EQ(n.file("cm.lst"), crlf(cm)) << c.what;
  }
}

// MBSE's split may leave its last part with the footer only: right behind
// the part before it, in one run, it ends that report; on its own it stays.
TEST(SplitRepliesNode, MbseFooterOnlyPart) {
  const std::string part_one =
      "Dear John Doe:\n\n The following is a list of all message areas\n\n\n"
      "Group AGN - AgoraNet (46:1/156@agoranet)\n"
      "Con  Message area              Description\n"
      "---- ------------------------- ---------------------------------------------\n"
      "SR   AGN_BBS                   BBS Discussion\n"
      "     AGN_GEN                   General Chat\n";
  const std::string footer =
      "-----------------------------------------------------------------------------\n"
      "2 Available areas.\n(To be continued in next message...)\n\n2 Total Available areas.\n\n"
      "Con means:\n R  - You receive mail from my system\n\n You are welcome: Hub Sysop\n\n"
      "... A oneliner.\n--- MBSE BBS v1.0.8 (Linux-x86_64)\n";
  {
    Node n;
    n.config(std::string(CONFIG) + "uplink=5020/7 prune\n");
    n.file("mbse.lst", crlf("AGN_BBS BBS Discussion\nAGN_OLD Gone\n"));
    n.reply("Areamgr", 7, "Areamgr LIST report", part_one);
    n.reply("Areamgr", 7, "Areamgr LIST report", footer);
    RunResult r = n.run({"-c", "node/quorvex.cfg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(list_dir(n.at("netmail")), std::vector<std::string>{"quorvex.lck"});
    // Its count, with the part before it, makes the report whole.
    EXPECT_EQ(n.file("mbse.lst"), crlf("AGN_BBS BBS Discussion\nAGN_GEN General Chat\n"));
  }
  {
    Node n;
    n.config(CONFIG);
    n.reply("Areamgr", 7, "Areamgr LIST report", footer);
    RunResult r = n.run({"-c", "node/quorvex.cfg"});
    std::string sep = WINDOWS_HOST ? "\\" : "/";
    EXPECT_EQ(r.output, "No areas in netmail" + sep + "1.msg\n");
    EXPECT_EQ(list_dir(n.at("netmail")), (std::vector<std::string>{"1.msg", "quorvex.lck"}));
  }
}

// An answer that ends with its own count is no part of the next one: two
// copies of one answer that each count more areas than they show make no
// whole answer together, and nothing is pruned.
TEST(SplitRepliesNode, TwoAnswersThatEachEndAreNoParts) {
  const std::string hpt_answer =
      "Available areas for 2:5020/1042\n\n"
      "*    R50.ONE ......................................................... \"One\"\n"
      "*    R50.TWO ......................................................... \"Two\"\n"
      "\n'*' = area is active\n\n 4 area(s) available, 2 area(s) linked\n\n"
      "Following is the original message text\n" +
      FENCE + "\n%LIST\n" + FENCE + "\n\n" + HPT_TEAR;
  const std::string cm_answer =
      "This is a list of all available areas at 2:5020/6.0:\n\n Group: FidoNet\n\n" +
      cm_row("CM.ONE", "One") + cm_row("CM.TWO", "Two") +
      "\nTotally 4 areas, you are connected to 0 of them.\n";
  Node n;
  n.config(std::string(CONFIG) + "uplink=5020/4 prune\nuplink=5020/6 prune\n");
  n.file("hpt.lst", crlf("R50.ONE One\nR50.TWO Two\nR50.THREE Three\nR50.FOUR Four\n"));
  n.file("cm.lst", crlf("CM.ONE One\nCM.TWO Two\nCM.THREE Three\nCM.FOUR Four\n"));
  for (int copy = 0; copy < 2; ++copy) {
    n.reply("AreaFix", 4, "Areafix reply: list request", hpt_answer);
    n.reply("Joe Hub", 6, "AreaFix list of areas", cm_answer);
  }
  RunResult r = n.run({"-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(n.file("hpt.lst"), crlf("R50.ONE One\nR50.TWO Two\nR50.THREE Three\nR50.FOUR Four\n"));
  EXPECT_EQ(n.file("cm.lst"), crlf("CM.ONE One\nCM.TWO Two\nCM.THREE Three\nCM.FOUR Four\n"));
}

// The first part of an answer whose other parts never came, followed by a
// later answer that shows fewer areas than it counts: the one's areas do not
// fill the other's gap, and nothing is pruned.
TEST(SplitRepliesNode, AnAnswerBegunTwiceIsNoWhole) {
  Node n;
  n.config(std::string(CONFIG) + "uplink=5020/4 prune\nuplink=5020/6 prune\n");
  n.file("hpt.lst", crlf("R50.ONE One\nR50.TWO Two\nR50.SIX Six\nR50.KEPT Kept\n"));
  n.file("cm.lst", crlf("CM.ONE One\nCM.TWO Two\nCM.SIX Six\nCM.KEPT Kept\n"));
  // The answers' first parts: the first answer's end never came.
  for (int answer = 0; answer < 2; ++answer) {
    n.reply("AreaFix", 4, "Areafix reply: list request (1)", hpt_parts()[0]);
    n.reply("Joe Hub", 6, "AreaFix list of areas (part 1)", cm_parts()[0]);
  }
  // The second answer's last part, which counts 3 areas where it and its
  // first part show 2: its second part is lost.
  n.reply("AreaFix", 4, "Areafix reply: list request (3)", hpt_parts()[2]);
  n.reply("Joe Hub", 6, "AreaFix list of areas (part 3)", cm_parts()[2]);
  RunResult r = n.run({"-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(n.file("hpt.lst"), crlf("R50.ONE One\nR50.TWO Two\nR50.SIX Six\nR50.KEPT Kept\n"));
  EXPECT_EQ(n.file("cm.lst"), crlf("CM.ONE One\nCM.TWO Two\nCM.SIX Six\nCM.KEPT Kept\n"));
}

// A report of its own with no areas behind a whole one from the same hub is
// no footer of that one: it stays, named, as it does alone.
TEST(SplitRepliesNode, MbseEmptyReportBehindAWholeOneStays) {
  const std::string head =
      "Dear John Doe:\n\n The following is a list of all message areas\n\n\n"
      "Group AGN - AgoraNet (46:1/156@agoranet)\n"
      "Con  Message area              Description\n"
      "---- ------------------------- ---------------------------------------------\n";
  auto tail = [](int n) {
    return "-----------------------------------------------------------------------------\n" +
           std::to_string(n) + " Available areas.\n\n" + std::to_string(n) +
           " Total Available areas.\n\nCon means:\n R  - You receive mail from my system\n\n"
           " You are welcome: Hub Sysop\n\n... A oneliner.\n--- MBSE BBS v1.0.8 (Linux-x86_64)\n";
  };
  Node n;
  n.config(std::string(CONFIG) + "uplink=5020/7 prune\n");
  n.file("mbse.lst", crlf("AGN_BBS BBS Discussion\nAGN_GEN General Chat\n"));
  n.reply("Areamgr", 7, "Areamgr LIST report",
          head + "SR   AGN_BBS                   BBS Discussion\n"
                 "     AGN_GEN                   General Chat\n" + tail(2));
  n.reply("Areamgr", 7, "Areamgr LIST report", head + tail(0));
  RunResult r = n.run({"-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  std::string sep = WINDOWS_HOST ? "\\" : "/";
  EXPECT_EQ(r.output, "No areas in netmail" + sep + "2.msg\n");
  EXPECT_EQ(list_dir(n.at("netmail")), (std::vector<std::string>{"2.msg", "quorvex.lck"}));
  EXPECT_EQ(n.file("mbse.lst"), crlf("AGN_BBS BBS Discussion\nAGN_GEN General Chat\n"));
}

// SqaFix 0.99b8 answers every request under one subject and begins every
// later part of any long report with the note that it goes on: such a part
// is a list answer's only behind a part of one, taken right before it in the
// run or waiting in the list's journal; any other stays.
const std::string SQ_REPORT = "Remote request operation report";
const std::string SQ_PREV = "\n( continued from the previous message )\n\n";
const std::string SQ_NEXT = "\n( continued in the next message )\n";
const std::string SQ_TEAR = "--- SqaFix 0.99b8\n * Origin: Hub (2:5020/3)\n";
const std::string SQ_LIST_HEAD =
    "\nList of existing areas available for node 2:5020/1042\n" + std::string(52, '-') + "\n";
const std::string SQ_AVAIL_HEAD =
    "\nList of uplink areas available for node 2:5020/1042\n" + std::string(51, '-') + "\n";
// A row whose description goes on in the next part, and that part's rest.
const std::string SQ_OPEN_ROW = "SQ.NEWS ... Active     [A] \"Regional news\n";
const std::string SQ_ROW_REST = std::string(27, ' ') + "of the hubs\"\nSQ.TWO ... Active     [A] \"Two\"\n";
const std::string SQ_AVAIL_ROWS =
    "UP.ONE .... Active     [A] \"Uplink one\"\nUP.TWO .... Active     [A] \"Uplink two\"\n";

std::string sq_part(int n) { return SQ_REPORT + (n > 1 ? " (part " + std::to_string(n) + ")" : ""); }

TEST(SplitRepliesNode, SqaFixLaterPartsOnlyBehindAListPart) {
  Node n;
  n.config("netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
           "node=5020/21 alone.lst squish\nnode=5020/22 list.lst squish\n"
           "node=5020/23 other.lst squish\nnode=5020/24 behind.lst squish\n");
  // 1: a lone part 2 of an %AVAIL report.
  n.reply("SqaFix", 21, sq_part(2), SQ_PREV + SQ_AVAIL_ROWS + "\n" + SQ_TEAR);
  // 2, 3: a %LIST answer's two parts, a description cut between them.
  n.reply("SqaFix", 22, sq_part(1), SQ_LIST_HEAD + "SQ.ONE ... Active     [A] \"One\"\n" +
                                        SQ_OPEN_ROW + SQ_NEXT + SQ_TEAR);
  n.reply("SqaFix", 22, sq_part(2), SQ_PREV + SQ_ROW_REST + "\n" + SQ_TEAR);
  // 4, 5: an %AVAIL report's two parts.
  n.reply("SqaFix", 23, sq_part(1), SQ_AVAIL_HEAD + SQ_AVAIL_ROWS + SQ_NEXT + SQ_TEAR);
  n.reply("SqaFix", 23, sq_part(2), SQ_PREV + SQ_AVAIL_ROWS + "\n" + SQ_TEAR);
  // 6, 7, 8: a whole %LIST answer taken, then an %AVAIL report's two parts:
  // its part 2 follows its own part 1, not the list.
  n.reply("SqaFix", 24, sq_part(1), SQ_LIST_HEAD + "SQ.ONE ... Active     [A] \"One\"\n\n" + SQ_TEAR);
  n.reply("SqaFix", 24, sq_part(1), SQ_AVAIL_HEAD + SQ_AVAIL_ROWS + SQ_NEXT + SQ_TEAR);
  n.reply("SqaFix", 24, sq_part(2), SQ_PREV + SQ_AVAIL_ROWS + "\n" + SQ_TEAR);
  std::string sep = WINDOWS_HOST ? "\\" : "/";
  const std::string why = ": a later part of an answer whose part before it was not taken as a list";
  // The dry run foresees it, and counts them as left.
  RunResult preview = n.run({"-n", "-vv", "-c", "node/quorvex.cfg"});
  EXPECT_NE(preview.output.find("Would harvest netmail" + sep + "3.msg"), std::string::npos)
      << preview.output;
  for (const char* left : {"1.msg", "5.msg", "8.msg"})
    EXPECT_NE(preview.output.find("Would leave netmail" + sep + left + why), std::string::npos)
        << preview.output;
  EXPECT_NE(preview.output.find("3 messages to harvest, 5 to leave"), std::string::npos)
      << preview.output;
  RunResult r = n.run({"-vv", "-c", "node/quorvex.cfg"});
  EXPECT_EQ(r.status, 0);
  for (const char* left : {"1.msg", "5.msg", "8.msg"})
    EXPECT_NE(r.output.find("Left netmail" + sep + left + why), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("No areas in"), std::string::npos) << r.output;
  EXPECT_EQ(list_dir(n.at("netmail")),
            (std::vector<std::string>{"1.msg", "4.msg", "5.msg", "7.msg", "8.msg", "quorvex.lck"}));
  EXPECT_EQ(n.file("behind.lst"), crlf("SQ.ONE One\n"));
  EXPECT_EQ(n.file("list.lst"),
            crlf("SQ.ONE One\nSQ.NEWS Regional news of the hubs\nSQ.TWO Two\n"));
  EXPECT_FALSE(file_exists(n.at("alone.lst")));
  EXPECT_FALSE(file_exists(n.at("other.lst")));
}

// A part before it that an earlier run left waiting in the journal: behind
// a %LIST part the later part is taken and joins it, behind another
// report's part it stays; the same from a Squish base.
TEST(SplitRepliesNode, SqaFixLaterPartBehindAWaitingPart) {
  auto journal = [](const std::string& body) {
    std::string text;
    for (char c : body) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return "\x01QUORVEX LIST squish\r\n\x01QUORVEX NEW squish\r\n" + text +
           "\x01QUORVEX END 1 2 3 4\r\n";
  };
  for (bool in_base : {false, true}) {
    Node n;
    n.config(std::string("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
                         "node=2:5020/22 list.lst squish\nnode=2:5020/23 other.lst squish\n") +
             (in_base ? "squish=base/mail\n" : ""));
    n.file("list.lst.jnl", journal(SQ_LIST_HEAD + SQ_OPEN_ROW + SQ_NEXT + SQ_TEAR));
    n.file("other.lst.jnl", journal(SQ_AVAIL_HEAD + SQ_AVAIL_ROWS + SQ_NEXT + SQ_TEAR));
    if (in_base) {
      ASSERT_TRUE(make_dir(n.at("base")));
      auto part = [](const std::string& orig, const std::string& body) {
        TestMessage m;
        m.orig = orig;
        m.from = "SqaFix";
        m.subject = sq_part(2);
        m.text.clear();
        for (char c : body) m.text += c == '\n' ? '\r' : c;
        return m;
      };
      write_squish(n.at("base/mail"), {part("2:5020/22", SQ_PREV + SQ_ROW_REST + "\n" + SQ_TEAR),
                                       part("2:5020/23", SQ_PREV + SQ_AVAIL_ROWS + SQ_TEAR)});
    } else {
      n.reply("SqaFix", 22, sq_part(2), SQ_PREV + SQ_ROW_REST + "\n" + SQ_TEAR);
      n.reply("SqaFix", 23, sq_part(2), SQ_PREV + SQ_AVAIL_ROWS + SQ_TEAR);
    }
    RunResult preview = n.run({"-n", "-c", "node/quorvex.cfg"});
    EXPECT_NE(preview.output.find("1 message to harvest"), std::string::npos) << preview.output;
    RunResult r = n.run({"-v", "-c", "node/quorvex.cfg"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(n.file("list.lst"),
              crlf("SQ.NEWS Regional news of the hubs\nSQ.TWO Two\n")) << in_base;
    // The other report's rows are no areas; its later part stays.
    EXPECT_EQ(n.file("other.lst").find("UP."), std::string::npos) << in_base;
    if (!in_base)
      EXPECT_EQ(list_dir(n.at("netmail")), (std::vector<std::string>{"2.msg", "quorvex.lck"}));
    else
      EXPECT_EQ(r.output.find("Harvested base"), r.output.rfind("Harvested base")) << r.output;
    EXPECT_NE(r.output.find("Harvested "), std::string::npos) << r.output;
  }
}

}  // namespace
