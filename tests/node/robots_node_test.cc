// robots_node_test.cc: a node with an uplink of every kind, run as a process:
// split replies joined, receipts left for the sysop, a reply without areas
// left and named, auto uplinks recognising each reply, a second run idle.
#include <gtest/gtest.h>

#include "msg_file.h"
#include "test_util.h"

namespace {

// One node's directory, filled by the test itself: msg() drops robot replies into its netmail as
// numbered files, a test writes quorvex.cfg and runs the program on it, and list() and netmail()
// then read back the area lists and whatever was left. The file numbers follow the order of the
// msg() calls, and the expectations below name files by number, so a message inserted in the
// middle shifts every later number.
struct Node : TestNode {
  // A message from uplink 5020/net_node, by robot from, under subject.
  void msg(const std::string& from, uint16_t uplink, const std::string& subject,
           const std::string& body) {
    write_file(node + "/netmail/" + std::to_string(++count) + ".msg",
               build_msg(robot_message(from, uplink, subject, body)));
    names.push_back(std::to_string(count) + ".msg");
  }
  std::string list(const std::string& name) { return file(name); }
  // Everything in the directory, not only messages: the lock file quorvex.lck shows up in the
  // expected results too.
  std::vector<std::string> netmail() { return list_dir(at("netmail")); }

