// faults_test.cc: failing file operations, full disks, killed runs and
// hostile input, each set up for real.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "driver.h"
#include "harvest.h"
#include "msg_file.h"
#include "paths.h"
#include "test_util.h"

namespace {

using namespace std::string_literals;

const std::string FORTY(40, ' ');

// A node with one list and one reply for each tosser kind.
struct Job {
  std::string node;
  std::vector<std::string> lists = {"fe.lst", "ge.lst", "sq.lst"};
  std::vector<std::string> messages = {"1.msg", "2.msg", "3.msg"};
  std::vector<std::string> lists_before;
  std::vector<std::string> lists_after;  // what a clean run leaves

  explicit Job(const std::string& dir) : node(dir) {
    make_dir(node + "/netmail");
    write_file(node + "/quorvex.cfg",
               "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
               "node=5020/52 fe.lst fastecho\nnode=5020/77 ge.lst gecho\n"
               "node=463/1 sq.lst squish\n");
    lists_before = {crlf("OLD.FE old\n"), crlf("OLD.GE old\n"), crlf("OLD.SQ old\n")};
    for (size_t i = 0; i < lists.size(); ++i) write_file(node + "/" + lists[i], lists_before[i]);
    MsgFields fe;
    fe.body = "\x01MSGID: 1\rAvailable areas for you\r\r* FE.ONE ..... One\r  FE.TWO ... Two\r" +
              FORTY + "more\r--- FE\r";
    MsgFields ge;
    ge.orig_node = 77, ge.from = "GEcho", ge.subject = "List request";
    // The count line would be an area named "2" if it were taken for text
    // that an earlier run converted.
    ge.body = "\x01PID: GEcho\r+GE.ONE   One\r GE.TWO\tTwo\r2 areas\r--- GEcho\r";
    MsgFields sq;
    sq.orig_net = 463, sq.orig_node = 1, sq.from = "SqaFix";
    sq.body = "List of existing areas:\rSQ.ONE ....  \"One and\r" + std::string(24, ' ') +
              "more\"\r--- SqaFix\r";
    write_file(node + "/netmail/1.msg", build_msg(fe));
    write_file(node + "/netmail/2.msg", build_msg(ge));
    write_file(node + "/netmail/3.msg", build_msg(sq));
    lists_after = {crlf("OLD.FE old\nFE.ONE One\nFE.TWO Two more\n"),
                   crlf("OLD.GE old\nGE.ONE One\nGE.TWO Two\n"),
                   crlf("OLD.SQ old\nSQ.ONE One and more\n")};
  }
  bool message_present(size_t i) const { return file_exists(node + "/netmail/" + messages[i]); }
  bool reply_waits(size_t i) const {
    return read_journal_text(node + "/" + lists[i]).find(JOURNAL_END_LINE) != std::string::npos;
  }
  std::string list(size_t i) const { return read_file(node + "/" + lists[i]); }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The Nth file operation of a whole job fails, for every N until the job
// runs clean: nothing harvested is lost, every list is whole, nothing is left
// behind that the next run cannot handle, and the failure is reported.
TEST(Faults, EveryFileOperationFailingInTurn) {
  // These are passed over without a word, as a sysop would want: a message
  // that cannot be opened, read, sought or looked at stays for the next run,
  // and a list that cannot be read or looked at is left alone.
  const std::vector<std::string> silent = {"open", "read", "seek", "close", "stat"};
  for (int n = 1;; ++n) {
    TempDir dir;
    Job job(dir.dir);
    FaultPlatform faulty;
    faulty.fail_at = n;
    int status = run_in_process(faulty, job.node);
    if (faulty.failed_op.empty()) {
      // Past the last operation: this is the clean run.
      EXPECT_EQ(status, 0);
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(job.list(i), job.lists_after[i]);
      EXPECT_GT(n, 20);
      break;
    }
    SCOPED_TRACE("operation " + std::to_string(n) + ", " + faulty.failed_op);
    bool changed_outcome = false;
    for (size_t i = 0; i < 3; ++i) {
      std::string list = job.list(i);
      if (list == job.lists_after[i]) {
        // Done; a message that could not be deleted stays, that is all.
        if (job.message_present(i)) changed_outcome = true;
        continue;
      }
      changed_outcome = true;
      // The list is only ever the old one or the new one; a reply that was
      // harvested but not yet converted waits in the list's journal.
      EXPECT_EQ(list, job.lists_before[i]);
      EXPECT_TRUE(job.message_present(i) || job.reply_waits(i)) << "text lost for " << job.lists[i];
    }
    for (const std::string& name : list_dir(job.node))
      EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
    if (changed_outcome) {
      bool is_silent = std::find(silent.begin(), silent.end(), faulty.failed_op) != silent.end();
      if (!is_silent) {
        EXPECT_FALSE(faulty.output.empty()) << "no message";
      }
    }

    // The next run, without faults, completes the job.
    CapturePlatform clean;
    EXPECT_EQ(run_in_process(clean, job.node), 0);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(job.message_present(i));
      // Also where a reply was harvested twice: each area is in a list once.
      EXPECT_EQ(job.list(i), job.lists_after[i]);
      EXPECT_EQ(read_journal_text(job.node + "/" + job.lists[i]), "");
    }
  }
}

struct NodeDir : ::testing::Test {
  TempDir dir;
  RunResult run(const std::string& node, const std::vector<std::string>& args = {}) {
    return run_quorvex(args, dir.dir, node + "/quorvex");
  }
};

TEST_F(NodeDir, FullDiskWhileHarvestingAndConverting) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  if (!mount_tmpfs(node, "200k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  Job job(node);
  // A reply of 150 KB does not fit beside the lists and the messages.
  MsgFields ge;
  ge.orig_node = 77, ge.from = "GEcho";
  for (int i = 100; i < 250; ++i) ge.body += "+BIG" + std::to_string(i) + "   " + std::string(1000, 'b') + "\r";
  write_file(node + "/netmail/2.msg", build_msg(ge));
  RunResult first = run(node);
  std::string ge_list = job.list(1);
  bool message_kept = job.message_present(1);
  // Room again: the next run completes the job.
  bool remounted = remount_tmpfs(node, "4m");
  RunResult second = run(node);
  std::string ge_after = job.list(1);
  std::vector<std::string> names = list_dir(node + "/netmail");
  std::string fe_after = job.list(0);
  unmount(node);

  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(contains(first.output, "Can't write ge.lst.jnl: No space left on device\n"))
      << first.output;
  EXPECT_EQ(ge_list, job.lists_before[1]);
  EXPECT_TRUE(message_kept);
  ASSERT_TRUE(remounted);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(names, std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(fe_after, job.lists_after[0]);
  EXPECT_EQ(ge_after.size(), job.lists_before[1].size() + 150 * (7 + 1000 + 2));
}

TEST_F(NodeDir, FullDiskWhileConverting) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  if (!mount_tmpfs(node, "160k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(node + "/quorvex.cfg", "sysop=J\naddress=1/2\nnode=1/1 big.lst gecho\n");
  std::string raw;
  for (int i = 0; raw.size() < 100000; ++i) raw += "+AREA" + std::to_string(i) + "   Area\r\n";
  write_file(node + "/big.lst", raw);
  RunResult first = run(node);
  std::string after_first = read_file(node + "/big.lst");
  std::vector<std::string> names = list_dir(node);
  bool remounted = remount_tmpfs(node, "1m");
  RunResult second = run(node);
  std::string after_second = read_file(node + "/big.lst");
  unmount(node);

  EXPECT_EQ(first.output, "Can't write big.lst: No space left on device\n");
  EXPECT_EQ(after_first, raw);
  EXPECT_EQ(names, (std::vector<std::string>{"big.lst", "big.lst.jnl", "quorvex.cfg", "quorvex.lck"}));
  ASSERT_TRUE(remounted);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(after_second, convert_text(TOSSER_GECHO, raw, 0));
}

// Kills the program at a moment in the middle of its work.
void kill_after(const std::string& node, std::chrono::microseconds delay, const std::string& cwd) {
  kill_quorvex_after(node + "/quorvex", cwd, delay);
}

TEST_F(NodeDir, KilledWhileConverting) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  write_file(node + "/quorvex.cfg", "sysop=J\naddress=1/2\nnode=1/1 big.lst squish\n");
  std::string raw;
  for (int i = 0; raw.size() < 12000000; ++i)
    raw += "AREA" + std::to_string(i) + " ....  \"Area number " + std::to_string(i) + "\"\r\n";
  std::string converted = convert_text(TOSSER_SQAFIX, raw, 0);
  int killed_midway = 0;
  for (int delay_ms : {2, 10, 25, 50, 100, 200}) {
    write_file(node + "/big.lst", raw);
    kill_after(node, std::chrono::milliseconds(delay_ms), dir.dir);
    std::string after_kill = read_file(node + "/big.lst");
    EXPECT_TRUE(after_kill == raw || after_kill == converted) << "after " << delay_ms << " ms";
    if (after_kill == raw) ++killed_midway;
    RunResult rerun = run(node);
    EXPECT_EQ(rerun.status, 0);
    EXPECT_TRUE(read_file(node + "/big.lst") == converted) << "after " << delay_ms << " ms";
    EXPECT_EQ(list_dir(node),
              (std::vector<std::string>{"big.lst", "big.lst.jnl", "quorvex.cfg", "quorvex.lck"}));
  }
  EXPECT_GT(killed_midway, 0) << "no kill came before the end of the conversion";
}

TEST_F(NodeDir, KilledWhileHarvesting) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  ASSERT_TRUE(make_dir(node + "/netmail"));
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 ge.lst gecho\n");
  const int messages = 40;
  for (int delay_ms : {2, 10, 30, 80}) {
    std::remove((node + "/ge.lst").c_str());
    for (int m = 0; m < messages; ++m) {
      MsgFields ge;
      ge.orig_node = 77, ge.from = "GEcho";
      for (int i = 0; i < 20000; ++i)
        ge.body += "+M" + std::to_string(m) + ".A" + std::to_string(i) + "  x\r";
      write_file(node + "/netmail/" + std::to_string(m) + ".msg", build_msg(ge));
    }
    kill_after(node, std::chrono::milliseconds(delay_ms), dir.dir);
    RunResult rerun = run(node);
    EXPECT_EQ(rerun.status, 0);
    EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
    // Every area of every message is in the list: no text is lost, though a
    // message cut off by the kill may be there twice.
    std::string list = read_file(node + "/ge.lst");
    for (int m = 0; m < messages; ++m)
      for (int i : {0, 19999})
        EXPECT_TRUE(contains(list, std::string("M") + std::to_string(m) + ".A" +
                                       std::to_string(i) + " x\r\n"))
            << m << " " << i << " after " << delay_ms << " ms";
  }
}

TEST_F(NodeDir, OddPlacesAndFiles) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  ASSERT_TRUE(make_dir(node + "/netmail"));
  ASSERT_TRUE(make_dir(node + "/dir.lst"));
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
             "node=5020/52 dir.lst gecho\nnode=5020/77 ge.lst gecho\n");
  // A leftover temporary file from an interrupted run.
  write_file(node + "/ge.lst", crlf("+GE.ONE  one\n"));
  write_file(node + "/ge.$$$", "partial");
  MsgFields to_dir;
  to_dir.body = "+X  x\r";
  write_file(node + "/netmail/1.msg", build_msg(to_dir));
  write_file(node + "/netmail/2.msg", std::string(100, 'x'));  // shorter than a header
  MsgFields long_names;
  long_names.from = std::string(36, 'A');
  long_names.to = std::string(36, 'J');
  long_names.subject = std::string(72, 'L');
  write_file(node + "/netmail/3.msg", build_msg(long_names));
  RunResult r = run(node);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Can't open dir.lst: a directory\n");
  EXPECT_EQ(read_file(node + "/ge.lst"), crlf("GE.ONE one\n"));
  EXPECT_EQ(list_dir(node),
            (std::vector<std::string>{"dir.lst", "ge.lst", "ge.lst.jnl", "netmail", "quorvex.cfg"}));
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "quorvex.lck"}));
}

