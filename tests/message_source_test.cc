// message_source_test.cc: every kind of message source keeps the same contract, run over one table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base_files.h"
#include "source_kinds.h"
#include "msg_file.h"
#include "test_util.h"

namespace {

const std::string REPLY_TEXT =
    "Available areas for John Doe (2:5020/1042)\r\r"
    "* FIDO.SYSOP .............. Sysops of FidoNet\r"
    "  SU.GENERAL .............. General talk\r\r2 areas available\r--- FastEcho 1.46\r";
const std::string NOT_A_REPLY = "not the robot's From or subject (Jane Roe: Hello)";

// Lays out a source that holds, in this order, a letter from a person and a
// reply of the uplink's robot; returns the path to open it at.
using Layout = std::function<std::string(const TempDir& dir)>;

std::string lay_out_directory(const TempDir& dir) {
  std::string netmail = dir.path("netmail");
  EXPECT_TRUE(make_dir(netmail));
  MsgFields letter;
  letter.from = "Jane Roe";
  letter.subject = "Hello";
  letter.body = "Hello John\r";
  write_file(netmail + "/1.msg", build_msg(letter));
  MsgFields reply;
  reply.body = REPLY_TEXT;
  write_file(netmail + "/2.msg", build_msg(reply));
  return netmail + "/";
}

std::vector<TestMessage> base_messages() {
  TestMessage letter;
  letter.from = "Jane Roe";
  letter.subject = "Hello";
  letter.text = "Hello John\r";
  TestMessage reply;
  reply.subject = "List of areas available ";
  reply.text = REPLY_TEXT;
  return {letter, reply};
}

struct SourceCase {
  const char* word;
  Layout lay_out;
};

const SourceCase CASES[] = {
    {"msg", lay_out_directory},
    {"jam",
     [](const TempDir& dir) {
       write_jam(dir.path("netmail"), base_messages());
       return dir.path("netmail");
     }},
    {"squish",
     [](const TempDir& dir) {
       write_squish(dir.path("netmail"), base_messages());
       return dir.path("netmail");
     }},
};

struct Seen {
  std::string name;
  MessageDecision decision;
};

std::vector<Seen> read_all(MessageSource& source) {
  std::vector<Seen> seen;
  Seen one;
  while (source.next(one.name, one.decision)) seen.push_back(one);
  return seen;
}

std::string text_of(MessageSource& source) {
  std::unique_ptr<ByteSource> text = source.text();
  if (!text) return "<none>";
  std::string all;
  char buf[100];
  while (int64_t n = text->read(buf, sizeof buf)) {
    if (n < 0) return "<failed>";
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

TEST(MessageSources, EveryKindKeepsOneContract) {
  // One row per kind, and every row of the table is run here.
  ASSERT_EQ(source_kinds().size(), std::size(CASES));
  for (const SourceCase& kind_case : CASES) {
    SCOPED_TRACE(kind_case.word);
    const SourceKind* kind = find_source_kind(kind_case.word);
    ASSERT_NE(kind, nullptr);
    TempDir dir;
    ParsedConfig parsed = parse_config(
        "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 " + dir.path("fe.lst") +
        " fastecho\n");
    ASSERT_EQ(parsed.result, 0) << parsed.output;
    std::vector<std::string> notes;
    CapturePlatform platform;

    // A place that is not there: said, and nothing of it is offered.
    SourceRun run{&parsed.config, nullptr, 0, true};
    std::unique_ptr<MessageSource> missing = kind->make(platform);
    EXPECT_FALSE(missing->open(dir.path("none/").c_str(), run, notes));
    EXPECT_EQ(platform.output.rfind("Can't read ", 0), 0u) << platform.output;
    platform.output.clear();

    std::string path = kind_case.lay_out(dir);
    // A dry run's source decides alike and changes nothing.
    for (bool writable : {false, true}) {
      SCOPED_TRACE(writable ? "run" : "dry run");
      run.writable = writable;
      std::unique_ptr<MessageSource> source = kind->make(platform);
      ASSERT_TRUE(source->open(path.c_str(), run, notes));
      std::string name;
      MessageDecision decision;
      // The letter stays, in the same words for every kind.
      ASSERT_TRUE(source->next(name, decision));
      EXPECT_NE(decision.verdict, TAKE);
      EXPECT_EQ(decision.why, NOT_A_REPLY);
      std::string letter = name;
      // The reply is taken, for the uplink, by its robot's rules.
      ASSERT_TRUE(source->next(name, decision));
      EXPECT_NE(name, letter);
      EXPECT_EQ(decision.verdict, TAKE);
      EXPECT_EQ(decision.slot, 0);
      EXPECT_EQ(decision.kind, TOSSER_FASTECHO);
      EXPECT_EQ(decision.why, "");
      // Its text, the same on every reading: CR LF, as the journal takes it.
      std::string expected;
      for (char c : REPLY_TEXT) expected += c == '\r' ? std::string("\r\n") : std::string(1, c);
      EXPECT_EQ(text_of(*source), expected);
      EXPECT_EQ(text_of(*source), expected);
      EXPECT_EQ(source->version(), source->version());
      if (writable) {
        std::string reason;
        EXPECT_EQ(source->remove(reason), Removal::DONE) << reason;
      }
      std::string after;
      EXPECT_FALSE(source->next(after, decision));
    }
    EXPECT_EQ(platform.output, "");
    // The reply is gone, the letter stays.
    std::unique_ptr<MessageSource> again = kind->make(platform);
    run.writable = false;
    ASSERT_TRUE(again->open(path.c_str(), run, notes));
    std::vector<Seen> left = read_all(*again);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].decision.why, NOT_A_REPLY);
    EXPECT_TRUE(notes.empty());
  }
}

}  // namespace
