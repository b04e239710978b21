// sysop_test.cc: the dry run, the report of new areas and the log file, on
// the built binary and nodes in temporary directories.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include "convert.h"
#include "msg_file.h"
#include "new_areas.h"
#include "run_log.h"
#include "test_util.h"

namespace {

// Every file and directory under root: its bytes and modification time.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are paths relative to root and the map is ordered, so two snapshots of one tree can be
  // compared with a plain ==. An entry added, removed, renamed or altered makes them differ.
  std::map<std::string, std::string> files;
  // The iterator visits what is below root but not root itself, so the times of the top directory
  // are not watched.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    std::string path = entry.path().string();
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The time is kept to the nanosecond, so a file rewritten with the same bytes still shows. A
    // directory's time moves when an entry is made or removed in it, which betrays even a
    // temporary file that is gone again.
    std::string state = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                        " " + std::to_string(st.st_mode);
    // Only regular files have their contents read; directories and links are described by time and
    // mode alone.
    if (S_ISREG(st.st_mode)) state += " " + read_file(path);
    files[path.substr(root.size())] = state;
  }
  return files;
}

// Its messages were written a minute ago: settled.
struct SysopNode : NodeTest {
  void msg(const std::string& name, const MsgFields& fields) {
    // The qualified name is needed: a bare msg() would find this method again and recurse without
    // end.
    NodeTest::msg(name, fields);
    // Ageing comes after the writing, since writing gives the file a fresh time.
    age_file(at("netmail/" + name), 60);
  }
};

// Directory gone is never created by these tests, so the third list always fails to open. The text
// ends with a newline so that a test can append more lines to it.
const char* const CONFIG =
    "netmail=netmail\n"
    "sysop=John Doe\n"
    "address=5020/1042\n"
    "node=5020/52 fe.lst fastecho\n"
    "node=5020/77 ge.lst gecho\n"
    "node=463/1 gone/sq.lst squish\n";

// The areas argument must end in \r when it is not empty, because the closing "--- FE" line is
// joined straight to it. An empty one gives a reply that has its heading and tail but no area. The
// sender is left at the defaults of MsgFields, which the runs report as 5020/52.
MsgFields fastecho_reply(const std::string& areas) {
  MsgFields m;
  // The hex escape stops after 01 because M is not a hex digit; a text starting with A to F here
  // would be swallowed into it.
  m.body = "\x01MSGID: 1\rAvailable areas for you\r\r" + areas + "--- FE\r";
  return m;
}

// Only the node number is set; the net stays at its default, and together they match the line
// node=5020/77.
MsgFields gecho_reply(const std::string& areas) {
  MsgFields m;
  m.orig_node = 77, m.from = "GEcho", m.subject = "List request";
  m.body = areas;
  return m;
}

// A node with replies of every kind: two FastEcho replies, one of them
// without areas, a GEcho reply, a SqaFix reply to a list whose directory
// is missing, and a message that is no reply.
void lay_out_busy_node(SysopNode& t) {
  t.file("quorvex.cfg", CONFIG);
  t.file("fe.lst", crlf("FIDO.SYSOP Sysops\n"));
  // Unlike fe.lst, this list is still in the robot's form, with a plus and wide spacing, so
  // converting it changes the line that is already there too.
  t.file("ge.lst", crlf("+SU.GENERAL    General\n"));
  // FIDO.SYSOP is in fe.lst already, so these three areas bring two new ones and the list ends
  // with three.
  t.msg("1.msg", fastecho_reply("* FIDO.SYSOP ..... Sysops\r* R50.HUMOR ... Jokes\r"
                                "  R50.NEW ..... New\r"));
  t.msg("2.msg", fastecho_reply(""));
  t.msg("3.msg", gecho_reply("+SU.GENERAL   General\r+SU.OS2  OS/2\r"));
  MsgFields sq;
  // Net and node must both be set here to match node=463/1, whose list lies in the missing
  // directory.
  sq.orig_net = 463, sq.orig_node = 1, sq.from = "SqaFix";
  sq.body = "UA.SYSOP ....  \"Sysops\"\r";
  t.msg("4.msg", sq);
  MsgFields other = fastecho_reply("* OTHER ... x\r");
  // The name differs from the configured sysop, so this message is neither reported nor counted,
  // though its body is a well-formed reply.
  other.to = "Someone Else";
  t.msg("5.msg", other);
}