TEST_F(NodeDir, NetmailDirectoryMissingOrAFile) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  write_file(node + "/ge.lst", crlf("+GE.ONE  one\n"));
  for (const char* netmail : {"nowhere", "afile"}) {
    write_file(node + "/afile", "x");
    write_file(node + "/quorvex.cfg", std::string("netmail=") + netmail +
                                          "\nsysop=J\naddress=1/1\nnode=1/2 ge.lst gecho\n");
    RunResult r = run(node);
    // Said on every run; no run lock is taken anywhere else, and the lists
    // are converted under their own locks only.
    EXPECT_EQ(r.status, 0) << netmail;
    const char separator[] = {DIRECTORY_SEPARATOR, '\0'};
    EXPECT_EQ(r.output, "Can't read " + std::string(netmail) + separator + ": " +
                            host_reason(netmail[0] == 'a' ? ENOTDIR : ENOENT) + "\n")
        << netmail;
  }
  EXPECT_EQ(read_file(node + "/ge.lst"), crlf("GE.ONE one\n"));
  EXPECT_EQ(list_dir(node),
            (std::vector<std::string>{"afile", "ge.lst", "ge.lst.jnl", "quorvex.cfg"}));
}

TEST_F(NodeDir, UnreadableNetmailDirectory) {
  if (WINDOWS_HOST) GTEST_SKIP() << "directory modes are a POSIX host's";
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  ASSERT_TRUE(make_dir(node + "/netmail"));
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/52 ge.lst gecho\n");
  write_file(node + "/netmail/1.msg", build_msg(MsgFields()));
  namespace fs = std::filesystem;
  fs::permissions(node + "/netmail", fs::perms::none);
  // Root reads any directory, whatever its mode: the run is a tosser user's.
  RunResult r = run_quorvex_unprivileged({}, dir.dir, node, node + "/quorvex");
  fs::permissions(node + "/netmail", fs::perms(0755));
  // The run's lock lives in the netmail directory: a run that cannot make
  // it there does nothing, and says which file and why.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Can't open netmail/quorvex.lck: " + host_reason(EACCES) + "\n");
  EXPECT_FALSE(file_exists(node + "/ge.lst"));
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"1.msg"});
}

