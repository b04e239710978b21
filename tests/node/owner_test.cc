// owner_test.cc: a node's files of another user than the run's, the built binary run as nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "msg_file.h"
#include "test_util.h"

namespace {

// The user that the runs are made as: nobody's numbers, which own nothing.
constexpr uid_t RUN_UID = 65534;
constexpr gid_t RUN_GID = 65534;

// A node that the run's user owns, but for the files that a test gives to
// root.
struct OwnerNode : NodeTest {
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
    ASSERT_EQ(::chmod(dir.dir.c_str(), 0755), 0);
    config("netmail=netmail\nsysop=John Doe\naddress=5020/1042\nlog=quorvex.log\n"
           "node=5020/77 ge.lst gecho\n");
    file("ge.lst", crlf("+GE.OLD  old\n"));
    MsgFields reply;
    reply.orig_node = 77, reply.from = "GEcho", reply.subject = "List request";
    reply.body = "+GE.NEW  new\r";
    msg("1.msg", reply);
    age_file(at("netmail/1.msg"), 60);
    give_to_run_user(node);
    give_to_run_user(at("netmail"));
    give_to_run_user(at("netmail/1.msg"));
    give_to_run_user(at("ge.lst"));
    give_to_run_user(at("quorvex.cfg"));
  }
  static void give_to_run_user(const std::string& path) {
    ASSERT_EQ(::chown(path.c_str(), RUN_UID, RUN_GID), 0) << path;
  }
  // Root's, readable by root only or by all.
  static void give_to_root(const std::string& path, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  RunResult run_as(const std::vector<std::string>& args) {
    return run_quorvex_as(RUN_UID, RUN_GID, args, dir.dir, at("quorvex"));
  }
};

// A list that the run cannot read is no reason to take its reply: the reply
// stays in the netmail, and every run says why, in the log too, and counts
// it for --strict; the dry run says what the run would say.
TEST_F(OwnerNode, AListTheRunCannotReadKeepsItsReplyAndSaysWhy) {
  give_to_root(at("ge.lst"), 0600);
  const std::string said = "Can't read ge.lst: Permission denied\n";
  RunResult dry = run_as({"-n", "-v"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.output,
            said + "Nothing was changed: 0 messages to harvest, 1 to leave, 0 new areas\n");
  for (int round = 0; round < 2; ++round) {
    RunResult r = run_as({"-v", "--strict"});
    EXPECT_EQ(r.status, 2) << round;
    EXPECT_EQ(r.output, said) << round;
    EXPECT_TRUE(file_exists(at("netmail/1.msg"))) << round;
    EXPECT_EQ(read_journal_text(at("ge.lst")), "") << round;
  }
  EXPECT_NE(file("quorvex.log").find("] Can't read ge.lst: Permission denied"), std::string::npos)
      << file("quorvex.log");
  // Once the list is the run's again, the reply goes in.
  give_to_run_user(at("ge.lst"));
  RunResult r = run_as({"--strict"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(file("ge.lst"), crlf("GE.OLD old\nGE.NEW new\n"));
  EXPECT_FALSE(file_exists(at("netmail/1.msg")));
}

// A list that is not harvested into, but that the run cannot read either:
// said on every run, never passed over.
TEST_F(OwnerNode, AnUnreadableListWithoutRepliesIsNamedOnEveryRun) {
  ASSERT_TRUE(std::filesystem::remove(at("netmail/1.msg")));
  give_to_root(at("ge.lst"), 0600);
  for (int round = 0; round < 2; ++round) {
    RunResult r = run_as({"--strict"});
    EXPECT_EQ(r.status, 2) << round;
    EXPECT_EQ(r.output, "Can't read ge.lst: Permission denied\n") << round;
  }
}

// A journal left by a run as root: the line names the journal, with the
// system's reason, and the reply stays where it is.
TEST_F(OwnerNode, AJournalOfAnotherUserIsNamedWithTheSystemsReason) {
  file("ge.lst.jnl", "");
  give_to_root(at("ge.lst.jnl"), 0644);
  const std::string said = "Can't open ge.lst.jnl: Permission denied\n";
  RunResult dry = run_as({"-n"});
  EXPECT_EQ(dry.output,
            said + "Nothing was changed: 0 messages to harvest, 1 to leave, 0 new areas\n");
  RunResult r = run_as({"-v", "--strict"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, said);
  EXPECT_TRUE(file_exists(at("netmail/1.msg")));
  EXPECT_EQ(file("ge.lst"), crlf("+GE.OLD  old\n"));
  // A log that the run may not write is named the same way, and the run
  // goes on.
  give_to_run_user(at("ge.lst.jnl"));
  give_to_root(at("quorvex.log"), 0644);
  r = run_as({"--strict"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "Can't write quorvex.log: Permission denied\n");
  EXPECT_FALSE(file_exists(at("netmail/1.msg")));
}

}  // namespace
