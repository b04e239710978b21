// base_harvest_test.cc: replies in JAM and Squish netmail bases, harvested by the built binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base_files.h"
#include "config.h"
#ifndef _WIN32
#include "library_tools.h"
#endif
#include "step_platform.h"
#include "test_util.h"

namespace {

// Lines end in a bare CR, as in a stored message. Of all this the list keeps two lines: the marks,
// the dots, the heading, the count and the last line are dropped, which leaves "FIDO.SYSOP Sysops
// of FidoNet" and "SU.GENERAL General talk".
const std::string FASTECHO_REPLY =
    "Available areas for John Doe (2:5020/1042)\r\r'*' - area active \r\r"
    "* FIDO.SYSOP .............. Sysops of FidoNet\r"
    "  SU.GENERAL .............. General talk\r\r2 areas available\r--- FastEcho 1.46\r";
// The rules of dashes and the leading '+' must go too; one area remains, "SU.HARDW.PC PC
// hardware".
const std::string GECHO_REPLY =
    "Area list for 2:5020/1042 from 2:5020/77\r\r"
    "-------------------------------------------------------------\r"
    "+SU.HARDW.PC         PC hardware\r"
    "-------------------------------------------------------------\r1 area\r--- GEcho 1.20/Pro\r";

// Sender and addresses stay at the defaults of TestMessage, which fit the fastecho node of the
// config; gecho_reply has to set its own.
TestMessage fastecho_reply() {
  TestMessage m;
  m.subject = "List of areas available ";
  m.text = FASTECHO_REPLY;
  return m;
}
TestMessage gecho_reply() {
  TestMessage m;
  m.from = "GEcho";
  m.orig = "2:5020/77";
  m.subject = "List request";
  m.text = GECHO_REPLY;
  return m;
}
// It has the same default address as the FastEcho reply, so the address alone must not make a
// message a reply. Its subject is what the tests look for to see that it was left.
TestMessage personal() {
  TestMessage m;
  m.from = "Jane Roe";
  m.subject = "Hello";
  m.text = "Hello John\r";
  return m;
}

struct BaseNode : ::testing::Test {
  void SetUp() override {
    node = dir.dir;
    ASSERT_TRUE(make_dir(node + "/base"));
  }
  void config(const std::string& extra) {
    write_file(node + "/quorvex.cfg",
               "sysop=John Doe\naddress=2:5020/1042\n"
               "node=2:5020/52 fe.lst fastecho\nnode=2:5020/77 ge.lst gecho\n" +
                   extra);
  }
  RunResult run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"-c", node + "/quorvex.cfg"};
    all.insert(all.end(), args.begin(), args.end());
    return run_quorvex(all, node);
  }
  std::map<std::string, std::string> base_files() {
    std::map<std::string, std::string> files;
    // The run's lock lives beside the bases of a node without a netmail
    // directory: it is the run's file, not the base's.
    for (const std::string& name : list_dir(node + "/base"))
      if (name != LOCK_FILE_NAME) files[name] = read_file(node + "/base/" + name);
    return files;
  }
  TempDir dir;
  std::string node;
};

TEST_F(BaseNode, RepliesOfBothKindsAreHarvestedInTheFilesOrderAndDeleted) {
  // A reply with a file attached is no reply, as a stored one would not be.
  TestMessage attached = fastecho_reply();
  attached.attributes = 0x00002000;  // JAM's MSG_FILEATTACH
  write_jam(node + "/base/netmail", {personal(), fastecho_reply(), attached});
  write_squish(node + "/base/hpt", {gecho_reply(), personal()});
  config("jam=" + node + "/base/netmail\nsquish=" + node + "/base/hpt\n");
  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.substr(0, r.output.find("Converted")),
            "Harvested " + node + "/base/netmail.jhr#2 from 2:5020/52 -> fe.lst\n"
            "Harvested " + node + "/base/hpt.sqd#1 from 2:5020/77 -> ge.lst\n");
  EXPECT_EQ(read_file(node + "/fe.lst"),
            crlf("FIDO.SYSOP Sysops of FidoNet\nSU.GENERAL General talk\n"));
  EXPECT_EQ(read_file(node + "/ge.lst"), crlf("SU.HARDW.PC PC hardware\n"));
  JamFindings jam = read_jam(node + "/base/netmail");
  EXPECT_EQ(jam.problem, "");
  EXPECT_EQ(jam.live, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(jam.mod_counter, 8u);
  SquishFindings squish = read_squish(node + "/base/hpt");
  EXPECT_EQ(squish.problem, "");
  EXPECT_EQ(squish.subjects, (std::vector<std::string>{"Hello"}));
  EXPECT_EQ(squish.free_chain.size(), 1u);
#ifndef _WIN32
  EXPECT_EQ(library_findings(false, node + "/base/netmail"), "");
  EXPECT_EQ(library_findings(true, node + "/base/hpt"), "");
#endif
  // The next run finds nothing more to take.
  r = run({"-v"});
  EXPECT_EQ(r.output.find("Harvested"), std::string::npos) << r.output;
}