TEST_F(NodeDir, ReadOnlyPlaces) {
  // A list in a read-only file system, and a netmail directory that cannot
  // be read: as root only a read-only mount refuses writing.
  std::string node = dir.path("node");
  std::string lists = node + "/ro";
  ASSERT_TRUE(make_dir(node));
  ASSERT_TRUE(make_dir(lists));
  ASSERT_TRUE(make_dir(node + "/netmail"));
  if (!mount_tmpfs(lists, "1m")) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(lists + "/ge.lst", crlf("+GE.ONE  one\n"));
  bool ro = remount_tmpfs(lists, "1m", true);
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/52 ro/ge.lst gecho\n");
  MsgFields reply;
  reply.body = "+GE.TWO  two\r";
  write_file(node + "/netmail/1.msg", build_msg(reply));
  RunResult r = run(node);
  std::string list = read_file(lists + "/ge.lst");
  unmount(lists);
  ASSERT_TRUE(ro);
  EXPECT_EQ(r.status, 0);
  // Said once, with its reason: the conversion that could not write either
  // is not tried, so that the list is neither named twice nor converted.
  EXPECT_EQ(r.output, "Can't open ro/ge.lst.jnl: Read-only file system\n");
  EXPECT_EQ(list, crlf("+GE.ONE  one\n"));
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"1.msg", "quorvex.lck"}));
}

