// find_node_test.cc: --find and --find-text on a node: patterns, odd tags, errors, a run at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "find.h"
#include "journal.h"
#include "test_util.h"

namespace {

TEST(FindPattern, TagsAndPhrases) {
  struct Case {
    const char* pattern;
    const char* tag;
    bool fits;
  };
  const Case cases[] = {
      {"FIDO.TEST", "fido.test", true},   {"fido*", "FIDO.", true},
      {"fido*", "FIDO", true},            {"FIDO?", "FIDO.", true},
      {"FIDO?", "FIDO", false},           {"*", "12345", true},
      {"1?3*", "12345", true},            {"*.TEST", "R50.TEST.X", false},
      {"*TEST*", "R50.TEST.X", true},     {"R*5*Y", "R50.TEST.X", false},
      {"R*T*X", "R50.TEST.X", true},      {"**", "", true},
      {"?", "", false},                   {"a*b*c", "aXbYbZc", true},
      {"ä*", "Ä.AREA", false},  // only A to Z are folded
      {"SU.OS2", "SU.OS2.", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tag_matches(c.pattern, c.tag), c.fits) << c.pattern << " " << c.tag;
  EXPECT_TRUE(holds_phrase("Sysops of Region 50", "OF REGION"));
  EXPECT_TRUE(holds_phrase("Sysops", "sysops"));
  EXPECT_FALSE(holds_phrase("Sysops", "Sysops of"));
  EXPECT_FALSE(holds_phrase("", "a"));
}

TEST(FindPattern, ListLines) {
  std::string_view tag, description;
  ASSERT_TRUE(split_list_line("R50.SYSOP \t Sysops  of R50 \t", tag, description));
  EXPECT_EQ(tag, "R50.SYSOP");
  EXPECT_EQ(description, "Sysops  of R50");
  ASSERT_TRUE(split_list_line("12345", tag, description));
  EXPECT_EQ(tag, "12345");
  EXPECT_EQ(description, "");
  EXPECT_FALSE(split_list_line("", tag, description));
  EXPECT_FALSE(split_list_line(" indented", tag, description));
}

// Four uplinks of four kinds, auto among them, whose lists hold odd tags.
const char FOUR_KINDS[] =
    "netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\naka=21:1/150@fsxnet\n"
    "node=2:5020/52 fe.lst fastecho\nnode=2:5020/9 hub.lst hpt\n"
    "node=2:5020/77 sbbs.lst sbbsecho\nnode=21:1/100@fsxnet fsx.lst auto\n";

struct FindNode : NodeTest {
  void lay_out() {
    config(FOUR_KINDS);
    make_dir(at("netmail"));
    file("fe.lst", crlf("FIDO.TEST Test area\nR50.SYSOP Sysops of R50\n12345\n"));
    file("hub.lst", crlf("fido.test lower case tag\nFIDO. a tag that ends in a dot\n"
                         "r50.sysop Sysops, \x1b[2Jagain\n"));
    file("sbbs.lst", crlf("FIDO.TEST Test area of sbbs\n0815 digits\n"));
    // The last line without its line end, as a hand-edited list may be.
    file("fsx.lst", crlf("FSX_GEN fsxNet general\nFIDO.TEST\n") + "FSX_BOT Bots");
  }
};

TEST_F(FindNode, TagPatternsAcrossEveryUplink) {
  lay_out();
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int status;
  };
  const Case cases[] = {
      // Every uplink of a tag together, in the uplinks' order, the tags
      // sorted without regard to case; the description escaped.
      {{"--find", "fido*"},
       "FIDO.  2:5020/9  hub.lst  a tag that ends in a dot\n"
       "FIDO.TEST  2:5020/52  fe.lst  Test area\n"
       "fido.test  2:5020/9  hub.lst  lower case tag\n"
       "FIDO.TEST  2:5020/77  sbbs.lst  Test area of sbbs\n"
       "FIDO.TEST  21:1/100@fsxnet  fsx.lst\n",
       0},
      {{"--find", "R50.SYSOP", "????", "?????"},
       "0815  2:5020/77  sbbs.lst  digits\n"
       "12345  2:5020/52  fe.lst\n"
       "FIDO.  2:5020/9  hub.lst  a tag that ends in a dot\n"
       "R50.SYSOP  2:5020/52  fe.lst  Sysops of R50\n"
       "r50.sysop  2:5020/9  hub.lst  Sysops, \\x1b[2Jagain\n",
       0},
      {{"--find", "fsx_bot"}, "FSX_BOT  21:1/100@fsxnet  fsx.lst  Bots\n", 0},
      {{"--find", "FIDO"}, "", 1},
      {{"--find", "*X", "NOTHING", "FIDO.TEST?"}, "", 1},
      {{"--find-text", "SYSOPS"},
       "R50.SYSOP  2:5020/52  fe.lst  Sysops of R50\n"
       "r50.sysop  2:5020/9  hub.lst  Sysops, \\x1b[2Jagain\n",
       0},
      {{"--find-text", "area of", "general"},
       "FIDO.TEST  2:5020/77  sbbs.lst  Test area of sbbs\n"
       "FSX_GEN  21:1/100@fsxnet  fsx.lst  fsxNet general\n",
       0},
      // The text is looked for in the descriptions only.
      {{"--find-text", "FIDO"}, "", 1},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.output, c.output) << c.args[1];
    EXPECT_EQ(r.status, c.status) << c.args[1];
  }
}