// Zones and points come from the base's addresses; a zone of 0 is unknown
// and matches any zone, as a stored message without INTL does.
TEST_F(BaseNode, TheBasesAddressesDecideZonesAndPoints) {
  struct Case {
    const char* orig;
    const char* dest;
    bool taken;
  };
  // The node is 2:5020/52 and the system 2:5020/1042. The refused cases each differ in one part:
  // the sender's zone 1, the sender's point 3, the receiver's point 1 and the receiver's zone 3.
  const Case cases[] = {
      {"2:5020/52", "2:5020/1042", true},   {"0:5020/52", "0:5020/1042", true},
      {"1:5020/52", "2:5020/1042", false},  {"2:5020/52.3", "2:5020/1042", false},
      {"2:5020/52", "2:5020/1042.1", false}, {"2:5020/52", "3:5020/1042", false},
  };
  for (const Case& c : cases) {
    for (bool squish : {false, true}) {
      SCOPED_TRACE(std::string(c.orig) + " -> " + c.dest + (squish ? " Squish" : " JAM"));
      TestMessage m = fastecho_reply();
      m.orig = c.orig;
      m.dest = c.dest;
      // All cases share one directory, so the list and its journal from a case that was taken are
      // removed; otherwise the next case would seem taken as well.
      std::remove((node + "/fe.lst").c_str());
      std::remove((node + "/fe.lst.jnl").c_str());
      if (squish) {
        write_squish(node + "/base/netmail", {m});
      } else {
        write_jam(node + "/base/netmail", {m});
      }
      config(std::string(squish ? "squish=" : "jam=") + node + "/base/netmail\n");
      RunResult r = run();
      // Without -v a harvest prints nothing, and neither does a message that is passed over, so
      // the list file is what tells the two apart.
      EXPECT_EQ(r.output, "");
      EXPECT_EQ(file_exists(node + "/fe.lst"), c.taken);
    }
  }
}

