// lists_node_test.cc: lists over many runs on a real node: killed runs with a
// reader watching the list, a full disk, old lists with marker lines, gone
// areas, two configurations that share one list, and a hub that stops answering.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <regex>
#include <thread>

#include "convert.h"
#include "journal.h"
#include "base_files.h"
#include "msg_file.h"
#include "test_util.h"

namespace {

// hpt's %LIST answer with these tags, each described "About TAG".
std::string hpt_body(const std::vector<std::string>& tags, const std::string& request = "%LIST") {
  std::string text = "Available areas for 2:5020/1042\r\r";
  for (const std::string& tag : tags) {
    std::string description = "\"About " + tag + "\"";
    text += "*S   " + tag + " " + std::string(70 - tag.size() - description.size(), '.') + " " +
            description + "\r";
  }
  text += "\r'*' = area is active\r'S' = area is rescanable\r\r";
  text += " " + std::to_string(tags.size()) + " area(s) available, 0 area(s) linked\r\r";
  text += "Following is the original message text\r" + std::string(38, '-') + "\r" + request +
          "\r\r" + std::string(38, '-') + "\r\r--- hpt/lnx 1.9 2024-03-02 areafix\r";
  return text;
}

// The same text with LF line ends, as the journal holds it once CR LF.
std::string hpt_text_lines(const std::vector<std::string>& tags, const std::string& request = "%LIST") {
  std::string text;
  for (char c : hpt_body(tags, request)) text += c == '\r' ? '\n' : c;
  return text;
}

MsgFields hpt_reply(const std::vector<std::string>& tags, const std::string& request = "%LIST") {
  MsgFields m;
  m.subject = "Areafix reply: list request";
  m.body = hpt_body(tags, request);
  return m;
}

std::string converted(const std::vector<std::string>& tags) {
  std::string text;
  for (const std::string& tag : tags) text += tag + " About " + tag + "\r\n";
  return text;
}

struct ListsNode : ::testing::Test {
  void SetUp() override {
    node = dir.path("node");
    ASSERT_TRUE(make_dir(node));
    ASSERT_TRUE(make_dir(node + "/netmail"));
    config("");
  }
  void config(const std::string& extra) {
    write_file(node + "/quorvex.cfg",
               "netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
               "node=5020/52 hub.lst hpt\n" + extra);
  }
  void msg(const std::string& name, const MsgFields& fields) {
    write_file(node + "/netmail/" + name, build_msg(fields));
  }
  std::string list() { return read_file(node + "/hub.lst"); }
  RunResult run(const std::vector<std::string>& args = {}) {
    return run_quorvex(args, dir.dir, node + "/quorvex");
  }

  TempDir dir;
  std::string node;
};

// How often each tag stands in a converted list.
std::map<std::string, int> tag_counts(const std::string& text) {
  std::map<std::string, int> counts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    counts[line.substr(0, line.find(' '))]++;
    pos = end + 2;
  }
  return counts;
}

// Reads the list over and over in a process of its own until stop appears,
// and exits 0 when every reading held converted lines only, "TAG About TAG",
// each ended; 2 when it could never read the list.
pid_t start_reader(const std::string& list, const std::string& stop) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  static const std::regex LINE("[A-Z][A-Z0-9._]* About [A-Z][A-Z0-9._]*");
  int readings = 0;
  bool bad = false;
  while (!bad && !file_exists(stop)) {
    std::string text = read_file(list);
    if (text == "<missing>") continue;
    ++readings;
    if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)) bad = true;
    size_t pos = 0;
    while (!bad && pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      bad = !std::regex_match(text.substr(pos, end - pos), LINE);
      pos = end + 2;
    }
  }
  _exit(bad ? 1 : readings == 0 ? 2 : 0);
}