TEST_F(SysopNode, DryRunChangesNothingAndTellsWhatARunWouldDo) {
  lay_out_busy_node(*this);
  // Taken once, before the loop: the second spelling of the option meets the same tree only if the
  // first left it alone.
  auto before = snapshot(node);
  for (const char* option : {"-n", "--dry-run"}) {
    RunResult r = run({option});
    EXPECT_EQ(r.status, 0);
    // To harvest are 1.msg and 3.msg; to leave are 2.msg, which has no areas, and 4.msg, whose
    // list cannot be opened; 5.msg counts as neither. New areas are two for fe.lst and one for
    // ge.lst, 3 in all.
    EXPECT_EQ(r.output,
              "Would harvest netmail/1.msg -> fe.lst\n"
              "No areas in netmail/2.msg\n"
              "Would harvest netmail/3.msg -> ge.lst\n"
              "Can't open gone/sq.lst.jnl: No such file or directory\n"
              "Would convert fe.lst: 3 areas\n"
              "  New area R50.HUMOR\n"
              "  New area R50.NEW\n"
              "Would convert ge.lst: 2 areas\n"
              "  New area SU.OS2\n"
              "Nothing was changed: 2 messages to harvest, 2 to leave, 3 new areas\n")
        << option;
    EXPECT_EQ(snapshot(node), before) << option;
  }
  EXPECT_FALSE(file_exists(node + "/netmail/quorvex.lck"));

  // What the preview told is what the run does.
  RunResult real = run({"-v"});
  EXPECT_EQ(real.status, 0);
  // The heading and its area lines are searched for as one string, so the new areas must follow
  // their own list directly and in this order.
  EXPECT_NE(real.output.find("Converted fe.lst for 5020/52: 3 areas\n  New area R50.HUMOR\n  New area R50.NEW\n"),
            std::string::npos) << real.output;
  EXPECT_NE(real.output.find("Converted ge.lst for 5020/77: 2 areas\n  New area SU.OS2\n"), std::string::npos)
      << real.output;
  // Each area once: the reply's FIDO.SYSOP is the list's.
  EXPECT_EQ(file("fe.lst"), crlf("FIDO.SYSOP Sysops\nR50.HUMOR Jokes\nR50.NEW New\n"));

  // With nothing left to do, the preview says so.
  std::remove((node + "/netmail/2.msg").c_str());
  // The real run leaves 2.msg and 4.msg in place, and the preview would count them again as
  // messages to leave. With both removed that count falls to 0; 5.msg may stay because it is not
  // counted.
  std::remove((node + "/netmail/4.msg").c_str());
  // The real run has rewritten lists and taken messages, so the earlier snapshot no longer fits.
  before = snapshot(node);
  RunResult idle = run({"-n"});
  EXPECT_EQ(idle.output,
            "Would convert fe.lst: 3 areas, unchanged\n"
            "Would convert ge.lst: 2 areas, unchanged\n"
            "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas\n");
  EXPECT_EQ(snapshot(node), before);
}

