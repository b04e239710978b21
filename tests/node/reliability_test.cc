// reliability_test.cc: replies that end oddly or carry Ctrl-Z, lists without
// a last line end, messages that cannot be deleted or are replaced while
// they are read, and runs killed between the harvest and the conversion.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <filesystem>

#include "driver.h"
#include "msg_file.h"
#include "test_util.h"

namespace {

using namespace std::string_literals;

struct Node : NodeTest {
  void SetUp() override {
    config("netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
           "node=5020/52 fe.lst fastecho\nnode=5020/77 ge.lst gecho\n");
  }
  static MsgFields gecho_reply(const std::string& body) {
    MsgFields m;
    m.orig_node = 77, m.from = "GEcho", m.subject = "List request";
    m.body = body;
    return m;
  }
  std::string list(const std::string& name) { return file(name); }
  int run_in_process(Platform& platform) { return ::run_in_process(platform, node); }
  // A message's path as the program prints it.
  static std::string netmail_path(const std::string& name) {
    return "netmail" + std::string(1, DIRECTORY_SEPARATOR) + name;
  }
};

// What a peer or an old editor puts in a reply or a list never costs a line.
TEST_F(Node, CtrlZAndOpenLastLines) {
  struct Case {
    const char* name;
    std::string list_before;  // "" for none
    std::vector<std::string> bodies;
    std::string list_after;
  } cases[] = {
      {"ctrl-z inside a reply", "", {"+A.ONE  one\r\x1A+A.TWO  two\r\x1A\r+A.THREE  three\r"},
       "A.ONE one\nA.TWO two\nA.THREE three\n"},
      {"ctrl-z left by a DOS editor at the list's end", "OLD.ONE old\r\n\x1A", {"+A.NEW  new\r"},
       "OLD.ONE old\nA.NEW new\n"},
      {"list without a last line end", "OLD.ONE old", {"+A.NEW  new\r"}, "OLD.ONE old\nA.NEW new\n"},
      {"reply without a last line end", "", {"+A.ONE  one", "+A.TWO  two\r"}, "A.ONE one\nA.TWO two\n"},
      {"reply of LF lines that opens with control lines", "",
       {"\x01MSGID: 5020/77 1\n\x01PID: x\n+A.ONE  one\n+A.TWO  two\n"}, "A.ONE one\nA.TWO two\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((node + "/ge.lst").c_str());
    if (!c.list_before.empty()) write_file(node + "/ge.lst", c.list_before);
    for (size_t i = 0; i < c.bodies.size(); ++i) msg(std::to_string(i + 1) + ".msg", gecho_reply(c.bodies[i]));
    RunResult r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(list("ge.lst"), crlf(c.list_after));
    EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  }
  // FastEcho's rules drop an unterminated last line unless it is ended first.
  write_file(node + "/fe.lst", "FE.OLD old");
  RunResult r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list("fe.lst"), crlf("FE.OLD old\n"));
}

// Among replies made durable together, the one whose message cannot be
// deleted goes back out of the journal and the others stay in it: each is
// taken once, the one left on a later run.
TEST_F(Node, OneOfSeveralMessagesThatCannotBeDeleted) {
  struct NoDelete : CapturePlatform {
    bool remove(const char* path) override {
      std::string p(path);
      if (p.size() >= 5 && p.compare(p.size() - 5, 5, "2.msg") == 0) return false;
      return HostPlatform::remove(path);
    }
  };
  write_file(node + "/ge.lst", crlf("OLD.ONE old\n"));
  msg("1.msg", gecho_reply("+A.ONE  one\r"));
  msg("2.msg", gecho_reply("+A.TWO  two\r"));
  msg("3.msg", gecho_reply("+A.THREE  three\r"));
  NoDelete platform;
  EXPECT_EQ(run_in_process(platform), 0);
  EXPECT_EQ(platform.output.rfind("Can't delete " + netmail_path("2.msg") + ": ", 0), 0u)
      << platform.output;
  EXPECT_EQ(std::count(platform.output.begin(), platform.output.end(), '\n'), 1);
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.ONE one\nA.THREE three\n"));
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"2.msg", "quorvex.lck"}));
  RunResult r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.ONE one\nA.THREE three\nA.TWO two\n"));
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
}