// Runs killed at many points of the harvest and the conversion: a second
// process that reads the list all the while sees converted lines only, and
// at the end every reply's areas are in the list exactly once.
TEST_F(ListsNode, KilledRunsWhileTheListIsRead) {
  std::vector<std::string> old_tags;
  for (int i = 0; i < 120000; ++i) old_tags.push_back("OLD.A" + std::to_string(100000 + i));
  write_file(node + "/hub.lst", converted(old_tags));
  std::string stop = dir.path("stop");
  pid_t reader = start_reader(node + "/hub.lst", stop);
  std::vector<std::string> expected = old_tags;
  expected.push_back("COMMON.AREA");
  int round = 0;
  int killed_with_reply_waiting = 0;
  for (int delay_us : {0, 300, 1000, 2000, 4000, 7000, 10000, 15000, 20000, 30000, 45000, 60000,
                       90000, 130000}) {
    ++round;
    std::vector<std::string> tags = {"R" + std::to_string(round) + ".ONE", "COMMON.AREA",
                                     "R" + std::to_string(round) + ".TWO", "OLD.A100007"};
    expected.push_back(tags[0]);
    expected.push_back(tags[2]);
    msg(std::to_string(round) + ".msg", hpt_reply(tags, "%LIST R*"));
    kill_quorvex_after(node + "/quorvex", dir.dir, std::chrono::microseconds(delay_us));
    if (read_journal_text(node + "/hub.lst").find(JOURNAL_END_LINE) != std::string::npos)
      ++killed_with_reply_waiting;
  }
  RunResult last = run();
  write_file(stop, "");
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(last.status, 0) << last.output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the reader saw a line that is no converted one (1) or no list (2): " << status;
  std::map<std::string, int> counts = tag_counts(list());
  EXPECT_EQ(counts.size(), expected.size());
  for (const std::string& tag : expected) EXPECT_EQ(counts[tag], 1) << tag;
  EXPECT_EQ(read_journal_text(node + "/hub.lst"), "");
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  EXPECT_GT(killed_with_reply_waiting, 0) << "no kill came between the harvest and the conversion";
}

// The journal's record of the new version: a run that ends after the
// rename, before the journal is cleared, leaves the replies applied once;
// the next run sees that the list is that version and only clears it.
TEST_F(ListsNode, EndedBetweenTheRenameAndTheClearing) {
  write_file(node + "/hub.lst", converted({"OLD.ONE"}));
  msg("1.msg", hpt_reply({"NEW.ONE"}, "%LIST N*"));
  FaultPlatform faulty;
  faulty.only = "truncate";
  faulty.fail_at = 1;
  EXPECT_EQ(run_in_process(faulty, node), 0);
  EXPECT_EQ(faulty.failed_op, "truncate");
  EXPECT_EQ(list(), converted({"OLD.ONE", "NEW.ONE"}));
  std::string journal = read_journal_text(node + "/hub.lst");
  EXPECT_NE(journal.find(JOURNAL_END_LINE + std::string(JOURNAL_APPLIED)), std::string::npos)
      << journal;

  FileInfo before = HostPlatform().stat((node + "/hub.lst").c_str());
  FaultPlatform counting;
  counting.only = "rename";
  EXPECT_EQ(run_in_process(counting, node), 0);
  EXPECT_EQ(counting.count, 0) << "the list was written again";
  FileInfo after = HostPlatform().stat((node + "/hub.lst").c_str());
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(list(), converted({"OLD.ONE", "NEW.ONE"}));
  EXPECT_EQ(read_journal_text(node + "/hub.lst"), "");
}

// A run that ended between the journal's sync and the message's delete
// left both: the next run deletes the message without taking it twice.
TEST_F(ListsNode, AReplyInTheJournalIsNotTakenAgain) {
  write_file(node + "/hub.lst", converted({"OLD.ONE"}));
  msg("1.msg", hpt_reply({"NEW.ONE"}, "%LIST N*"));
  std::string msg_path = node + "/netmail/1.msg";
  HostPlatform host;
  FileVersion message = version_of(host.stat(msg_path.c_str()));
  std::string journal = node + "/hub.lst.jnl";
  int fd = lock_journal(host, journal.c_str(), 0);
  ASSERT_GE(fd, 0);
  const std::string text = crlf(hpt_text_lines({"NEW.ONE"}, "%LIST N*"));
  StringSource body(text);
  ASSERT_TRUE(append_journal_reply(host, fd, journal.c_str(), TOSSER_HPT, TOSSER_HPT, message, 0,
                                   body));
  host.close(fd);
  // The conversion fails, so that the journal stays to be looked at.
  FaultPlatform faulty;
  faulty.only = "rename";
  faulty.fail_at = 1;
  EXPECT_EQ(run_in_process(faulty, node), 0);
  EXPECT_EQ(faulty.output, "Can't write hub.lst: " + std::string(INJECTED_REASON) + "\n");
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  std::string waiting = read_journal_text(node + "/hub.lst");
  size_t ends = 0;
  for (size_t at = waiting.find(JOURNAL_END_LINE); at != std::string::npos;
       at = waiting.find(JOURNAL_END_LINE, at + 1))
    ++ends;
  EXPECT_EQ(ends, 1u) << waiting;
  CapturePlatform clean;
  EXPECT_EQ(run_in_process(clean, node), 0);
  EXPECT_EQ(list(), converted({"OLD.ONE", "NEW.ONE"}));
  EXPECT_EQ(read_journal_text(node + "/hub.lst"), "");
}

