// durability_test.cc: the order of a run's durable steps, each file call recorded as it is made.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base_files.h"
#include "test_util.h"

namespace {

// Where each step is in calls, in the order given, every one after the one
// before; a step not found there fails the test and names what came before.
void expect_in_order(const std::vector<std::string>& calls, const std::vector<std::string>& steps) {
  size_t from = 0;
  std::string before = "the run's start";
  for (const std::string& step : steps) {
    size_t at = from;
    while (at < calls.size() && calls[at] != step) ++at;
    ASSERT_LT(at, calls.size()) << "no \"" << step << "\" after " << before;
    before = "\"" + step + "\"";
    from = at + 1;
  }
}

size_t count_of(const std::vector<std::string>& calls, const std::string& call) {
  size_t n = 0;
  for (const std::string& c : calls) n += c == call;
  return n;
}

std::string all_calls(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& c : calls) text += c + "\n";
  return text;
}

const char GECHO_NODE[] =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 ge.lst gecho\n";

struct DurabilityNode : NodeTest {
  void SetUp() override {
    config(GECHO_NODE);
    file("ge.lst", crlf("GE.OLD Old\n"));
    msg("1.msg", robot_message("GEcho", 77, "List request", "+GE.NEW  New\n"));
    age_file(at("netmail/1.msg"), 60);
  }
};

// A message leaves the netmail directory only once its reply and the
// journal's name are on the disk; the list's new version is on the disk,
// and recorded in the journal, before it takes the old one's place, and
// the journal is emptied only once that place is on the disk too.
TEST_F(DurabilityNode, EachStepIsOnTheDiskBeforeTheNextOneDependsOnIt) {
  FaultPlatform recorder;
  recorder.recording = true;
  ASSERT_EQ(run_in_process(recorder, node), 0);
  EXPECT_EQ(recorder.output, "");
  ASSERT_EQ(file("ge.lst"), crlf("GE.OLD Old\nGE.NEW New\n"));
  const std::vector<std::string>& calls = recorder.calls;
  SCOPED_TRACE(all_calls(calls));
  expect_in_order(calls, {"write ge.lst.jnl", "sync ge.lst.jnl", "sync_dir ge.lst.jnl",
                          "delete 1.msg"});
  expect_in_order(calls, {"create ge.$$$", "write ge.$$$", "sync ge.$$$", "write ge.lst.jnl",
                          "sync ge.lst.jnl", "rename ge.$$$ ge.lst", "sync_dir ge.lst",
                          "truncate ge.lst.jnl", "sync ge.lst.jnl"});
  // The temporary name is only ever made anew, never opened as it stands.
  EXPECT_EQ(count_of(calls, "open ge.$$$"), 0u);
  EXPECT_EQ(count_of(calls, "create ge.$$$"), 1u);
  // Nothing touches the message between the journal's sync and its delete
  // but the delete itself; the list waits for the delete.
  expect_in_order(calls, {"delete 1.msg", "create ge.$$$"});
}

// Several messages to two lists in one run: each message is deleted only
// after the last write of its list's journal was followed by the journal's
// sync and its name's.
TEST_F(DurabilityNode, EachDeleteFollowsTheSyncsOfItsJournal) {
  config(std::string(GECHO_NODE) + "node=5020/78 hub.lst gecho\n");
  file("hub.lst", crlf("HUB.OLD Old\n"));
  msg("2.msg", robot_message("GEcho", 77, "List request", "+GE.TWO  Two\n"));
  msg("3.msg", robot_message("GEcho", 78, "List request", "+HUB.NEW  New\n"));
  msg("4.msg", robot_message("GEcho", 77, "List request", "+GE.FOUR  Four\n"));
  for (const char* name : {"2.msg", "3.msg", "4.msg"})
    age_file(at(std::string("netmail/") + name), 60);
  FaultPlatform recorder;
  recorder.recording = true;
  ASSERT_EQ(run_in_process(recorder, node), 0);
  EXPECT_EQ(recorder.output, "");
  EXPECT_EQ(file("ge.lst"), crlf("GE.OLD Old\nGE.NEW New\nGE.TWO Two\nGE.FOUR Four\n"));
  EXPECT_EQ(file("hub.lst"), crlf("HUB.OLD Old\nHUB.NEW New\n"));
  const std::vector<std::string>& calls = recorder.calls;
  SCOPED_TRACE(all_calls(calls));
  const std::vector<std::pair<std::string, std::string>> journal_of = {
      {"1.msg", "ge.lst.jnl"}, {"2.msg", "ge.lst.jnl"}, {"3.msg", "hub.lst.jnl"},
      {"4.msg", "ge.lst.jnl"}};
  for (const auto& [message, journal] : journal_of) {
    SCOPED_TRACE(message);
    size_t deleted = 0;
    while (deleted < calls.size() && calls[deleted] != "delete " + message) ++deleted;
    ASSERT_LT(deleted, calls.size()) << "never deleted";
    size_t written = deleted;
    while (written > 0 && calls[written - 1] != "write " + journal) --written;
    ASSERT_GT(written, 0u) << "its journal was never written before its delete";
    std::vector<std::string> between(calls.begin() + static_cast<long>(written),
                                     calls.begin() + static_cast<long>(deleted));
    expect_in_order(between, {"sync " + journal, "sync_dir " + journal});
  }
}