TEST_F(BaseNode, TheDryRunNamesBaseMessagesAndChangesNothing) {
  TestMessage empty = fastecho_reply();
  // It looks like a reply, with heading and closing line, but names no area.
  empty.text = "Available areas for John Doe (2:5020/1042)\r\r--- FastEcho 1.46\r";
  write_jam(node + "/base/netmail", {personal(), fastecho_reply(), empty});
  write_squish(node + "/base/hpt", {gecho_reply()});
  config("jam=" + node + "/base/netmail\nsquish=" + node + "/base/hpt\n");
  auto before = base_files();
  RunResult r = run({"-n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Would harvest " + node + "/base/netmail.jhr#2 -> fe.lst\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Would harvest " + node + "/base/hpt.sqd#1 -> ge.lst\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Would convert fe.lst: 2 areas"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("No areas in " + node + "/base/netmail.jhr#3\n"), std::string::npos)
      << r.output;
  // The two are number 2 of the JAM base and number 1 of the Squish base. The one to leave is the
  // reply without areas; the personal message is not counted at all.
  EXPECT_NE(r.output.find("2 messages to harvest, 1 to leave"), std::string::npos) << r.output;
  EXPECT_EQ(base_files(), before);
  EXPECT_FALSE(file_exists(node + "/fe.lst"));
}

TEST_F(BaseNode, TheLogNamesTheBaseMessage) {
  write_jam(node + "/base/netmail", {fastecho_reply()});
  config("jam=" + node + "/base/netmail\nlog=" + node + "/quorvex.log\n");
  EXPECT_EQ(run().status, 0);
  std::string log = read_file(node + "/quorvex.log");
  EXPECT_NE(log.find("harvested " + node + "/base/netmail.jhr#1 from 2:5020/52 -> fe.lst"),
            std::string::npos)
      << log;
}

TEST_F(BaseNode, ABaseThatCannotBeReadIsSaidOnEveryRunAndLeftAsItIs) {
  write_jam(node + "/base/netmail", {fastecho_reply()});
  write_squish(node + "/base/hpt", {gecho_reply()});
  // A header pointing past the text file.
  write_jam(node + "/base/cut", {fastecho_reply()});
  std::string jdt = read_file(node + "/base/cut.jdt");
  write_file(node + "/base/cut.jdt", jdt.substr(0, 10));
  config("jam=" + node + "/base/none\njam=" + node + "/base/hpt\nsquish=" + node +
         "/base/netmail\njam=" + node + "/base/cut\n");
  auto before = base_files();
  const std::string said = "Can't read " + node + "/base/none: no JAM base there (none.jhr is missing)\n"
                           "Can't read " + node + "/base/hpt: no JAM base there (hpt.jhr is missing)\n"
                           "Can't read " + node + "/base/netmail: no Squish base there "
                           "(netmail.sqd is missing)\n"
                           "Can't read " + node + "/base/cut: the text of message 1 lies past "
                           "the end of cut.jdt\n";
  for (int run_number = 0; run_number < 2; ++run_number) {
    RunResult r = run();
    EXPECT_EQ(r.output, said);
    EXPECT_EQ(base_files(), before);
  }
}

#ifndef _WIN32
TEST_F(BaseNode, ABaseThatCannotBeWrittenIsSaidAndLeft) {
  const std::string mount = node + "/ro";
  ASSERT_TRUE(make_dir(mount));
  if (!mount_tmpfs(mount, "1m")) GTEST_SKIP() << "no tmpfs can be mounted here";
  write_jam(mount + "/netmail", {fastecho_reply()});
  if (!remount_tmpfs(mount, "1m", true)) {
    unmount(mount);
    GTEST_SKIP() << "the tmpfs cannot be made read-only";
  }
  // The node's netmail directory, where its lock lives, is writable.
  ASSERT_TRUE(make_dir(node + "/netmail"));
  config("netmail=" + node + "/netmail\njam=" + mount + "/netmail\n");
  EXPECT_EQ(run().output,
            "Can't read " + mount + "/netmail: netmail.jhr cannot be opened for writing: " +
                host_reason(EROFS) + "\n");
  EXPECT_FALSE(file_exists(node + "/fe.lst"));
  EXPECT_EQ(read_jam(mount + "/netmail").live.size(), 1u);
  unmount(mount);
}
#endif

// An index that says it is larger than memory, a sparse file: the base is
// said to be damaged and left alone, no memory is sized by its length, and
// the rest of the run goes on: the directory's reply is taken and its list
// converted.
TEST_F(BaseNode, AnIndexFarBeyondItsHeaderFileIsDamageAndTheRunGoesOn) {
  ASSERT_TRUE(make_dir(node + "/netmail"));
  write_file(node + "/netmail/1.msg",
             build_msg(robot_message("GEcho", 77, "List request", GECHO_REPLY)));
  write_squish(node + "/base/sq", {fastecho_reply()}, 0, 1);
  write_jam(node + "/base/jm", {fastecho_reply()});
  const std::string sqd = read_file(node + "/base/sq.sqd");
  const std::string jhr = read_file(node + "/base/jm.jhr");
  // Whole records of both kinds, far beyond memory: 768 GiB, 48 GiB under
  // wine, which refuses larger files.
  const uintmax_t huge = uintmax_t{12} << (WINDOWS_HOST ? 32 : 36);
  for (const char* index : {"/base/sq.sqi", "/base/jm.jdx"}) {
    std::error_code error;
    std::filesystem::resize_file(node + index, huge, error);
    if (error) GTEST_SKIP() << "no sparse file of " << (huge >> 30) << " GiB here: " << error.message();
  }
  config("netmail=" + node + "/netmail\nsquish=" + node + "/base/sq\njam=" + node + "/base/jm\n");
  RunResult r = run({"--strict"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output,
            "Can't read " + node + "/base/sq: sq.sqi has " + std::to_string(huge / 12) +
                " records, far more than the frames sq.sqd has room for\n"
                "Can't read " + node + "/base/jm: the index record of message 2 points past "
                "jm.jhr\n");
  EXPECT_EQ(read_file(node + "/ge.lst"), crlf("SU.HARDW.PC PC hardware\n"));
  EXPECT_FALSE(file_exists(node + "/netmail/1.msg"));
  EXPECT_EQ(read_file(node + "/base/sq.sqd"), sqd);
  EXPECT_EQ(read_file(node + "/base/jm.jhr"), jhr);
  for (const char* index : {"/base/sq.sqi", "/base/jm.jdx"})
    EXPECT_EQ(std::filesystem::file_size(node + index), huge) << index;
}

TEST_F(BaseNode, KeysWithoutAPathOrTooLongAreRefused) {
  config("jam=\n");
  RunResult r = run();
  EXPECT_NE(r.output.find("Incorrect line in config ignored:\njam=\n"), std::string::npos)
      << r.output;
  // base0 to base15 fill the sixteen places, so base16 is the first line refused.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "jam=base" + std::to_string(i) + "\n";
  config(seventeen);
  r = run();
  EXPECT_NE(r.output.find("Too many message bases, line ignored:\njam=base16\n"),
            std::string::npos)
      << r.output;
  // A base that was tried and not found is reported with its path and a colon; the absence of that
  // shows the refused line was really dropped.
  EXPECT_EQ(r.output.find("base16:"), std::string::npos) << r.output;
  config("squish=" + std::string(300, 'a') + "\n");
  r = run();
  // An overlong value ends the run with status 1, unlike the lines above, which are said to be
  // ignored.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Value too long:"), std::string::npos) << r.output;
}

// Whether the base is one that its readers accept at a moment when a delete
// may have broken off: JAM's count one too high between its two writes,
// Squish's forward chain whole with every index record on it.
void expect_readable(bool squish, const std::string& path, bool finished) {
  if (squish) {
    // finished is passed on as the strictness of the reader: a completed run has to leave a base
    // that stands the full check.
    EXPECT_EQ(read_squish(path, finished).problem, "");
    return;
  }
  JamFindings f = read_jam(path);
  // A wrong ActiveMsgs is excused while the run is unfinished; any other problem counts at once.
  if (finished || f.problem.rfind("ActiveMsgs ", 0) != 0) {
    EXPECT_EQ(f.problem, "");
  }
}

// A run made to fail at each of its steps in turn, or killed there: the
// reply is in the base or in the list, and a next run leaves it in the list
// once and the base sound without it.
// A Squish base may hold blank index records that MSGAPI's kills left.
void run_broken_at_every_step(bool squish, bool kill, int blank_records = 0) {
  const std::string expected = crlf("FIDO.SYSOP Sysops of FidoNet\nSU.GENERAL General talk\n");
  bool finished = false;
  for (int step = 1; !finished && step < 2000; ++step) {
    SCOPED_TRACE(std::string(squish ? "Squish" : "JAM") +
                 (blank_records ? " with blank index records" : "") +
                 (kill ? " killed" : " failing") + " at step " + std::to_string(step));
    TempDir dir;
    const std::string base = dir.path("netmail");
    if (squish) {
      write_squish(base, {personal(), fastecho_reply()}, 1, blank_records);
    } else {
      write_jam(base, {personal(), fastecho_reply()});
    }
    write_file(dir.path("quorvex.cfg"),
               "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe.lst fastecho\n" +
                   std::string(squish ? "squish=" : "jam=") + base + "\n");
#ifndef _WIN32
    if (kill) {
      finished = run_killed_at(
          step, [&](Platform& platform) { return run_in_process(platform, dir.dir); });
    }
#endif
    if (!kill) {
      StepPlatform platform;
      platform.fail_at = step;
      platform.armed = true;
      run_in_process(platform, dir.dir);
      finished = platform.count < step;
      // A write that broke off inside Squish's index leaves it for the
      // tosser's fixer: every later run says so and touches nothing.
      if (squish && platform.failed_write && !read_squish(base, false).problem.empty()) {
        CapturePlatform next;
        run_in_process(next, dir.dir);
        EXPECT_NE(next.output.find("Can't read " + base + ": "), std::string::npos)
            << next.output;
        continue;
      }
    }
    expect_readable(squish, base, finished);
    CapturePlatform next;
    EXPECT_EQ(run_in_process(next, dir.dir), 0) << next.output;
#ifndef _WIN32
    // What the next run leaves, the libraries that tossers link take too.
    EXPECT_EQ(library_findings(squish, base), "");
#endif
    if (squish) {
      SquishFindings f = read_squish(base);
      EXPECT_EQ(f.problem, "");
      EXPECT_EQ(f.subjects, (std::vector<std::string>{"Hello"}));
    } else {
      JamFindings f = read_jam(base);
      EXPECT_EQ(f.problem, "");
      EXPECT_EQ(f.live_subjects, (std::vector<std::string>{"Hello"}));
    }
    EXPECT_EQ(read_file(dir.path("fe.lst")), expected);
  }
  EXPECT_TRUE(finished);
}

TEST(BaseRuns, AFailureAtAnyStepLosesNoReplyAndTakesNoneTwice) {
  run_broken_at_every_step(false, false);
  run_broken_at_every_step(true, false);
  run_broken_at_every_step(true, false, 2);
}

#ifndef _WIN32
TEST(BaseRuns, SigkillAtAnyStepLosesNoReplyAndTakesNoneTwice) {
  run_broken_at_every_step(false, true);
  run_broken_at_every_step(true, true);
  run_broken_at_every_step(true, true, 2);
}

TEST_F(BaseNode, ABaseThatATosserHoldsIsWaitedForAndThenLeft) {
  write_jam(node + "/base/netmail", {fastecho_reply()});
  config("jam=" + node + "/base/netmail\n");
  auto before = base_files();
  int release[2], ready[2];
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(release[1]);
    int fd = ::open((node + "/base/netmail.jhr").c_str(), O_RDWR);
    struct flock region = {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_len = 1;
    char c = ::fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    if (::read(release[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(release[0]);
  char c = 'n';
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  RunResult r = run({"--wait=1"});
  EXPECT_EQ(r.output, "Left " + node + "/base/netmail for the next run: netmail.jhr is locked "
                      "by another program\n");
  EXPECT_EQ(base_files(), before);
  EXPECT_FALSE(file_exists(node + "/fe.lst"));
  ::close(release[1]);
  ::waitpid(child, nullptr, 0);
  r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_jam(node + "/base/netmail").live.size(), 0u);
}
#endif

}  // namespace

namespace {

// A base message's lines are those of a stored message: the names escaped
// alike, and -vv saying why each message stays.
TEST_F(BaseNode, ABaseMessageIsToldAsAStoredOneIs) {
  if (WINDOWS_HOST) GTEST_SKIP() << "Windows allows no control character in a file name";
  write_jam(node + "/base/netmail", {personal(), fastecho_reply()});
  write_file(node + "/quorvex.cfg",
             "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe\x1b.lst fastecho\n"
             "jam=" + node + "/base/netmail\n");
  RunResult r = run({"-vv"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find("Converted")),
            "Harvested " + node + "/base/netmail.jhr#2 from 2:5020/52 -> fe\\x1b.lst\n"
            "Left " + node + "/base/netmail.jhr#1: not the robot's From or subject (Jane Roe: "
            "Hello)\n");
  EXPECT_EQ(read_file(node + "/fe\x1b.lst"),
            crlf("FIDO.SYSOP Sysops of FidoNet\nSU.GENERAL General talk\n"));
}

}  // namespace
