// base_harvest_test.cc: replies in JAM and Squish netmail bases, harvested by the built binary.
#include <gtest/gtest.h>

#include <map>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base_files.h"
#include "test_util.h"

namespace {

// Runs the built program on small message bases and checks its printed text, the list files it
// writes and what is left in the bases. A typical test writes bases with write_jam or
// write_squish, names them through config(), calls run(), and reads the bases back with read_jam
// or read_squish. Configuration, lists and bases lie under one temporary directory, and
// base_files() taken before and after a run shows whether the bases were touched.
const std::string FASTECHO_REPLY =
    "Available areas for John Doe (2:5020/1042)\r\r'*' - area active \r\r"
    "* FIDO.SYSOP .............. Sysops of FidoNet\r"
    "  SU.GENERAL .............. General talk\r\r2 areas available\r--- FastEcho 1.46\r";
const std::string GECHO_REPLY =
    "Area list for 2:5020/1042 from 2:5020/77\r\r"
    "-------------------------------------------------------------\r"
    "+SU.HARDW.PC         PC hardware\r"
    "-------------------------------------------------------------\r1 area\r--- GEcho 1.20/Pro\r";

// The sender's address stays the TestMessage default, 2:5020/52, which is the address of the
// fastecho node= line that config() writes; the reply therefore ends in fe.lst.
TestMessage fastecho_reply() {
  TestMessage m;
  m.subject = "List of areas available ";
  m.text = FASTECHO_REPLY;
  return m;
}
// The origin has to be changed to 2:5020/77, or the message would match the fastecho uplink
// instead of the gecho one.
TestMessage gecho_reply() {
  TestMessage m;
  m.from = "GEcho";
  m.orig = "2:5020/77";
  m.subject = "List request";
  m.text = GECHO_REPLY;
  return m;
}
// Keeps the default origin 2:5020/52, so it comes from an uplink's own address to the sysop and
// still has to stay in the base: the address alone must not make a message a reply.
TestMessage personal() {
  TestMessage m;
  m.from = "Jane Roe";
  m.subject = "Hello";
  m.text = "Hello John\r";
  return m;
}

struct BaseNode : ::testing::Test {
  // A failed assertion here keeps the test body from running, so the write_jam and write_squish
  // calls can count on the directory being there.
  void SetUp() override {
    node = dir.dir;
    ASSERT_TRUE(make_dir(node + "/base"));
  }
  // Writes the whole file anew, so a second call within one test replaces the earlier keys instead
  // of adding to them.
  void config(const std::string& extra) {
    write_file(node + "/quorvex.cfg",
               "sysop=John Doe\naddress=2:5020/1042\n"
               "node=2:5020/52 fe.lst fastecho\nnode=2:5020/77 ge.lst gecho\n" +
                   extra);
  }
  // The uplinks' lists are named without a directory and the tests look for them under node, which
  // is why node is handed to run_quorvex along with the arguments.
  RunResult run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"-c", node + "/quorvex.cfg"};
    all.insert(all.end(), args.begin(), args.end());
    return run_quorvex(all, node);
  }
  // Maps file names to contents, so comparing two snapshots notices a file that was added or
  // removed as well as changed bytes.
  std::map<std::string, std::string> base_files() {
    std::map<std::string, std::string> files;
    for (const std::string& name : list_dir(node + "/base"))
      files[name] = read_file(node + "/base/" + name);
    return files;
  }
  TempDir dir;
  std::string node;
};