// A full disk while the list is converted: the list stays as it was and
// the reply waits in the journal until there is room again.
TEST_F(ListsNode, FullDiskDuringTheConversionKeepsTheJournal) {
  if (!mount_tmpfs(node, "200k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(make_dir(node + "/netmail"));
  config("");
  std::vector<std::string> old_tags;
  for (int i = 0; i < 4000; ++i) old_tags.push_back("OLD.A" + std::to_string(10000 + i));
  std::string old_list = converted(old_tags);
  ASSERT_GT(old_list.size(), 110000u);
  write_file(node + "/hub.lst", old_list);
  msg("1.msg", hpt_reply({"NEW.ONE", "NEW.TWO"}, "%LIST N*"));
  RunResult first = run();
  std::string after_first = list();
  std::string journal = read_journal_text(node + "/hub.lst");
  std::vector<std::string> names = list_dir(node);
  std::vector<std::string> messages = list_dir(node + "/netmail");
  bool remounted = remount_tmpfs(node, "2m");
  RunResult second = run();
  std::string after_second = list();
  std::string journal_after = read_journal_text(node + "/hub.lst");
  unmount(node);

  EXPECT_EQ(first.output, "Can't write hub.lst: No space left on device\n");
  EXPECT_TRUE(after_first == old_list);
  EXPECT_NE(journal.find("NEW.TWO"), std::string::npos);
  EXPECT_EQ(names, (std::vector<std::string>{"hub.lst", "hub.lst.jnl", "netmail", "quorvex.cfg"}));
  EXPECT_EQ(messages, std::vector<std::string>{"quorvex.lck"});
  ASSERT_TRUE(remounted);
  EXPECT_EQ(second.output, "");
  std::vector<std::string> all = old_tags;
  all.push_back("NEW.ONE");
  all.push_back("NEW.TWO");
  EXPECT_TRUE(after_second == converted(all));
  EXPECT_EQ(journal_after, "");
}

// A list that an earlier version left with its marker lines and a raw
// reply behind them: read once as it always was, it comes out clean, and a
// line that a person added behind the reply is an area.
TEST_F(ListsNode, OldMarkerLinesComeOutCleanWithHandAddedLines) {
  std::string body = hpt_body({"HUB.ONE", "HUB.TWO"});
  std::string raw;
  for (char c : body) raw += c == '\r' ? std::string("\r\n") : std::string(1, c);
  write_file(node + "/hub.lst", converted({"OLD.ONE"}) + std::string(NEW_TEXT_MARKER) + " hpt\r\n" +
                                    raw + "MY.OWN About MY.OWN\r\n");
  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(list(), converted({"OLD.ONE", "HUB.ONE", "HUB.TWO", "MY.OWN"}));
  // And a second run changes nothing.
  RunResult again = run({"-v"});
  EXPECT_EQ(again.output, "Converted hub.lst for 5020/52: 4 areas, unchanged\n");
}

// Gone areas are told by -v, the dry run and the log, and go only with prune.
TEST_F(ListsNode, GoneAreasToldAndPruned) {
  config("log=quorvex.log\n");
  write_file(node + "/hub.lst", converted({"A.ONE", "A.TWO", "A.THREE"}));
  msg("1.msg", hpt_reply({"A.ONE", "A.THREE", "B.NEW"}));
  RunResult preview = run({"-n"});
  EXPECT_EQ(preview.output,
            "Would harvest netmail/1.msg -> hub.lst\n"
            "Would convert hub.lst: 4 areas\n"
            "  New area B.NEW\n"
            "  Gone area A.TWO, kept\n"
            "Nothing was changed: 1 message to harvest, 0 to leave, 1 new area\n");
  RunResult kept = run({"-v"});
  EXPECT_EQ(kept.output,
            "Harvested netmail/1.msg from 5020/52 -> hub.lst\n"
            "Converted hub.lst for 5020/52: 4 areas\n"
            "  New area B.NEW\n"
            "  Gone area A.TWO, kept\n");
  EXPECT_EQ(list(), converted({"A.ONE", "A.TWO", "A.THREE", "B.NEW"}));
  EXPECT_NE(read_file(node + "/quorvex.log").find("gone from hub.lst: 1 area, kept: A.TWO"),
            std::string::npos);

  config("log=quorvex.log\nuplink=5020/52 prune\n");
  msg("2.msg", hpt_reply({"A.ONE", "A.THREE", "B.NEW"}));
  RunResult pruned = run({"-v"});
  EXPECT_EQ(pruned.output,
            "Harvested netmail/2.msg from 5020/52 -> hub.lst\n"
            "Converted hub.lst for 5020/52: 3 areas\n"
            "  Gone area A.TWO, pruned\n");
  EXPECT_EQ(list(), converted({"A.ONE", "A.THREE", "B.NEW"}));
  EXPECT_NE(read_file(node + "/quorvex.log").find("gone from hub.lst: 1 area, pruned: A.TWO"),
            std::string::npos);

  // More than half of the list: the dry run shows that it stays.
  msg("3.msg", hpt_reply({"C.ONE"}));
  RunResult guarded = run({"-n"});
  EXPECT_NE(guarded.output.find("  Gone area A.ONE, kept\n  Gone area A.THREE, kept\n"
                                "  Gone area B.NEW, kept\n"
                                "  Gone areas kept: more than half of the list (prune_over_half "
                                "allows it)\n"),
            std::string::npos)
      << guarded.output;
  config("uplink=5020/52 prune_over_half\n");
  RunResult allowed = run({"-v"});
  EXPECT_EQ(list(), converted({"C.ONE"}));
  EXPECT_NE(allowed.output.find("Converted hub.lst for 5020/52: 1 area\n"), std::string::npos)
      << allowed.output;
}

// The list's own lock: a run that cannot have it in time leaves the reply
// for the next run, and one whose journal was removed while it waited locks
// the file that has the name now, so that the reply is not written into a
// file that no one will read.
TEST_F(ListsNode, TheListsLockIsHeldOnTheJournalOfTheName) {
  write_file(node + "/hub.lst", converted({"OLD.ONE"}));
  std::string journal = node + "/hub.lst.jnl";
  int held = ::open(journal.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  msg("1.msg", hpt_reply({"NEW.ONE"}, "%LIST N*"));
  RunResult busy = run({"--wait=0"});
  EXPECT_EQ(busy.status, 0);
  EXPECT_EQ(busy.output, "Another run holds hub.lst.jnl\nAnother run holds hub.lst.jnl\n");
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"1.msg", "quorvex.lck"}));
  EXPECT_EQ(list(), converted({"OLD.ONE"}));

  RunResult waited;
  std::thread waiting([&] { waited = run({"--wait=20"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::unlink(journal.c_str());  // a sysop's "stale lock" cleaning
  ::close(held);
  waiting.join();
  EXPECT_EQ(waited.status, 0);
  EXPECT_EQ(waited.output, "");
  EXPECT_EQ(list(), converted({"OLD.ONE", "NEW.ONE"}));
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
}

// The README's example: three replies a month apart.
TEST_F(ListsNode, ThreeRepliesAMonthApart) {
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
             "node=2:5020/52 hub.lst hpt\nuplink=2:5020/52 prune\n");
  auto month = [&](const std::string& name, const std::string& areas, size_t count) {
    MsgFields m = hpt_reply({});
    std::string body = m.body;
    size_t at = body.find("\r\r") + 2;
    body.insert(at, areas);
    size_t counted = body.find(" 0 area(s)");
    body.replace(counted, 2, " " + std::to_string(count));
    m.body = body;
    msg(name, m);
    return run({"-v"});
  };
  RunResult january = month("1.msg",
                            "*S   FIDO.SYSOP ..... \"Sysops\"\r*S   R50.HUMOR ..... \"Jokes\"\r"
                            "*S   SU.FLAME\r",
                            3);
  EXPECT_EQ(list(), crlf("FIDO.SYSOP Sysops\nR50.HUMOR Jokes\nSU.FLAME\n"));
  write_file(node + "/hub.lst", list() + "MY.LOCAL Our own echo\r\n");
  RunResult february = month("2.msg",
                             "*S   FIDO.SYSOP ..... \"Sysops of FidoNet\"\r*S   R50.HUMOR\r"
                             "*S   SU.FLAME ..... \"Flames\"\r*S   R50.NEW ..... \"New echo\"\r",
                             4);
  EXPECT_EQ(list(), crlf("FIDO.SYSOP Sysops of FidoNet\nR50.HUMOR Jokes\nSU.FLAME Flames\n"
                         "R50.NEW New echo\n"));
  EXPECT_EQ(february.output,
            "Harvested netmail/2.msg from 2:5020/52 -> hub.lst\n"
            "Converted hub.lst for 2:5020/52: 4 areas\n"
            "  New area R50.NEW\n"
            "  Gone area MY.LOCAL, pruned\n");
  RunResult march = month("3.msg",
                          "*S   FIDO.SYSOP\r*S   R50.HUMOR\r*S   R50.NEW\r", 3);
  EXPECT_EQ(list(), crlf("FIDO.SYSOP Sysops of FidoNet\nR50.HUMOR Jokes\nR50.NEW New echo\n"));
  EXPECT_NE(march.output.find("  Gone area SU.FLAME, pruned\n"), std::string::npos) << march.output;
}

// Two nodes, two configurations and two netmail directories, one shared
// list: runs at the same time exclude each other on the list's journal, and
// no reply is lost.
TEST_F(ListsNode, TwoConfigurationsShareOneList) {
  std::string shared = dir.path("shared");
  ASSERT_TRUE(make_dir(shared));
  std::string nodes[2] = {dir.path("one"), dir.path("two")};
  for (const std::string& n : nodes) {
    ASSERT_TRUE(make_dir(n));
    ASSERT_TRUE(make_dir(n + "/netmail"));
    write_file(n + "/quorvex.cfg",
               "netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
               "node=5020/52 ../shared/common.lst hpt\n");
  }
  const int ROUNDS = 100;
  int failed_runs = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    RunResult results[2];
    for (int k = 0; k < 2; ++k) {
      std::string tag = std::string(k ? "TWO" : "ONE") + ".R" + std::to_string(1000 + round);
      write_file(nodes[k] + "/netmail/" + std::to_string(round + 1) + ".msg",
                 build_msg(hpt_reply({tag, "BOTH.AREA"}, "%LIST *")));
    }
    std::thread other([&] { results[1] = run_quorvex({}, dir.dir, nodes[1] + "/quorvex"); });
    results[0] = run_quorvex({}, dir.dir, nodes[0] + "/quorvex");
    other.join();
    for (const RunResult& r : results)
      if (r.status != 0 || !r.output.empty()) ++failed_runs;
  }
  EXPECT_EQ(failed_runs, 0);
  std::map<std::string, int> counts = tag_counts(read_file(shared + "/common.lst"));
  EXPECT_EQ(counts.size(), 2u * ROUNDS + 1);
  for (int round = 0; round < ROUNDS; ++round)
    for (const char* prefix : {"ONE", "TWO"}) {
      std::string tag = std::string(prefix) + ".R" + std::to_string(1000 + round);
      EXPECT_EQ(counts[tag], 1) << tag;
    }
  EXPECT_EQ(counts["BOTH.AREA"], 1);
  for (const std::string& n : nodes)
    EXPECT_EQ(list_dir(n + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(read_journal_text(shared + "/common.lst"), "");
}

// Replies applied in the order in which they arrived, by each message's own
// date: the directory is harvested before the base, so that a reply that
// waited in the base comes into the journal behind a newer one.
struct OrderNode : ListsNode {
  void SetUp() override {
    ListsNode::SetUp();
    ASSERT_TRUE(make_dir(node + "/base"));
    config("jam=base/netmail\nuplink=5020/52 prune\n");
    write_file(node + "/hub.lst", converted({"FIDO.SYSOP"}));
    write_jam(node + "/base/netmail", {});
  }
  // hpt's whole list in the netmail directory, written in 2024 (a date of
  // the past on any clock that runs the tests).
  void newer_in_netmail(const std::vector<std::string>& tags) {
    MsgFields m = hpt_reply(tags);
    m.date_time = "01 Jan 24  12:00:00";
    msg("1.msg", m);
  }
  // hpt's whole list, in the base, written before the netmail's (2023).
  void older_in_base(const std::vector<std::string>& tags) {
    TestMessage m;
    m.subject = "Areafix reply: list request";
    m.orig = "2:5020/52";
    m.text = hpt_body(tags);
    std::string old_words = m.text;
    size_t at = old_words.find("\"About FIDO.SYSOP\"");
    if (at != std::string::npos) old_words.replace(at, 18, "\"Old  FIDO.SYSOP\"");
    m.text = old_words;
    write_jam(node + "/base/netmail", {m});
  }
};

TEST_F(OrderNode, AnOlderWholeListBehindANewerOneInTheSameRunPrunesNothingOfIt) {
  newer_in_netmail({"FIDO.SYSOP", "R50.NEW"});
  older_in_base({"FIDO.SYSOP", "R50.OLD"});
  RunResult dry = run({"-n"});
  EXPECT_NE(dry.output.find("  Gone area R50.OLD, kept\n"), std::string::npos) << dry.output;
  EXPECT_EQ(dry.output.find("Gone area R50.NEW"), std::string::npos) << dry.output;
  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  // The newer list is the uplink's offer: the older one's own area is gone
  // from it (kept, as it is no area of the list yet), and the newer
  // description stands.
  EXPECT_EQ(list(), converted({"FIDO.SYSOP", "R50.OLD", "R50.NEW"}));
  EXPECT_NE(r.output.find("  Gone area R50.OLD, kept\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Gone area R50.NEW"), std::string::npos) << r.output;
}

TEST_F(OrderNode, AnOlderWholeListInALaterRunPrunesNothing) {
  newer_in_netmail({"FIDO.SYSOP", "R50.NEW"});
  RunResult first = run();
  EXPECT_EQ(first.output, "");
  ASSERT_EQ(list(), converted({"FIDO.SYSOP", "R50.NEW"}));
  // The newest whole list's date stays with the list.
  EXPECT_EQ(read_file(node + "/hub.lst.jnl").rfind("\x01QUORVEX LIST hpt ", 0), 0u);
  older_in_base({"FIDO.SYSOP", "R50.OLD"});
  RunResult second = run({"-v"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output.find("Gone area"), std::string::npos) << second.output;
  // It adds its own area, and its older words replace no description.
  EXPECT_EQ(list(), converted({"FIDO.SYSOP", "R50.NEW", "R50.OLD"}));
}

// A split reply whose parts came into the journal the other way round (the
// second part's file first): the part that the first one's date puts in
// front carries the area on into the other, and its description comes back
// whole.
TEST_F(ListsNode, SplitPartsInTheOrderOfTheirDates) {
  const std::string tear = "--- hpt/lnx 1.9 areafix\r";
  MsgFields second, first;
  first.subject = "Areafix reply: list request (1)";
  first.date_time = "01 Jan 24  14:00:00";
  first.body = "Available areas for 2:5020/1042\r\r*    R50.NEWS " + std::string(56, '.') +
               " \"Regional\r" + tear;
  second.subject = "Areafix reply: list request (2)";
  second.date_time = "01 Jan 24  14:00:02";
  second.body = std::string(8, ' ') + "news of the region\"\r" +
                "*    R50.SYSOP " + std::string(54, '.') + " \"Sysops\"\r" +
                tear;
  msg("1.msg", second);
  msg("2.msg", first);
  RunResult r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list(), "R50.NEWS Regional news of the region\r\nR50.SYSOP Sysops\r\n");
}

// Two configurations of two tosser words on one list: the one whose word
// the journal does not record leaves the list alone, and its reply waits
// for the other one, which applies it.
TEST_F(ListsNode, TwoConfigurationsOfTwoWordsShareNoConversion) {
  std::string shared = dir.path("shared");
  ASSERT_TRUE(make_dir(shared));
  std::string one = dir.path("one"), two = dir.path("two");
  for (const std::string& n : {one, two}) {
    ASSERT_TRUE(make_dir(n));
    ASSERT_TRUE(make_dir(n + "/netmail"));
  }
  const std::string head = "netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n";
  write_file(one + "/quorvex.cfg", head + "node=5020/52 ../shared/common.lst hpt\n");
  write_file(two + "/quorvex.cfg", head + "node=5020/77 ../shared/common.lst gecho\n");
  write_file(one + "/netmail/1.msg", build_msg(hpt_reply({"ONE.A"}, "%LIST *")));
  RunResult first = run_quorvex({}, dir.dir, one + "/quorvex");
  EXPECT_EQ(first.output, "");
  std::string list = read_file(shared + "/common.lst");
  ASSERT_NE(list.find("ONE.A"), std::string::npos) << list;
  EXPECT_EQ(read_file(shared + "/common.lst.jnl"), "\x01QUORVEX LIST hpt\r\n");

  write_file(two + "/netmail/1.msg",
             build_msg(robot_message("GEcho", 77, "List request", "+TWO.B  Two\n")));
  // The dry run says it as the run will.
  RunResult dry = run_quorvex({"-n"}, dir.dir, two + "/quorvex");
  EXPECT_NE(dry.output.find("Can't write ../shared/common.lst: its journal says it is converted as "
                            "hpt, not gecho (another configuration shares it)\n"),
            std::string::npos)
      << dry.output;
  RunResult second = run_quorvex({}, dir.dir, two + "/quorvex");
  EXPECT_EQ(second.output,
            "Can't write ../shared/common.lst: its journal says it is converted as hpt, not gecho "
            "(another configuration shares it)\n");
  EXPECT_EQ(read_file(shared + "/common.lst"), list);
  EXPECT_EQ(list_dir(two + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  EXPECT_NE(read_journal_text(shared + "/common.lst").find("+TWO.B  Two"), std::string::npos);
  // Said again while it lasts, the reply kept.
  EXPECT_EQ(run_quorvex({}, dir.dir, two + "/quorvex").output, second.output);

  RunResult third = run_quorvex({}, dir.dir, one + "/quorvex");
  EXPECT_EQ(third.output, "");
  EXPECT_EQ(read_file(shared + "/common.lst"), list + "TWO.B Two\r\n");
  EXPECT_EQ(read_journal_text(shared + "/common.lst"), "");
}

// A hub that stops answering is told once a run, weeks after its last list,
// on a node whose clock the test moves forward; --request-silent asks it again.
TEST(SilentHubNode, AHubThatStopsAnsweringIsTold) {
  TestNode n;
  auto configure = [&](const std::string& extra) {
    n.config("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\nlog=quorvex.log\n"
             "node=2:5020/52 hub.lst hpt\nnode=2:5020/52 second.lst hpt\n"
             "node=2:5020/77 other.lst gecho\nnode=2:5020/88 quiet.lst hpt\n"
             "uplink=2:5020/52 password=SECRET\nuplink=2:5020/88 password=OTHER\n" + extra);
    ::chmod(n.at("quorvex.cfg").c_str(), 0600);
  };
  configure("");
  n.file("other.lst", crlf("GE.ONE One\n"));
  const MsgFields answer =
      robot_message("AreaFix", 52, "Areafix reply: list request", hpt_body({"R50.ONE"}));
  n.msg("2.msg", answer);
  RunResult first = n.run({"-v"});
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(first.output.find("No list from"), std::string::npos) << first.output;
  ASSERT_EQ(list_dir(n.at("netmail")), std::vector<std::string>{"quorvex.lck"});
  struct stat journal {};
  ASSERT_EQ(::stat(n.at("hub.lst.jnl").c_str(), &journal), 0);
  char date[16];
  struct tm local {};
  ::localtime_r(&journal.st_mtime, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  const std::string told = std::string("No list from 2:5020/52 since ") + date + "\n";

  auto later = [&](long days, const std::vector<std::string>& args) {
    return run_quorvex(args, n.dir.dir, n.at("quorvex"),
                       {"QUORVEX_CLOCK_SHIFT=" + std::to_string(days * 86400),
                        "LD_PRELOAD=" CLOCK_SHIM});
  };
  // Twenty days on, all is well; twenty-two days on, the hub is named once,
  // for both its lists; the uplink without a password, and the one whose
  // list never came, are not.
  RunResult quiet = later(20, {"-v"});
  EXPECT_EQ(quiet.output.find("No list from"), std::string::npos) << quiet.output;
  RunResult run = later(22, {"-v"});
  EXPECT_EQ(run.status, 0);
  size_t at = run.output.find(told);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("No list from", at + 1), std::string::npos) << run.output;
  // Without -v, nothing is printed; the log has it every time.
  RunResult plain = later(22, {});
  EXPECT_EQ(plain.output, "");
  std::string log = n.file("quorvex.log");
  size_t logged = 0;
  for (size_t p = 0; (p = log.find("No list from 2:5020/52 since ", p)) != std::string::npos; ++p)
    ++logged;
  EXPECT_EQ(logged, 2u) << log;
  // A ! line, which every loglevel= keeps.
  size_t entry = log.find("No list from");
  ASSERT_NE(entry, std::string::npos) << log;
  size_t line_start = log.rfind('\n', entry);
  EXPECT_EQ(log[line_start == std::string::npos ? 0 : line_start + 1], '!') << log;
  // The dry run says so too, unless a list of the hub waits in the netmail.
  RunResult preview = later(22, {"-n"});
  EXPECT_NE(preview.output.find(told), std::string::npos) << preview.output;
  n.msg("3.msg", answer);
  RunResult waiting = later(22, {"-n"});
  EXPECT_EQ(waiting.output.find("No list from"), std::string::npos) << waiting.output;
  ::unlink(n.at("netmail/3.msg").c_str());
  // --request-silent asks only the silent hub; --request asks every one.
  EXPECT_EQ(later(22, {"-n", "--request-silent"}).output,
            told + "Would request the list from 2:5020/52\n");
  EXPECT_EQ(n.run({"-n", "--request-silent"}).output, "");
  EXPECT_EQ(later(22, {"-n", "--request"}).output,
            told + "Would request the list from 2:5020/52\nWould request the list from "
                   "2:5020/88\n");
  // The age is the sysop's: silent_after=30 waits longer, 0 never tells.
  configure("silent_after=30\n");
  EXPECT_EQ(later(22, {"-n"}).output.find("No list from"), std::string::npos);
  EXPECT_NE(later(31, {"-n"}).output.find(told), std::string::npos);
  configure("silent_after=0\n");
  EXPECT_EQ(later(3650, {"-n"}).output.find("No list from"), std::string::npos);
  configure("silent_after=3 weeks\n");
  EXPECT_EQ(n.run({"-n"}).output.substr(0, 29), "Incorrect Silent_after line:\n");
}

// A journal that a run made for a list, with no reply in it yet, tells
// nothing of when the hub last answered: the list's own age does.
TEST(SilentHubNode, AnEmptyNewJournalIsNoAnswer) {
  TestNode n;
  n.config("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
           "node=2:5020/52 hub.lst hpt\nuplink=2:5020/52 password=SECRET\n");
  ::chmod(n.at("quorvex.cfg").c_str(), 0600);
  n.file("hub.lst", crlf("R50.ONE One\n"));
  time_t old = ::time(nullptr) - 40 * 86400;
  struct timeval times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimes(n.at("hub.lst").c_str(), times), 0);
  char date[16];
  struct tm local {};
  ::localtime_r(&old, &local);
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  const std::string told = std::string("No list from 2:5020/52 since ") + date + "\n";
  for (int run = 0; run < 2; ++run) {
    RunResult r = n.run({"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(told), std::string::npos) << run << ": " << r.output;
  }
}

}  // namespace