// A link planted at the temporary name just as the new list is to be made
// there, after the leftover was removed: it is not followed, its target
// keeps its bytes, and the list stays as it was with its reply waiting.
TEST_F(DurabilityNode, LinkPlantedAtTheTemporaryNameIsNeverFollowed) {
  struct Planting : FaultPlatform {
    std::string victim;
    int create(const char* path, unsigned mode) override {
      std::string p(path);
      if (p.size() > 4 && p.compare(p.size() - 4, 4, ".$$$") == 0)
        planted = make_symlink(victim, p);
      return FaultPlatform::create(path, mode);
    }
    bool planted = false;
  } planting;
  planting.victim = dir.path("victim");
  write_file(planting.victim, "the victim's own bytes\n");
  ASSERT_EQ(run_in_process(planting, node), 0);
  if (!planting.planted) GTEST_SKIP() << "this host makes no symbolic links here";
  EXPECT_EQ(read_file(planting.victim), "the victim's own bytes\n");
  EXPECT_EQ(file("ge.lst"), crlf("GE.OLD Old\n"));
  EXPECT_EQ(planting.output, "Can't open ge.lst: " + host_reason(EEXIST) + "\n");
  EXPECT_NE(read_journal_text(at("ge.lst")).find("+GE.NEW  New"), std::string::npos);
  EXPECT_FALSE(file_exists(at("netmail/1.msg")));
}

// A reply from a base: the journal and its name on the disk before the
// base is written at all.
TEST(DurabilityBase, TheJournalIsOnTheDiskBeforeTheBaseIsWritten) {
  for (bool squish : {false, true}) {
    SCOPED_TRACE(squish ? "Squish" : "JAM");
    TempDir dir;
    ASSERT_TRUE(make_dir(dir.path("base")));
    TestMessage m;
    m.from = "GEcho";
    m.orig = "2:5020/77";
    m.subject = "List request";
    m.text = "+SU.HARDW.PC         PC hardware\r--- GEcho 1.20/Pro\r";
    std::string base = dir.path("base/netmail");
    if (squish)
      write_squish(base, {m});
    else
      write_jam(base, {m});
    write_file(dir.path("quorvex.cfg"),
               "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/77 ge.lst gecho\n" +
                   std::string(squish ? "squish=" : "jam=") + base + "\n");
    FaultPlatform recorder;
    recorder.recording = true;
    ASSERT_EQ(run_in_process(recorder, {"-c", dir.path("quorvex.cfg").c_str()}), 0);
    EXPECT_EQ(recorder.output, "");
    ASSERT_NE(read_file(dir.path("ge.lst")).find("SU.HARDW.PC"), std::string::npos);
    const std::vector<std::string>& calls = recorder.calls;
    SCOPED_TRACE(all_calls(calls));
    size_t journal_durable = 0;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == "sync_dir ge.lst.jnl") {
        journal_durable = i;
        break;
      }
    ASSERT_GT(journal_durable, 0u) << "the journal's name was never synced";
    expect_in_order(calls, {"write ge.lst.jnl", "sync ge.lst.jnl", "sync_dir ge.lst.jnl"});
    for (size_t i = 0; i < journal_durable; ++i)
      EXPECT_NE(calls[i].rfind("write netmail.", 0), 0u) << i << ": " << calls[i];
    expect_in_order(calls, {"sync_dir ge.lst.jnl",
                            squish ? "write netmail.sqi" : "write netmail.jhr"});
  }
}

}  // namespace