TEST_F(SysopNode, DryRunShowsAScreenfulOfNewAreas) {
  file("quorvex.cfg", CONFIG);
  std::string areas;
  // Counting from 100 gives AREA100 to AREA124, all of one width, so sorting by name or by number
  // gives the same order.
  for (int i = 0; i < 25; ++i) areas += "* AREA" + std::to_string(100 + i) + " ... Area\r";
  msg("1.msg", fastecho_reply(areas));
  RunResult r = run({"-n"});
  std::string expected = "Would harvest netmail/1.msg -> fe.lst\nWould convert fe.lst: 25 areas\n";
  // Only the first 20 names are printed; the other 25 - 20 = 5 are summed up in one line, while
  // the closing total still counts 25.
  for (int i = 0; i < 20; ++i) expected += "  New area AREA" + std::to_string(100 + i) + "\n";
  expected += "  and 5 more new areas\n"
              "Nothing was changed: 1 message to harvest, 0 to leave, 25 new areas\n";
  EXPECT_EQ(r.output, expected);
  // fe.lst did not exist before, which is why all 25 areas are new, and the preview must not
  // create it.
  EXPECT_FALSE(file_exists(node + "/fe.lst"));
}

TEST_F(SysopNode, DryRunForeseesWhatARunCouldNotDo) {
  file("quorvex.cfg", CONFIG);
  ::rmdir((node + "/netmail").c_str());
  // Taken after netmail is removed, so a preview that made the directory again would show as a
  // difference.
  auto before = snapshot(node);
  RunResult r = run({"-n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Can't read netmail/: No such file or directory\n"
                      "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas\n");
  EXPECT_EQ(snapshot(node), before);

  // Configuration problems end a dry run as they end a run.
  file("quorvex.cfg", "address=5020\n");
  r = run({"-n"});
  // An address without a slash and node number is fatal: the status is 1 and the closing "Nothing
  // was changed" line does not appear, whereas a missing netmail directory above still gives
  // status 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "You must specify 2d-address!\n");
}

TEST_F(SysopNode, DryRunSeesAListDirectoryThatCannotBeWritten) {
  std::string lists = node + "/lists";
  ASSERT_EQ(::mkdir(lists.c_str(), 0755), 0);
  if (!mount_tmpfs(lists, "1m")) GTEST_SKIP() << "mounting a tmpfs is refused here";
  // Both lists have to be written before the remount below. fe.lst is in the robot's form and
  // needs rewriting; ge.lst is already converted.
  write_file(lists + "/fe.lst", crlf("* FIDO.SYSOP ..... Sysops\n"));
  write_file(lists + "/ge.lst", crlf("SU.GENERAL General\n"));
  // A remount changes the flags of the mount already at that path, so source and type can be null.
  bool read_only = ::mount(nullptr, lists.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (!read_only) {
    // GTEST_SKIP returns from the test at once, so the unmounting must come before it or the mount
    // would outlive the test.
    unmount(lists);
    GTEST_SKIP() << "remounting read-only is refused here";
  }
  file("quorvex.cfg", "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
                      "node=5020/52 lists/fe.lst fastecho\nnode=5020/77 lists/ge.lst gecho\n");
  msg("1.msg", gecho_reply("+SU.OS2  OS/2\r"));
  RunResult preview = run({"-n"});
  RunResult real = run();
  // Both runs need the read-only mount, but their results are already held in memory, so it can go
  // before the comparisons.
  unmount(lists);
  // The list that needs rewriting cannot be; the one already converted is
  // left as it is, as a real run leaves it.
  EXPECT_EQ(preview.output,
            "Can't open lists/ge.lst.jnl: Read-only file system\n"
            "Can't open lists/fe.lst: Read-only file system\n"
            "Nothing was changed: 0 messages to harvest, 1 to leave, 0 new areas\n");
  // The real run fails on the same two names in the same order, harvesting before converting; only
  // the preview adds the closing count.
  EXPECT_EQ(real.output, "Can't open lists/ge.lst.jnl: Read-only file system\n"
                         "Can't open lists/fe.lst: Read-only file system\n");
}

// "M DD Mon HH:MM:SS [PID] text", the PID taken out to compare the rest.
std::vector<std::string> log_events(const std::string& log, std::string& pid) {
  // Group 1 is the mark, 3 the PID and 4 the text. The month takes group 2 only because its
  // alternatives need parentheses, so adding or dropping a group shifts the numbers used below.
  static const std::regex LINE(R"(([!+-]) \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                               R"(\d\d:\d\d:\d\d \[(\d+)\] (.*))");
  std::vector<std::string> events;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) {
      // A last line without its newline becomes an event of its own, so a comparison with the
      // expected events fails and shows the text. Malformed lines are treated likewise.
      events.push_back("unended: " + log.substr(start));
      break;
    }
    std::string line = log.substr(start, end - start);
    std::smatch m;
    if (!std::regex_match(line, m, LINE)) {
      events.push_back("malformed: " + line);
    } else {
      // An empty pid is filled from the first well-formed line; one already set is kept. Lines
      // with another PID are then marked, so "+ ... [12] text" after a first line of [11] gives "+
      // other run: text".
      if (pid.empty()) pid = m[3];
      events.push_back(m[1].str() + " " + (m[3] == pid ? "" : "other run: ") + m[4].str());
    }
    // Steps over the newline. After the final one start equals the size and the loop ends, so a
    // well-ended log gives no empty event.
    start = end + 1;
  }
  return events;
}

TEST_F(SysopNode, NewAreasAndLogOverTwoRuns) {
  // The std::string is needed because two character pointers cannot be added. The bogus line is
  // there to produce a warning in both output and log.
  file("quorvex.cfg", std::string(CONFIG) + "log=quorvex.log\nloglevel=all\nbogus line\n");
  file("fe.lst", crlf("FIDO.SYSOP Sysops\n"));
  msg("1.msg", fastecho_reply("* FIDO.SYSOP ..... Sysops\r* R50.HUMOR ... Jokes\r"));
  msg("2.msg", gecho_reply("+SU.OS2  OS/2\r"));
  MsgFields sq;
  sq.orig_net = 463, sq.orig_node = 1, sq.from = "SqaFix";
  sq.body = "UA.SYSOP ....  \"Sysops\"\r";
  msg("3.msg", sq);
  MsgFields read_only = gecho_reply("+SU.LINUX  Linux\r");
  msg("4.msg", read_only);
  ::chmod((node + "/netmail/4.msg").c_str(), 0444);

  RunResult first = run({"-v"});
  EXPECT_EQ(first.status, 0);
  // Messages 3 and 4 stay behind, but the output does not say so; only the log gives the reason
  // for each.
  EXPECT_EQ(first.output,
            "Incorrect line in config ignored:\nbogus line\n"
            "Can't open gone/sq.lst.jnl: No such file or directory\n"
            "Harvested netmail/1.msg from 5020/52 -> fe.lst\n"
            "Harvested netmail/2.msg from 5020/77 -> ge.lst\n"
            "Converted fe.lst for 5020/52: 2 areas\n"
            "  New area R50.HUMOR\n"
            "Converted ge.lst for 5020/77: 1 area\n"
            "  New area SU.OS2\n");
  std::string pid;
  // The warning that takes two lines on the output is a single line in the log, since each event
  // must fit on one.
  EXPECT_EQ(log_events(file("quorvex.log"), pid),
            (std::vector<std::string>{
                "! Incorrect line in config ignored: bogus line",
                "! Can't open gone/sq.lst.jnl: No such file or directory",
                "+ harvested netmail/1.msg from 5020/52 -> fe.lst",
                "+ harvested netmail/2.msg from 5020/77 -> ge.lst",
                "- left netmail/3.msg: its list gone/sq.lst cannot be opened",
                "- left netmail/4.msg: read-only",
                "+ converted fe.lst: 2 areas, 1 new: R50.HUMOR",
                "+ converted ge.lst: 1 area, 1 new: SU.OS2",
            }));

  // Nothing new: the lists are as the first run left them.
  RunResult second = run({"-v"});
  EXPECT_EQ(second.output,
            "Incorrect line in config ignored:\nbogus line\n"
            "Can't open gone/sq.lst.jnl: No such file or directory\n"
            "Converted fe.lst for 5020/52: 2 areas, unchanged\n"
            "Converted ge.lst for 5020/77: 1 area, unchanged\n");
  // Emptied so that the PID is taken afresh from the top of the log. That is again the first
  // run's, and the second run's lines get the "other run" mark.
  pid.clear();
  std::vector<std::string> events = log_events(file("quorvex.log"), pid);
  // The first run wrote 8 events and the second appended 6. This must be an ASSERT, as begin() + 8
  // below would be out of range in a shorter vector.
  ASSERT_EQ(events.size(), 14u) << file("quorvex.log");
  EXPECT_EQ(std::vector<std::string>(events.begin() + 8, events.end()),
            (std::vector<std::string>{
                "! other run: Incorrect line in config ignored: bogus line",
                "! other run: Can't open gone/sq.lst.jnl: No such file or directory",
                "- other run: left netmail/3.msg: its list gone/sq.lst cannot be opened",
                "- other run: left netmail/4.msg: read-only",
                "- other run: converted fe.lst: 2 areas, unchanged",
                "- other run: converted ge.lst: 1 area, unchanged",
            }));
}

// prune for a robot whose replies are never known whole can never act: said
// once an address when the configuration is read, by -v, the dry run and
// the log; not for a robot that ends its whole list, nor for auto.
TEST_F(SysopNode, PruneThatCanNeverActIsSaidOnce) {
  // 5020/77 has two gecho lists but one uplink line, which shows that the notice goes by address
  // and not by list.
  config("netmail=netmail\nsysop=John Doe\naddress=5020/1042\nlog=quorvex.log\n"
         "node=5020/77 ge.lst gecho\nnode=5020/77 ge2.lst gecho\nnode=5020/52 hub.lst hpt\n"
         "node=5020/53 any.lst auto\n"
         "uplink=5020/77 prune\nuplink=5020/52 prune\nuplink=5020/53 prune\n");
  const std::string said =
      "Pruning never acts for 5020/77 (gecho): its robot's replies are never known to be whole\n";
  RunResult dry = run({"-n"});
  EXPECT_EQ(dry.output,
            said + "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas\n");
  // Under --strict the notice is neither printed nor made a failure, yet this run still logs it.
  RunResult quiet = run({"--strict"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  RunResult verbose = run({"-v"});
  EXPECT_EQ(verbose.output, said);
  // Logged by each of the two runs that write the log, once.
  std::string pid;
  std::vector<std::string> events = log_events(file("quorvex.log"), pid);
  std::string line = said.substr(0, said.size() - 1);
  // The first event is from the --strict run and the second from the -v run; the dry run before
  // them left no line.
  EXPECT_EQ(events, (std::vector<std::string>{"! " + line, "! other run: " + line}));
}

TEST_F(SysopNode, ALogThatCannotBeWrittenNeverStopsTheJob) {
  msg("1.msg", gecho_reply("+SU.OS2  OS/2\r"));
  ASSERT_EQ(::mkdir((node + "/adir").c_str(), 0755), 0);
  // Two ways to fail: a directory that does not exist, and a directory standing where the log file
  // should be.
  for (const char* log : {"nowhere/quorvex.log", "adir"}) {
    file("quorvex.cfg", std::string("netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
                                    "node=5020/77 ge.lst gecho\nlog=") + log + "\n");
    RunResult r = run();
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_EQ(r.output, std::string("Can't write ") + log + ": " +
                            (log[0] == 'a' ? "Is a directory" : "No such file or directory") + "\n")
        << log;
    // The message is written once, before the loop, and the first pass harvests it. The second
    // pass finds the list already converted and must leave the same contents.
    EXPECT_EQ(file("ge.lst"), crlf("SU.OS2 OS/2\n")) << log;
  }
  EXPECT_FALSE(file_exists(node + "/nowhere"));
  // A dry run writes no log at all.
  file("quorvex.cfg", "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
                      "node=5020/77 ge.lst gecho\nlog=quorvex.log\n");
  run({"-n"});
  EXPECT_FALSE(file_exists(node + "/quorvex.log"));
}

}  // namespace
