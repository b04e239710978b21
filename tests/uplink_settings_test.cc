// uplink_settings_test.cc: the uplink= line and its settings.
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "test_util.h"

namespace {

// Feeds small configurations to the reader and checks which uplinks receive the settings of an
// uplink= line, which lines are refused, and with what words. These three node= lines are the
// common base, and the last two share an address so that one uplink= line can reach several
// entries. Most cases run in this process and compare the result, the printed text and the filled
// configuration. One runs the built binary to see that a refusal leaves the node's files alone.
// The journal test at the end checks clashes of file names in the same table style.
const std::string NODES =
    "node=5020/52 a.lst hpt\n"
    "node=2:5020/9 b.lst crashmail\n"
    "node=2:5020/9 c.lst crashmail\n";

TEST(UplinkSettings, SettingsReachTheUplinksOfTheirAddress) {
  // The arrays follow the order of the node= lines. In the fourth case prune_over_half alone also
  // turns prune on, while prune alone leaves over_half off.
  struct Case {
    std::string lines;
    bool prune[3];
    bool over_half[3];
  } cases[] = {
      {"", {false, false, false}, {false, false, false}},
      {"uplink=5020/52 prune\n", {true, false, false}, {false, false, false}},
      // Every uplink of the address gets the settings, and the line may stand
      // before the node= lines; case and white space as everywhere.
      {"UPLINK=2:5020/9\tPRUNE  ; both lists\n", {false, true, true}, {false, false, false}},
      {"uplink= 2:5020/9@fidonet prune_over_half\n", {false, true, true}, {false, true, true}},
      {"uplink=5020/52 prune prune_over_half\nuplink=2:5020/9 prune\n",
       {true, true, true},
       {true, false, false}},
  };
  for (const Case& c : cases) {
    // Each case runs with its lines before and after the node= lines, since the settings must not
    // depend on the order.
    for (bool before : {false, true}) {
      ParsedConfig p = parse_config(before ? c.lines + NODES : NODES + c.lines);
      EXPECT_EQ(p.result, 0) << c.lines;
      EXPECT_EQ(p.output, "") << c.lines;
      // The loop below indexes three uplinks, so a wrong count has to stop the test here.
      ASSERT_EQ(p.config.uplink_count, 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.config.uplinks[i].prune, c.prune[i]) << c.lines << i;
        EXPECT_EQ(p.config.uplinks[i].prune_over_half, c.over_half[i]) << c.lines << i;
      }
    }
  }
}

TEST(UplinkSettings, RefusedLines) {
  struct Case {
    std::string line;
    std::string output;
  } cases[] = {
      {"uplink=5020/52 purge", "Unknown uplink setting *:\nuplink=5020/52 *\n"},
      {"uplink=5020/52 prune ; weekly", ""},
      {"uplink=5020/52 prune prunes", "Unknown uplink setting *:\nuplink=5020/52 prune *\n"},
      {"uplink=5020/52 purge=old", "Unknown uplink setting purge:\nuplink=5020/52 purge=*\n"},
      // A password form inside the setting's word: the label's colon is not
      // read as a part of its masked value.
      {"uplink=5020/52 xpassword:*=y",
       "Unknown uplink setting xpassword:* :\nuplink=5020/52 xpassword:*\n"},
      {"uplink=5020/52 password=x", ""},
      // An address that no node= line has, also one of another form.
      {"uplink=5020/53 prune", "No node= line for the Uplink line:\nuplink=5020/53 prune\n"},
      {"uplink=2:5020/52 prune", "No node= line for the Uplink line:\nuplink=2:5020/52 prune\n"},
      {"uplink=5020/9 prune", "No node= line for the Uplink line:\nuplink=5020/9 prune\n"},
      // A line without settings, a value for a flag, no address at all.
      {"uplink=5020/52", "Incorrect Uplink line:\nuplink=5020/52\n"},
      {"uplink=5020/52   ", "Incorrect Uplink line:\nuplink=5020/52   \n"},
      {"uplink=5020/52 prune=yes", "Incorrect Uplink line:\nuplink=5020/52 prune=yes\n"},
      {"uplink=prune", "Incorrect Uplink line:\nuplink=prune\n"},
      {"uplink=5020/52prune", "Incorrect Uplink line:\nuplink=5020/52prune\n"},
      {"uplink=2:5020/52.x prune", "Incorrect Uplink line:\nuplink=2:5020/52.x prune\n"},
      {"uplink=5020/52 =x", "Incorrect Uplink line:\nuplink=5020/52 =*\n"},
      {"uplink=5020/52 prune=\"x", "Incorrect Uplink line:\nuplink=5020/52 prune=\"x\n"},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(NODES + c.line + "\n");
    EXPECT_EQ(p.result, c.output.empty() ? 0 : 2) << c.line;
    EXPECT_EQ(p.output, c.output) << c.line;
  }
}

// The binary refuses such a configuration before it touches anything.
TEST(UplinkSettings, RefusedAtStart) {
  TempDir dir;
  make_dir(dir.path("netmail"));
  write_file(dir.path("a.lst"), "HPT.TEST\r\n");
  // The valid prune before the unknown purge does not save the line; the whole configuration is
  // refused.
  write_file(dir.path("quorvex.cfg"),
             "netmail=netmail\nsysop=Joe\naddress=2:5020/1042\nnode=5020/52 a.lst hpt\n"
             "uplink=5020/52 prune purge\n");
  RunResult r = run_quorvex({}, dir.dir, dir.path("quorvex"));
  EXPECT_EQ(r.output, "Unknown uplink setting *:\nuplink=5020/52 prune *\n");
  EXPECT_NE(r.status, 0);
  // The list and the empty netmail directory must be just as the test made them.
  EXPECT_EQ(read_file(dir.path("a.lst")), "HPT.TEST\r\n");
  EXPECT_EQ(list_dir(dir.path("netmail")), std::vector<std::string>{});
}

}  // namespace

namespace {

// A list's journal is a file of its own: no other list, temporary file,
// configuration or log may be it.
TEST(ListJournal, NoOtherFileMayBeIt) {
  // The journal of a.lst is a.lst.jnl. The line reported is the later of the two that clash,
  // whichever of them names the journal. Two nodes sharing one list, as in the last case, are no
  // clash.
  struct Case {
    std::string lines;
    std::string output;
  } cases[] = {
      {"node=5020/52 a.lst hpt\nnode=5020/53 a.lst.jnl hpt\n",
       "List file used twice:\nnode=5020/53 a.lst.jnl hpt\n"},
      {"node=5020/53 a.lst.jnl hpt\nnode=5020/52 a.lst hpt\n",
       "List file used twice:\nnode=5020/52 a.lst hpt\n"},
      {"node=5020/52 a.lst hpt\nlog=a.lst.jnl\n", "Log file used twice:\nlog=a.lst.jnl\n"},
      {"node=5020/52 a.lst hpt\nnode=5020/53 a.lst hpt\n", ""},
  };
  for (const Case& c : cases) {
    CapturePlatform platform;
    StringSource source(c.lines);
    TextReader in(source, STREAM_BLOCK, CTRL_Z_ENDS);
    Config config;
    int result = read_config_stream(platform, in, "quorvex.cfg", config);
    EXPECT_EQ(result, c.output.empty() ? 0 : 2) << c.lines;
    EXPECT_EQ(platform.output, c.output) << c.lines;
  }
}

}  // namespace