TEST(Faults, MessageThatVanishesAfterTheSearch) {
  // Another program takes the message away between the directory search and
  // its opening.
  struct VanishingPlatform : CapturePlatform {
    bool list_files(const char* dir, const std::function<void(const char*)>& found) override {
      bool ok = HostPlatform::list_files(dir, found);
      std::remove((std::string(dir) + "1.msg").c_str());
      return ok;
    }
  };
  TempDir dir;
  Job job(dir.dir);
  VanishingPlatform platform;
  EXPECT_EQ(run_in_process(platform, job.node), 0);
  EXPECT_EQ(platform.output, "");
  EXPECT_EQ(job.list(0), crlf("OLD.FE old\n"));
  EXPECT_EQ(job.list(1), job.lists_after[1]);
}

TEST_F(NodeDir, HostileConfigurationAndBytes) {
  std::string node = dir.path("node");
  ASSERT_TRUE(make_dir(node));
  ASSERT_TRUE(make_dir(node + "/netmail"));
  struct Case {
    std::string cfg;
    int status;
    std::string output;
  } cases[] = {
      {"x" + std::string(4999, 'y') + "\nsysop=J\naddress=1/2\nnode=1/1 l.lst gecho\n", 0, ""},
      {"node=1/1 " + std::string(300, 'p') + " gecho\n", 1,
       "Value too long:\nnode=1/1 " + std::string(300, 'p') + " gecho\n"},
      {"sysop=\xC4\xD6\xDC\naddress=1/1\0garbage\nnode=1/1 l.lst gecho\n"s, 0, ""},
  };
  for (const Case& c : cases) {
    write_file(node + "/quorvex.cfg", c.cfg);
    RunResult r = run(node);
    EXPECT_EQ(r.status, c.status);
    if (!c.output.empty()) {
      EXPECT_EQ(r.output, c.output);
    }
  }
  RunResult pieces = run(node, {"-c", node + "/quorvex.cfg"});
  // A long line is one line, reported once by its first 1023 characters.
  write_file(node + "/quorvex.cfg", "x" + std::string(4999, 'y') + "\n");
  pieces = run(node);
  EXPECT_EQ(pieces.status, 1);
  EXPECT_EQ(pieces.output, "Incorrect line in config ignored:\nx" + std::string(1022, 'y') +
                               "\nNo address= line in quorvex.cfg!\nNo sysop= line in "
                               "quorvex.cfg!\nNo node= line in quorvex.cfg!\n");

  std::string cfg = "netmail=netmail\nsysop=J\xC4rg\naddress=1/1\n";
  for (int i = 1; i <= 17; ++i) cfg += "node=1/" + std::to_string(i + 1) + " l" + std::to_string(i) + ".lst gecho\n";
  write_file(node + "/quorvex.cfg", cfg);
  RunResult r = run(node);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Too many uplinks:\nnode=1/18 l17.lst gecho\n");

  // High bytes and zero bytes in a message and in a list.
  write_file(node + "/quorvex.cfg", "netmail=netmail\nsysop=J\xC4rg\naddress=1/1\nnode=1/2 l.lst gecho\n");
  write_file(node + "/l.lst", "+OLD\xFF  \x80\x81\r\n+Z\0ERO  x\r\n+NEXT  y\r\n"s);
  MsgFields m;
  m.to = "j\xC4RG";  // only A to Z fold: the high byte must match as it is
  m.orig_node = 2, m.dest_node = 1, m.dest_net = 1, m.orig_net = 1;
  m.body = "+HIGH\xE4  \xF6\xFC\r+NUL  x\0after\r"s;
  write_file(node + "/netmail/1.msg", build_msg(m));
  r = run(node);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_file(node + "/l.lst"),
            "OLD\xFF \x80\x81\r\nZNEXT y\r\nHIGH\xE4 \xF6\xFC\r\nNUL x\r\n"s);
}