TEST_F(BaseNode, RepliesOfBothKindsAreHarvestedInTheFilesOrderAndDeleted) {
  // The reply is second in the JAM base and first in the Squish base, which gives the #2 and #1 in
  // the expected output and leaves a personal message on either side of the removed one.
  write_jam(node + "/base/netmail", {personal(), fastecho_reply()});
  write_squish(node + "/base/hpt", {gecho_reply(), personal()});
  config("jam=" + node + "/base/netmail\nsquish=" + node + "/base/hpt\n");
  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  // If "Converted" is missing, find gives npos and substr returns the whole output, so the
  // comparison fails and shows it.
  EXPECT_EQ(r.output.substr(0, r.output.find("Converted")),
            "Harvested " + node + "/base/netmail.jhr#2 from 2:5020/52 -> fe.lst\n"
            "Harvested " + node + "/base/hpt.sqd#1 from 2:5020/77 -> ge.lst\n");
  // Both the area marked '*' and the unmarked one are listed, without the mark and the row of
  // dots.
  EXPECT_EQ(read_file(node + "/fe.lst"),
            crlf("FIDO.SYSOP Sysops of FidoNet\nSU.GENERAL General talk\n"));
  EXPECT_EQ(read_file(node + "/ge.lst"), crlf("SU.HARDW.PC PC hardware\n"));
  JamFindings jam = read_jam(node + "/base/netmail");
  EXPECT_EQ(jam.problem, "");
  EXPECT_EQ(jam.live, (std::vector<uint32_t>{1}));
  // write_jam starts the counter at 7 by default; one harvesting run has to raise it to 8.
  EXPECT_EQ(jam.mod_counter, 8u);
  SquishFindings squish = read_squish(node + "/base/hpt");
  EXPECT_EQ(squish.problem, "");
  EXPECT_EQ(squish.subjects, (std::vector<std::string>{"Hello"}));
  // The base was written without free frames, so the single one found is the frame of the
  // harvested reply.
  EXPECT_EQ(squish.free_chain.size(), 1u);
  // The next run finds nothing more to take.
  r = run({"-v"});
  EXPECT_EQ(r.output.find("Harvested"), std::string::npos) << r.output;
}

TEST_F(BaseNode, TheDryRunNamesBaseMessagesAndChangesNothing) {
  write_jam(node + "/base/netmail", {personal(), fastecho_reply()});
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
  // The areas are counted from the message itself, as fe.lst must not exist even after the run.
  EXPECT_NE(r.output.find("Would convert fe.lst: 2 areas"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 messages to harvest"), std::string::npos) << r.output;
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
  // The header in cut.jhr still gives the full text length, while ten bytes of text remain.
  write_file(node + "/base/cut.jdt", jdt.substr(0, 10));
  config("jam=" + node + "/base/none\njam=" + node + "/base/hpt\nsquish=" + node +
         "/base/netmail\njam=" + node + "/base/cut\n");
  // Taken after the cut, so that the damaged base is compared with its damaged state.
  auto before = base_files();
  const std::string said = "Can't read " + node + "/base/none: no JAM base there (none.jhr is missing)\n"
                           "Can't read " + node + "/base/hpt: no JAM base there (hpt.jhr is missing)\n"
                           "Can't read " + node + "/base/netmail: no Squish base there "
                           "(netmail.sqd is missing)\n"
                           "Can't read " + node + "/base/cut: the text of message 1 lies past "
                           "the end of cut.jdt\n";
  // The second pass shows that a failure is reported again and not remembered as already said.
  for (int run_number = 0; run_number < 2; ++run_number) {
    RunResult r = run();
    EXPECT_EQ(r.output, said);
    EXPECT_EQ(base_files(), before);
  }
}

TEST_F(BaseNode, KeysWithoutAPathOrTooLongAreRefused) {
  config("jam=\n");
  RunResult r = run();
  EXPECT_NE(r.output.find("Incorrect line in config ignored:\njam=\n"), std::string::npos)
      << r.output;
  // An empty path is an ignored line, but one of 300 characters ends the run with status 1.
  config("squish=" + std::string(300, 'a') + "\n");
  r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Value too long:"), std::string::npos) << r.output;
}

#ifndef _WIN32
// The lock is held by a forked child because a POSIX record lock does not conflict with locks of
// the process that owns it. The ready pipe tells the parent that the lock is set; closing the
// release pipe lets the child end, and its lock goes with it.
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
    // F_SETLK returns at once instead of waiting, so the child can report a lock it did not get as
    // 'n'.
    char c = ::fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::read(release[0], &c, 1);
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
  // The child has been waited for by now, so its lock is gone and the same base can be harvested.
  r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_jam(node + "/base/netmail").live.size(), 0u);
}
#endif

}  // namespace