  // Raised before use, so the first message is 1.msg.
  int count = 0;
  std::vector<std::string> names;
};

// Both tests share this configuration. The node number picks the kind of robot, and the uplink
// argument of msg() has to match it: 4 is hpt, 13 is auto. The netmail path is relative and is
// found beside the configuration file, although the program is started one directory higher.
const char* const EVERY_KIND =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
    "node=5020/1 fe.lst fastecho\n"
    "node=5020/2 ge.lst gecho\n"
    "node=5020/3 sq.lst squish\n"
    "node=5020/4 hpt.lst hpt\n"
    "node=5020/5 sbbs.lst sbbsecho\n"
    "node=5020/6 cm.lst crashmail\n"
    "node=5020/7 mbse.lst mbse\n"
    "node=5020/8 fmail.lst fmail\n"
    "node=5020/9 mystic.lst mystic\n"
    "node=5020/10 bbbs.lst bbbs\n"
    "node=5020/11 jnode.lst jnode:Robot\n"
    "node=5020/12 bt.lst binkterm\n"
    "node=5020/13 auto.lst auto\n";

// One row of an area list in fixed columns: the tag is padded to 28 characters and the description
// to 33, so C.ONE gets 23 blanks after it. A longer tag or description would make the unsigned
// subtraction wrap round and the string constructor throw.
std::string cm_row(const std::string& tag, const std::string& description) {
  std::string row = " " + tag + std::string(28 - tag.size(), ' ') + "  " + description +
                    std::string(33 - description.size(), ' ') + "         ?";
  return row + "\n";
}

TEST(RobotsNode, EveryKindTwice) {
  Node n;
  write_file(n.node + "/quorvex.cfg", EVERY_KIND);
  // A list that exists before the run: its line has to stay first, with the harvested areas after
  // it.
  write_file(n.node + "/hpt.lst", crlf("OLD.HPT Written before\n"));
  std::string forty(40, ' ');
  // Replies, split where the robot splits, and what must stay.
  n.msg("AreaFix", 1, "List of areas available ",
        "Available areas for John Doe\n\n* FE.ONE ..... One\n[continued]\n");
  // The line of forty blanks and "more" carries on the description above it, which gives "Two
  // more" for FE.TWO.
  n.msg("AreaFix", 1, "List of areas available ", "  FE.TWO ..... Two\n" + forty + "more\n");
  n.msg("GEcho", 2, "List request", "+GE.ONE   One\n--- GEcho\n");
  n.msg("SqaFix", 3, "List request", "List of existing areas:\nSQ.ONE ....  \"One\"\n");
  // This is 5.msg. Its subject is that of a real list, so the run names it as a reply without
  // areas instead of passing over it silently.
  n.msg("SqaFix", 3, "List request", "Your request was not understood.\n");  // no areas
  n.msg("AreaFix", 4, "Areafix reply: list request (1)",
        "Available areas for 2:5020/1042\n\n*S   H.ONE ...................... \"One\"\n"
        "--- hpt areafix\n");
  // The second part has two traps: a description broken inside its quotes, to be joined as "Two
  // words", and the quoted request, whose +QUOTED must not become an area.
  n.msg("AreaFix", 4, "Areafix reply: list request (2)",
        "     H.TWO ................................ \"Two\n     words\"\n\n"
        "'*' = area is active\n 2 area(s) available, 1 area(s) linked\n\n"
        "Following is the original message text\n" + std::string(38, '-') + "\n%LIST\n+QUOTED\n" +
        std::string(38, '-') + "\n\n--- hpt areafix\n");
  // 8.msg has a row that looks like an area, but its subject is that of a change, so it stays and
  // H.ADDED must not reach hpt.lst.
  n.msg("AreaFix", 4, "Areafix reply: node change request", "*    H.ADDED .... \"x\"\n");
  n.msg("AreaFix", 4, "Areafix reply: list request", "Hello, this is no list.\n");  // no areas
  n.msg("SBBSecho", 5, "List of Available Areas",
        "S.ONE    One\r\nCheese_Two Two\r\nContinued in next message...\r\n--- SBBSecho 3.37-Linux\r\n");
  n.msg("SBBSecho", 5, "List of Available Areas", "S.THREE  Three\r\n--- SBBSecho 3.37-Linux\r\n");
  n.msg("SBBSecho", 5, "Area Management Request", "S.ONE added.\r\n");
  // A receipt from the same sender as the list parts that follow; it stays as 13.msg.
  n.msg("Joe Hub", 6, "AreaFix response", "%LIST                         Sending list of all areas\n");
  n.msg("Joe Hub", 6, "AreaFix list of areas (part 1)",
        "This is a list of all available areas at 2:5020/6.0:\n\n Group: <No group>\n\n" +
            cm_row("C.ONE", "One") + "\n(Continued in next message)\n");
  n.msg("Joe Hub", 6, "AreaFix list of areas (part 2)",
        "(Continued from previous message)\n\n" + cm_row("C.TWO", "Two") +
            "\nTotally 2 areas, you are connected to 0 of them.\n");
  n.msg("Areamgr", 7, "Areamgr LIST report",
        "Group A - Areas (2:5020/7@fidonet)\nCon  Message area              Description\n"
        "SR   M.ONE                     One\n");
  n.msg("Areamgr", 7, "Areamgr LIST report", "     M.TWO                     Two\n1 Available area.\n");
  n.msg("FMail AreaMgr", 8, "Available areas",
        "Available areas for 2:5020/1042:\n\nGroup A\n\n* F.ONE                     One\n\n"
        "*** Listing is continued in the next message ***\n");
  n.msg("FMail AreaMgr", 8, "Available areas (continued)",
        "*** Following list is a continuation of the previous message ***\n\nGroup A\n\n"
        "  F.TWO                     Two\n\nYou are connected to 1 of 2 available areas.\n");
  n.msg("AreaFix", 9, "AREAFIX response",
        "Your AREAFIX request has been processed\n\nCommand: %LIST\n Result: List of all areas:\n"
        "  Y.ONE                                    One\n");
  // Same sender and subject as the list before it; only the command in the body tells them apart,
  // and this one stays as 21.msg.
  n.msg("AreaFix", 9, "AREAFIX response",
        "Your AREAFIX request has been processed\n\nCommand: -Y.ONE\n"
        " Result: Echo will no longer be exported\n");
  // The heading for file areas ends the echo areas: B.FILES has the same row shape but must not be
  // listed.
  n.msg("AreaFix", 10, "Echo areas",
        " List of all echo areas available for node 2:5020/1042.0.\n + = Area already connected\n\n"
        "+B.ONE                          (2:5020/10) \"One\"\n"
        " List of all file areas available for node 2:5020/1042.0.\n"
        "+B.FILES                        (2:5020/10, 3kB) \"Files\"\n");
  n.msg("Robot", 11, "AreaFix list",
        "========== List of echoareas ==========\n* J.ONE - One\n"
        "========== List of echoareas ==========\n");
  // The area row is the same as in the list before, under another subject; this one stays as
  // 24.msg.
  n.msg("Robot", 11, "AreaFix query", "========== List of echoareas ==========\n* J.ONE - One\n");
  n.msg("AreaFix", 12, "AreaFix reply",
        "> +K.ONE\n\nK.ONE: added\n\n> %LIST\n\nK.ONE               One\n\n--- BinktermPHP v1\n");
  n.msg("AreaFix", 12, "AreaFix reply", "> +K.TWO\n\nK.TWO: area not found\n");
  // Three robots' formats from one auto uplink, all going into one auto.lst. The letter after them
  // is 30.msg, which stays without being named.
  n.msg("AreaFix", 13, "Areafix reply: list request",
        "Available areas for 2:5020/1042\n\n*    A.HPT ..... \"From hpt\"\n");
  n.msg("AreaFix", 13, "AREAFIX response",
        "Your AREAFIX request has been processed\n\nCommand: %LIST\n Result: List of all areas:\n"
        "  A.MYSTIC                                 From Mystic\n");
  n.msg("SBBSecho", 13, "List of Available Areas", "A.SBBS  From SBBSecho\r\n");
  n.msg("AreaFix", 13, "Hello", "Just a letter from the hub.\n");

  RunResult r = run_quorvex({"-v", "-c", "node/quorvex.cfg"}, n.dir.dir);
  EXPECT_EQ(r.status, 0);
  // A string rather than a character, because adding a character to a literal would only move the
  // pointer.
  const std::string sep(1, DIRECTORY_SEPARATOR);
  // Everything printed before the first harvest line must be exactly these two lines, so an
  // unexpected warning there fails the test as well.
  EXPECT_EQ(r.output.substr(0, r.output.find("Harvested")),
            "No areas in netmail" + sep + "5.msg\nNo areas in netmail" + sep + "9.msg\n");
  // The literal is wrapped in std::string because a braced list in a range-for needs elements of
  // one type. The count of 3 for hpt.lst includes OLD.HPT, which was there before.
  for (const std::string& line :
       {"Harvested netmail" + sep + "27.msg from 5020/13 -> auto.lst (hpt)\n",
        "Harvested netmail" + sep + "28.msg from 5020/13 -> auto.lst (mystic)\n",
        "Harvested netmail" + sep + "29.msg from 5020/13 -> auto.lst (sbbsecho)\n",
        std::string("Converted hpt.lst for 5020/4: 3 areas\n"),
        "Harvested netmail" + sep + "25.msg from 5020/12 -> bt.lst\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;

  const std::pair<const char*, const char*> lists[] = {
      {"fe.lst", "FE.ONE One\nFE.TWO Two more\n"},
      {"ge.lst", "GE.ONE One\n"},
      {"sq.lst", "SQ.ONE One\n"},
      {"hpt.lst", "OLD.HPT Written before\nH.ONE One\nH.TWO Two words\n"},
      {"sbbs.lst", "S.ONE One\nCheese_Two Two\nS.THREE Three\n"},
      {"cm.lst", "C.ONE One\nC.TWO Two\n"},
      {"mbse.lst", "M.ONE One\nM.TWO Two\n"},
      {"fmail.lst", "F.ONE One\nF.TWO Two\n"},
      {"mystic.lst", "Y.ONE One\n"},
      {"bbbs.lst", "B.ONE One\n"},
      {"jnode.lst", "J.ONE One\n"},
      {"bt.lst", "K.ONE One\n"},
      {"auto.lst", "A.HPT From hpt\nA.MYSTIC From Mystic\nA.SBBS From SBBSecho\n"},
  };
  for (const auto& [name, areas] : lists) EXPECT_EQ(n.list(name), crlf(areas)) << name;
  // What stays: the replies without areas, the receipts, the query, the letter.
  EXPECT_EQ(n.netmail(), (std::vector<std::string>{"12.msg", "13.msg", "21.msg", "24.msg",
                                                   "26.msg", "30.msg", "5.msg", "8.msg",
                                                   "9.msg", "quorvex.lck"}));

  // The second run: the lists stay as they are, and the replies without
  // areas are named again.
  RunResult again = run_quorvex({"-c", "node/quorvex.cfg"}, n.dir.dir);
  // Without -v there are no harvest lines, so the two names are the whole output.
  EXPECT_EQ(again.output, "No areas in netmail" + sep + "5.msg\nNo areas in netmail" + sep + "9.msg\n");
  for (const auto& [name, areas] : lists) EXPECT_EQ(n.list(name), crlf(areas)) << name;
  // The nine messages left by the first run and the lock file.
  EXPECT_EQ(n.netmail().size(), 10u);
}

// hpt 0.9.7 to 1.2.4 and SqaFix 0.99b8, as their sources write their answers:
// hpt's one flag column, lower-case subject and split note, SqaFix's report
// subject, taken only with its %LIST heading, and its status column.
TEST(RobotsNode, OlderRobotVersions) {
  Node n;
  write_file(n.node + "/quorvex.cfg", EVERY_KIND);
  // Both rows fill 78 columns: for H.TWO that is 8 characters up to the dots, 65 dots, a blank and
  // the 4 of the opened description. The split note that follows must not get into the
  // description.
  n.msg("AreaFix", 4, "areafix reply: list request (1)",
        "Available areas for 2:5020/1042\n\n"
        "* H.ONE " + std::string(64, '.') + " \"One\"\n  H.TWO " + std::string(65, '.') +
            " \"Two\n\n > message splitted...\n\n--- hpt/lnx 1.2.4 areafix\n");
  // The rest of H.TWO's description is set flush right: "words and more" with its closing quote
  // takes 15 characters, hence 78 - 15 blanks before it. H.NODESC has no description and is listed
  // as a bare tag.
  n.msg("AreaFix", 4, "areafix reply: list request (2)",
        std::string(78 - 15, ' ') + "words and more\"\n  H.NODESC\n"
        "\n'*' = area active for 2:5020/1042\n3 areas available, 1 areas active\n"
        "\n--- hpt/lnx 1.2.4 areafix\n");
  n.msg("SqaFix", 3, "Remote request operation report",
        "\nList of existing areas available for node 2:5020/1042\n" + std::string(52, '-') +
            "\nSQ.ONE ... Active     [A] \"One\"\nSQ.TWO ... Unlinked   [a] \n\n"
            "--- SqaFix 0.99b8\n");
  // Same subject as the list before it but with another heading, so this is 4.msg, the one that
  // stays.
  n.msg("SqaFix", 3, "Remote request operation report",
        "\nSummary of echo link changes for node 2:5020/1042\n" + std::string(49, '-') +
            "\nSQ.ONE ... Linked\n\n--- SqaFix 0.99b8\n");
  RunResult r = run_quorvex({"-c", "node/quorvex.cfg"}, n.dir.dir);
  EXPECT_EQ(r.status, 0);
  // Unlike the replies without areas in the other test, a receipt is not named in a plain run.
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(n.list("hpt.lst"), crlf("H.ONE One\nH.TWO Two words and more\nH.NODESC\n"));
  EXPECT_EQ(n.list("sq.lst"), crlf("SQ.ONE One\nSQ.TWO\n"));
  // The receipt of a +AREA request stays for the sysop, as no list answer.
  EXPECT_EQ(n.netmail(), (std::vector<std::string>{"4.msg", "quorvex.lck"}));
  // Only 4.msg is left to look at; -vv gives the reason why it was passed over.
  RunResult why = run_quorvex({"-n", "-vv", "-c", "node/quorvex.cfg"}, n.dir.dir);
  EXPECT_NE(why.output.find("4.msg: no list answer of the robot"), std::string::npos) << why.output;
}

}  // namespace