// The journal's sync fails once for a batch of replies: none of their
// messages is deleted, each says why, the journal is back as it was, and
// the next run takes every one once.
TEST_F(Node, JournalSyncFailureDeletesNoneOfItsMessages) {
  struct FailJournalSync : CapturePlatform {
    int journal = -2;
    bool failed = false;
    int lock(const char* path, int wait_seconds) override {
      int fd = CapturePlatform::lock(path, wait_seconds);
      std::string p(path);
      if (p.size() >= 10 && p.compare(p.size() - 10, 10, "ge.lst.jnl") == 0) journal = fd;
      return fd;
    }
    bool sync(int fd) override {
      if (fd != journal || failed) return CapturePlatform::sync(fd);
      failed = true;
      return false;
    }
    std::string error_reason() override {
      return failed ? "the disk failed" : CapturePlatform::error_reason();
    }
  };
  write_file(node + "/ge.lst", crlf("OLD.ONE old\n"));
  msg("1.msg", gecho_reply("+A.ONE  one\r"));
  msg("2.msg", gecho_reply("+A.TWO  two\r"));
  FailJournalSync platform;
  run_in_process(platform);
  ASSERT_TRUE(platform.failed);
  EXPECT_EQ(platform.output, "Can't write ge.lst.jnl: the disk failed\n"
                             "Can't write ge.lst.jnl: the disk failed\n");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\n"));
  EXPECT_EQ(read_journal_text(node + "/ge.lst").find("A.ONE"), std::string::npos);
  EXPECT_EQ(list_dir(node + "/netmail"),
            (std::vector<std::string>{"1.msg", "2.msg", "quorvex.lck"}));
  RunResult r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.ONE one\nA.TWO two\n"));
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
}

// A message that cannot be deleted is taken back out of the list and stays,
// once: no later run adds its text twice.
TEST_F(Node, MessageThatCannotBeDeleted) {
  struct NoDelete : CapturePlatform {
    bool remove(const char* path) override {
      std::string p(path);
      if (p.size() > 4 && p.compare(p.size() - 4, 4, ".msg") == 0) return false;
      return HostPlatform::remove(path);
    }
  };
  write_file(node + "/ge.lst", crlf("OLD.ONE old\n"));
  msg("1.msg", gecho_reply("+A.ONE  one\r"));
  for (int i = 0; i < 3; ++i) {
    NoDelete platform;
    EXPECT_EQ(run_in_process(platform), 0);
    // The test's refusal leaves no reason of the system's: only the line's
    // start is known.
    EXPECT_EQ(platform.output.rfind("Can't delete " + netmail_path("1.msg") + ": ", 0), 0u)
        << platform.output;
    EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\n"));
  }
  RunResult r = run();
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.ONE one\n"));

  // For real: a directory in which nothing can be deleted, as an immutable
  // one is even for root.
  msg("2.msg", gecho_reply("+A.TWO  two\r"));
  if (!set_immutable(node + "/netmail", true))
    GTEST_SKIP() << "this file system cannot make a directory immutable";
  RunResult stuck = run();
  set_immutable(node + "/netmail", false);
  EXPECT_EQ(stuck.output, "Can't delete " + netmail_path("2.msg") + ": " + host_reason(EPERM) + "\n");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.ONE one\n"));
  EXPECT_EQ(run().output, "");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.ONE one\nA.TWO two\n"));
}

// Another program puts a new message under the name while the old one is
// being copied: the new one is not deleted unread, and no text of the old
// one stays in the list.
TEST_F(Node, MessageReplacedWhileItIsRead) {
  struct Replacing : CapturePlatform {
    std::string path, replacement;
    bool done = false;
    bool replaced = false;
    FileInfo stat_handle(int fd) override {
      FileInfo info = HostPlatform::stat_handle(fd);
      // Behind the first look at the open message, before the copy.
      if (!done && info.size > 190 && info.size < 1000) {
        done = true;
        write_file(path + ".new", replacement);
        replaced = replace_file(path + ".new", path);
      }
      return info;
    }
  };
  write_file(node + "/ge.lst", crlf("OLD.ONE old\n"));
  msg("1.msg", gecho_reply("+A.OLD  replaced\r"));
  Replacing platform;
  platform.path = node + "/netmail/1.msg";
  platform.replacement = build_msg(gecho_reply("+A.NEW  arrived later\r"));
  EXPECT_EQ(run_in_process(platform), 0);
  if (!platform.replaced && WINDOWS_HOST)
    GTEST_SKIP() << "Windows puts no file in the place of one that is open";
  ASSERT_TRUE(platform.replaced);
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\n"));
  EXPECT_EQ(read_file(node + "/netmail/1.msg"), platform.replacement);
  EXPECT_EQ(run().output, "");
  EXPECT_EQ(list("ge.lst"), crlf("OLD.ONE old\nA.NEW arrived later\n"));
}