TEST_F(NodeDir, NothingOutsideTheNodeIsTouched) {
  // Names and texts in messages that look like paths or patterns open,
  // create and delete nothing: only the configured lists change.
  std::string outside = dir.path("outside");
  std::string node = dir.path("outside/node");
  ASSERT_TRUE(make_dir(outside));
  ASSERT_TRUE(make_dir(node));
  ASSERT_TRUE(make_dir(node + "/netmail"));
  write_file(outside + "/victim.msg", "do not touch");
  write_file(outside + "/victim.lst", "do not touch");
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/52 %s%n.lst gecho\n");
  MsgFields m;
  m.from = "../victim.msg";
  // Windows allows no '*' in a name.
  if (!WINDOWS_HOST) write_file(node + "/netmail/*.msg", build_msg(m));
  m.from = "AreaFix";
  m.subject = "List request ../victim.lst /etc/passwd *";
  m.body = "+../victim.lst  /etc/passwd\r+%s%n  %x%x\r";
  write_file(node + "/netmail/..msg", build_msg(m));
  write_file(node + "/netmail/1.msg", build_msg(m));
  RunResult r = run(node);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_file(node + "/%s%n.lst"), crlf("../victim.lst /etc/passwd\n%s%n %x%x\n"));
  EXPECT_EQ(list_dir(outside), (std::vector<std::string>{"node", "victim.lst", "victim.msg"}));
  EXPECT_EQ(read_file(outside + "/victim.msg"), "do not touch");
  EXPECT_EQ(read_file(outside + "/victim.lst"), "do not touch");
  std::vector<std::string> left = {"*.msg", "..msg", "quorvex.lck"};
  if (WINDOWS_HOST) left = {"..msg", "quorvex.lck"};
  EXPECT_EQ(list_dir(node + "/netmail"), left);
  // A list path with a format in it is printed as it stands.
  ASSERT_TRUE(make_dir(node + "/%s%n.lst.d"));
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/52 no/%s%n.lst gecho\n");
  write_file(node + "/netmail/1.msg", build_msg(m));
  r = run(node);
  EXPECT_EQ(r.output,
            "Can't open " + shown_path("no/%s%n.lst.jnl") + ": " + missing_dir_reason() + "\n");
}

}  // namespace
