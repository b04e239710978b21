// evidence_test.cc: a message is deleted only on certain evidence: address
// lines that cannot be read, and robots told by their text alone, leave it
// for the sysop; a list may not be the run's lock file.
#include <gtest/gtest.h>

#include "config.h"
#include "msg_file.h"
#include "test_util.h"

namespace {

// A node at 2:5020/1042 whose uplinks' lists live beside its configuration.
struct EvidenceNode : ::testing::Test {
  // Declared before node, whose initializer calls dir.path: members are initialized in the order
  // of declaration.
  TempDir dir;
  std::string node = dir.path("node");
  // A fatal failure here keeps the test body from running. No lists are made, so what a test later
  // finds in one was harvested from its messages.
  void SetUp() override {
    ASSERT_TRUE(make_dir(node));
    ASSERT_TRUE(make_dir(node + "/netmail"));
  }
  std::string at(const std::string& name) const { return node + "/" + name; }
  void msg(const std::string& name, const MsgFields& fields) const {
    write_file(at("netmail/" + name), build_msg(fields));
  }
  // The run's standard output, and its exit status behind a '|'.
  std::string run() const {
    // A new platform for each run, so output from an earlier one cannot leak in. A silent success
    // reads "|0".
    CapturePlatform platform;
    int status = run_in_process(platform, node);
    return platform.output + "|" + std::to_string(status);
  }
  std::string netmail_path(const std::string& name) const {
    return std::string("netmail") + DIRECTORY_SEPARATOR + name;
  }
};

TEST_F(EvidenceNode, AddressLinesThatCannotBeReadLeaveTheMessage) {
  // A message that stays prints nothing, so loglevel=all is needed to see the reason in the log.
  write_file(at("quorvex.cfg"),
             "netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
             "node=5020/77 ge.lst gecho\nlog=quorvex.log\nloglevel=all\n");
  // taken and unreadable are separate because a message may stay for another reason: the TOPT 7
  // behind the text is readable and simply names a point that is not this node. In the FMPT case
  // the literal is split after \x01, as F is a hex digit and would be read as part of the escape.
  struct Case {
    const char* what;
    std::string before;  // in front of the reply's text
    std::string after;   // behind it
    bool taken;
    bool unreadable;     // the log says why it stays
  } cases[] = {
      {"no address lines", "", "", true, false},
      {"an INTL of the node", "\x01INTL 2:5020/1042 2:5020/77\r", "", true, false},
      {"a TOPT of point 0", "\x01TOPT 0\r", "", true, false},
      {"TOPT 7.0", "\x01TOPT 7.0\r", "", false, true},
      {"TOPT 7 (pnt)", "\x01TOPT 7 (pnt)\r", "", false, true},
      {"TOPT:7", "\x01TOPT:7\r", "", false, true},
      {"TOPT 70000", "\x01TOPT 70000\r", "", false, true},
      {"a TOPT behind the text", "", "\x01TOPT 7\r", false, false},
      {"a point in INTL", "\x01INTL 2:5020/1042.7 2:5020/77\r", "", false, true},
      {"intl in small letters", "\x01intl 1:5020/1042 1:5020/77\r", "", false, true},
      {"INTL:", "\x01INTL: 1:5020/1042 1:5020/77\r", "", false, true},
      {"an INTL with one address", "\x01INTL 2:5020/1042\r", "", false, true},
      {"two TOPT that disagree", "\x01TOPT 0\r", "\x01TOPT 7\r", false, true},
      {"an FMPT too long to read", "\x01" "FMPT 0" + std::string(200, ' ') + "\r", "", false,
       true},
  };
  std::string expected_list;
  std::vector<std::string> expected_left = {"quorvex.lck"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // A name of its own for each message lets the one shared list show which were taken. Case 2
    // sends "+GE.CASE2  an INTL of the node" and should leave "GE.CASE2 an INTL of the node".
    std::string tag = "GE.CASE" + std::to_string(i + 1);
    MsgFields f;
    f.from = "GEcho";
    f.orig_node = 77;
    f.subject = "List request";
    f.body = c.before + "+" + tag + "  " + c.what + "\r" + c.after;
    std::string name = std::to_string(i + 1) + ".msg";
    msg(name, f);
    if (c.taken) expected_list += tag + " " + c.what + "\r\n";
    if (!c.taken) expected_left.push_back(name);
  }
  // The names must be in text order to compare with the directory listing, where 10.msg comes
  // before 4.msg.
  std::sort(expected_left.begin(), expected_left.end());
  EXPECT_EQ(run(), "|0");
  EXPECT_EQ(list_dir(at("netmail")), expected_left);
  EXPECT_EQ(read_file(at("ge.lst")), expected_list);
  std::string log = read_file(at("quorvex.log"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string line = "left " + netmail_path(std::to_string(i + 1) + ".msg") +
                       ": unreadable address line\n";
    // Compared both ways: the line must be there for an unreadable address and absent otherwise,
    // so message 8 has to stay without it.
    EXPECT_EQ(log.find(line) != std::string::npos, cases[i].unreadable) << cases[i].what;
  }
}

TEST_F(EvidenceNode, RobotToldByItsTextAloneNeedsARobotsFromName) {
  // Node 14 gives a robot name after the colon. It replaces the usual one, so AreaFix is refused
  // there while hubbot is accepted, whatever the case of its letters.
  write_file(at("quorvex.cfg"),
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
             "node=5020/9 mystic.lst mystic\nnode=5020/10 bbbs.lst bbbs\n"
             "node=5020/13 auto.lst auto\nnode=5020/14 own.lst mystic:HubBot\n");
  const std::string mystic =
      "Your AREAFIX request has been processed\r\rCommand: %LIST\r"
      " Result: List of all areas:\r  TQW_ADS                                  BBS Adverts\r\r";
  // The address in brackets and the quotes are dropped on conversion, leaving "10TH_AMD 10th
  // Amendment Discussion".
  const std::string bbbs =
      " List of all echo areas available for node 1:153/150.0.\r + = Area already connected\r\r"
      "+10TH_AMD                       (1:153/757) \"10th Amendment Discussion\"\r";
  // Put in front of a genuine answer, this makes a message whose text still contains what the
  // robot wrote, though a person sent it.
  const std::string note =
      "Hello John,\r\rthe hub moves to 5020/99 next week, the new password is in the\r"
      "attached answer below.\r\r";
  struct Case {
    uint16_t uplink;
    const char* from;
    const char* subject;
    std::string body;
    bool taken;
  } cases[] = {
      // The hub's sysop forwards an answer under a note of his own.
      {9, "Hub Sysop", "Re: your uplink", note + mystic, false},
      {10, "Hub Sysop", "Re: your uplink", note + bbbs, false},
      {13, "Hub Sysop", "Re: your uplink", note + mystic, false},
      {14, "Hub Sysop", "Re: your uplink", note + mystic, false},
      {14, "AreaFix", "AREAFIX response", mystic, false},  // not the configured name
      // The robots themselves.
      {9, "AreaFix", "AREAFIX response", mystic, true},
      {10, "AreaMgr", "Echo areas", bbbs, true},
      {13, "areafix", "AREAFIX response", mystic, true},
      {14, "hubbot", "AREAFIX response", mystic, true},
  };
  std::vector<std::string> left = {"quorvex.lck"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    MsgFields f;
    f.from = cases[i].from;
    f.subject = cases[i].subject;
    // The origin node picks the uplink, and with it the tosser rules and the list that the message
    // is tried against.
    f.orig_node = cases[i].uplink;
    f.body = cases[i].body;
    std::string name = std::to_string(i + 1) + ".msg";
    msg(name, f);
    if (!cases[i].taken) left.push_back(name);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(run(), "|0");
  // This is the check that catches a forwarded answer being taken. The lists below could not show
  // it, because the forward carries the same area as the robot's own message.
  EXPECT_EQ(list_dir(at("netmail")), left);
  EXPECT_EQ(read_file(at("mystic.lst")), "TQW_ADS BBS Adverts\r\n");
  EXPECT_EQ(read_file(at("bbbs.lst")), "10TH_AMD 10th Amendment Discussion\r\n");
  EXPECT_EQ(read_file(at("auto.lst")), "TQW_ADS BBS Adverts\r\n");
  EXPECT_EQ(read_file(at("own.lst")), "TQW_ADS BBS Adverts\r\n");
}

TEST(LockPath, ListAtTheRunLockIsRefused) {
  // An empty output stands for a configuration that is accepted.
  struct Case {
    std::string text;
    std::string output;
  } cases[] = {
      {"netmail=netmail\nnode=5020/9 netmail/quorvex.lck hpt\n",
       "List file used twice:\nnode=5020/9 netmail/quorvex.lck hpt\n"},
      // The last netmail= line decides where the lock is, also behind the list.
      {"node=5020/9 ./spool/quorvex.lck hpt\nnetmail=spool\n",
       "List file used twice:\nnode=5020/9 ./spool/quorvex.lck hpt\n"},
      {"node=5020/9 quorvex.lck hpt\n", "List file used twice:\nnode=5020/9 quorvex.lck hpt\n"},
      {"netmail=spool\nnode=5020/9 quorvex.lck hpt\n", ""},
  };
  // "./spool/quorvex.lck" has to be recognized as the lock in spool despite its spelling. Without
  // netmail= the lock is quorvex.lck itself, but once netmail=spool moves it, a list may have that
  // name.
  for (const Case& c : cases) {
    CapturePlatform platform;
    StringSource source(c.text);
    TextReader in(source);
    Config config;
    int result = read_config_stream(platform, in, "test.cfg", config);
    // The reader returns 2 for a refusal, although the whole program exits with 1 for the same
    // message. The last case gives 0 without address= or sysop=, so their absence is not judged at
    // this stage.
    EXPECT_EQ(result, c.output.empty() ? 0 : 2) << c.text;
    EXPECT_EQ(platform.output, c.output) << c.text;
  }
}

}  // namespace