// A run killed at any moment between its harvest and the end of the
// conversion: the next run converts exactly the text appended since the
// last conversion, and nothing of the old text goes through the rules
// again (GEcho's count line would become an area "4").
TEST_F(Node, KilledBetweenHarvestAndConversion) {
  std::string old_list;
  for (int i = 0; old_list.size() < 3000000; ++i) old_list += "OLD.A" + std::to_string(i) + " old\r\n";
  std::string reply = "+NEW.ONE  one\r+NEW.TWO  two\r4 areas\r--- GEcho\r";
  std::string expected = old_list + crlf("NEW.ONE one\nNEW.TWO two\n");  // unless killed midway
  int killed_early = 0;
  for (int delay_us : {500, 2000, 5000, 10000, 20000, 40000, 80000}) {
    write_file(node + "/ge.lst", old_list);
    msg("1.msg", gecho_reply(reply));
    kill_quorvex_after(node + "/quorvex", dir.dir, std::chrono::microseconds(delay_us));
    if (list("ge.lst") != expected) ++killed_early;
    RunResult r = run();
    EXPECT_EQ(r.status, 0);
    std::string after = list("ge.lst");
    SCOPED_TRACE("killed after " + std::to_string(delay_us) + " us");
    ASSERT_EQ(after.compare(0, old_list.size(), old_list), 0);
    // A kill in the middle of the append leaves the message, and its text
    // is appended again: a part of it may then stand twice, nothing else.
    std::string added = after.substr(old_list.size());
    EXPECT_NE(added.find("NEW.ONE one\r\n"), std::string::npos) << added;
    EXPECT_NE(added.find("NEW.TWO two\r\n"), std::string::npos) << added;
    for (size_t at = 0; at < added.size(); at = added.find("\r\n", at) + 2)
      EXPECT_EQ(added.compare(at, 4, "NEW."), 0) << added;
    EXPECT_EQ(list_dir(node), (std::vector<std::string>{"ge.lst", "ge.lst.jnl", "netmail", "quorvex.cfg"}));
    EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  }
  EXPECT_GT(killed_early, 0) << "no kill came before the end of the run";
}

}  // namespace

namespace {

// A list that a run left converted, untouched since, is not read again: the
// lock file remembers it. Any change to it, or to its uplink's rules, and
// it is converted as ever.
TEST_F(Node, UntouchedListIsNotReadAgain) {
  // A list's change time cannot be set back as its modification time can:
  // a run that looks later is one whose clock is ahead.
  int64_t ahead_ns = 0;
  struct Watching : CapturePlatform {
    explicit Watching(int64_t ahead_ns) : ahead_ns(ahead_ns) {}
    int64_t ahead_ns;
    int64_t now_ns() override { return CapturePlatform::now_ns() + ahead_ns; }
    std::vector<std::string> opened;
    int open_read(const char* path) override {
      opened.emplace_back(path);
      return CapturePlatform::open_read(path);
    }
    bool read_list(const std::string& name) const {
      for (const std::string& path : opened)
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
          return true;
      return false;
    }
  };
  std::string converted = crlf("GE.ONE one\nGE.TWO two\n");
  write_file(node + "/ge.lst", crlf("+GE.ONE  one\n+GE.TWO  two\n"));
  auto run_watched = [&](bool& read) {
    Watching platform(ahead_ns);
    ahead_ns = 0;
    const char* verbose[] = {"quorvex", "-v", "-c", nullptr, nullptr};
    std::string cfg = node + "/quorvex.cfg";
    verbose[3] = cfg.c_str();
    char cwd[4096];
    EXPECT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(quorvex_main(4, const_cast<char**>(verbose), platform), 0);
    EXPECT_EQ(chdir(cwd), 0);
    read = platform.read_list("ge.lst");
    return platform.output;
  };
  bool read = false;
  // Converted; looked at just after its change, so not yet trusted.
  EXPECT_EQ(run_watched(read), "Converted ge.lst for 5020/77: 2 areas\n");
  EXPECT_TRUE(read);
  ahead_ns = 60000000000;
  EXPECT_EQ(run_watched(read), "Converted ge.lst for 5020/77: 2 areas, unchanged\n");
  EXPECT_TRUE(read);
  // Now it is known: not read, and said to be unchanged with its areas.
  EXPECT_EQ(run_watched(read), "Converted ge.lst for 5020/77: 2 areas, unchanged\n");
  EXPECT_FALSE(read);
  EXPECT_EQ(list("ge.lst"), converted);

  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"changed in place", [&] { write_file(node + "/ge.lst", crlf("+GE.ONE  one\n+GE.TWO  TWO\n")); }},
      {"replaced by another file", [&] {
         write_file(node + "/other", converted);
         age_file(node + "/other", 60);
         ASSERT_TRUE(replace_file(node + "/other", node + "/ge.lst"));
       }},
      {"a reply appended", [&] { msg("1.msg", gecho_reply("+GE.NEW  new\r")); }},
      {"another tosser", [&] {
         write_file(node + "/quorvex.cfg", "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
                                           "node=5020/77 ge.lst squish\n");
         // The sysop's step for a list whose word changes for good: its
         // journal, which holds no reply, binds it to the old one.
         std::remove((node + "/ge.lst.jnl").c_str());
       }},
      {"the remembered marks unreadable", [&] { write_file(node + "/netmail/quorvex.lck", "garbage"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    ahead_ns = 60000000000;
    run_watched(read);
    run_watched(read);
    ASSERT_FALSE(read);
    c.apply();
    run_watched(read);
    EXPECT_TRUE(read);
  }
}

}  // namespace