TEST_F(FindNode, ChangesNothingAndTakesNoLock) {
  lay_out();
  std::string cfg = FOUR_KINDS + std::string("log=quorvex.log\n");
  config(cfg);
  age_file(at("fe.lst"), 3600);
  auto before = std::filesystem::last_write_time(at("fe.lst"));
  // A run holds the node's lock and the list's the whole time.
  HostPlatform platform;
  int run_lock = platform.lock(at("netmail/quorvex.lck").c_str(), 0);
  int list_lock = platform.lock((at("fe.lst") + JOURNAL_SUFFIX).c_str(), 0);
  ASSERT_GE(run_lock, 0);
  ASSERT_GE(list_lock, 0);
  std::vector<std::string> names = list_dir(node);
  RunResult r = run_quorvex({"-c", "node/quorvex.cfg", "--find", "12345"}, dir.dir);
  EXPECT_EQ(r.output, "12345  2:5020/52  fe.lst\n");
  EXPECT_EQ(r.status, 0);
  // The lock is real: a run waits for it.
  RunResult blocked = run({"--wait", "0"});
  EXPECT_EQ(blocked.status, 1);
  platform.close(list_lock);
  platform.close(run_lock);
  std::filesystem::remove(at("quorvex.log"));
  EXPECT_EQ(list_dir(node), names);
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(std::filesystem::last_write_time(at("fe.lst")), before);
}

TEST_F(FindNode, ErrorsAreTwoAndMissingListsNone) {
  lay_out();
  // A list that is not there yet holds no areas; one that cannot be read
  // is an error, and the other lists are still searched.
  std::filesystem::remove(at("hub.lst"));
  RunResult r = run({"--find", "FIDO.TEST"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "FIDO.TEST  2:5020/52  fe.lst  Test area\n"
            "FIDO.TEST  2:5020/77  sbbs.lst  Test area of sbbs\n"
            "FIDO.TEST  21:1/100@fsxnet  fsx.lst\n");
  make_dir(at("hub.lst"));
  r = run({"--find", "FIDO.TEST"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1),
            "Can't read hub.lst: a directory\n");
  r = run({"--find", "NOTHING"});
  EXPECT_EQ(r.status, 2);
  // A bad command line or configuration is an error too, never "nothing".
  EXPECT_EQ(run({"--find"}).status, 2);
  EXPECT_EQ(run({"--find", "--request", "X"}).status, 2);
  EXPECT_EQ(run({"--find", "--bogus", "X"}).status, 2);
  EXPECT_EQ(run({"--bogus", "--find-text", "X"}).status, 2);
  EXPECT_EQ(run_quorvex({"-c", "missing.cfg", "--find", "X"}, dir.dir).status, 2);
  config("sysop=John Doe\n");
  EXPECT_EQ(run({"--find", "X"}).status, 2);
  // Without --find, a bad command line stays a 1.
  EXPECT_EQ(run({"--bogus"}).status, 1);
}

// A run converts the list again and again while searches go on beside it,
// in another process each: every search sees one whole version of the list.
TEST_F(FindNode, WhileRunsConvert) {
  config("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe.lst fastecho\n");
  make_dir(at("netmail"));
  std::string list;
  for (int i = 0; i < 200000; ++i) list += "AREA" + std::to_string(i) + " Area number " +
                                           std::to_string(i) + "\r\n";
  file("fe.lst", list + "FIND.ME Version 0\r\n");
  constexpr int RUNS = 4;
  std::set<std::string> versions;
  for (int v = 0; v <= RUNS; ++v)
    versions.insert("FIND.ME  2:5020/52  fe.lst  Version " + std::to_string(v) + "\n");
  std::atomic<bool> done{false};
  std::vector<int> run_status;
  std::thread runs([&] {
    for (int v = 1; v <= RUNS; ++v) {
      msg(std::to_string(v + 1) + ".msg",
          robot_message("AreaFix", 52, "List of areas available ",
                        "  FIND.ME ..... Version " + std::to_string(v) + "\n"));
      run_status.push_back(run().status);
    }
    done = true;
  });
  int searches = 0;
  std::set<std::string> seen;
  while (!done || searches < 3) {
    RunResult r = run({"--find", "find.me", "AREA199999"});
    ++searches;
    ASSERT_EQ(r.status, 0);
    std::string first = r.output.substr(0, r.output.find('\n') + 1);
    EXPECT_EQ(first, "AREA199999  2:5020/52  fe.lst  Area number 199999\n");
    std::string second = r.output.substr(first.size());
    EXPECT_EQ(versions.count(second), 1u) << second;
    seen.insert(second);
  }
  runs.join();
  EXPECT_EQ(run_status, std::vector<int>(RUNS, 0));
  EXPECT_EQ(run({"--find", "FIND.ME"}).output, "FIND.ME  2:5020/52  fe.lst  Version 4\n");
}

}  // namespace
