// library_bases_test.cc: bases made, checked, read and written again by the message-base libraries that tossers link, around a run of the built binary.
//
// sqtool is husky smapi (the Squish MSGAPI and its JAM driver, as hpt links
// them), jamtool is JAMLIB (as CrashMail II links it), sqinfo the Squish
// base checker of the Squish author's own tree. They are built from their
// own sources into the build tree; a build without them fails every test
// here, as nothing here may pass unchecked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "library_tools.h"
#include "test_util.h"

namespace {

enum Kind { SQUISH, JAM_HPT, JAM_CRASHMAIL };

const char* kind_name(Kind kind) {
  return kind == SQUISH ? "Squish by smapi" : kind == JAM_HPT ? "JAM by smapi" : "JAM by JAMLIB";
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A message as the tools' message descriptions (sqtool make, jamtool add) give it.
struct LibMessage {
  std::string from = "AreaFix", to = "John Doe", subject = "List of areas";
  unsigned orig = 52, dest = 1042;  // nodes of net 2:5020
  unsigned attr = 0x0001;           // FTS-0001 bits: private
  std::string control;              // ^A-led kludges
  std::string text;                 // lines ending in CR
};

std::string messages_text_of(Kind kind, const std::vector<LibMessage>& messages) {
  std::string out;
  for (const LibMessage& m : messages) {
    out += "msg\nattr " + std::to_string(m.attr) + "\nfrom " + m.from + "\nto " + m.to +
           "\nsubj " + m.subject + "\norig 2 5020 " + std::to_string(m.orig) +
           " 0\ndest 2 5020 " + std::to_string(m.dest) + " 0\nwritten 2026 12 30 10 20 30\n";
    if (!m.control.empty()) out += "ctrl " + hex(m.control) + "\n";
    // smapi's JAM driver takes the text as far as its zero byte, as hpt
    // hands it over.
    out += "text " + hex(kind == JAM_HPT ? m.text + std::string(1, '\0') : m.text) + "\nend\n";
  }
  return out;
}

const std::string FASTECHO_REPLY =
    "Available areas for John Doe (2:5020/1042)\r\r'*' - area active \r\r"
    "* FIDO.SYSOP .............. Sysops of FidoNet\r"
    "  SU.GENERAL .............. General talk\r\r2 areas available\r--- FastEcho 1.46\r";
const std::string FASTECHO_LIST = "FIDO.SYSOP Sysops of FidoNet\nSU.GENERAL General talk\n";
const std::string GECHO_REPLY =
    "Area list for 2:5020/1042 from 2:5020/77\r\r"
    "-------------------------------------------------------------\r"
    "+SU.HARDW.PC         PC hardware\r"
    "-------------------------------------------------------------\r1 area\r--- GEcho 1.20/Pro\r";
const std::string GECHO_LIST = "SU.HARDW.PC PC hardware\n";

LibMessage fastecho_reply() {
  LibMessage m;
  m.subject = "List of areas available ";
  m.control = "\x01MSGID: 2:5020/52 1a2b3c4d\x01PID: FastEcho 1.46";
  m.text = FASTECHO_REPLY;
  return m;
}
LibMessage gecho_reply() {
  LibMessage m;
  m.from = "GEcho";
  m.orig = 77;
  m.subject = "List request";
  m.text = GECHO_REPLY;
  return m;
}
LibMessage personal(const std::string& subject) {
  LibMessage m;
  m.from = "Jane Roe";
  m.orig = 9;
  m.subject = subject;
  m.control = "\x01MSGID: 2:5020/9 00c0ffee";
  m.text = "Hello John\r" + subject + "\r";
  return m;
}

// hpt cuts a long reply by MsgSize; its last part may hold only the footer.
const std::string HPT_TEAR = "--- hpt/lnx 1.9 areafix\r * Origin: Hub (2:5020/4)\r";
std::vector<LibMessage> hpt_split_reply() {
  const std::string fence(38, '-');
  std::vector<LibMessage> parts(3);
  const std::string bodies[3] = {
      "Available areas for 2:5020/1042\r\r"
      "*    R50.NEWS ........................................................ \"Regional\r" +
          HPT_TEAR,
      std::string(8, ' ') +
          "\"hub\" news of the region, from the regional coordinator and the hubs\"\r"
          "*    R50.SYSOP ...................................................... \"Sysops\"\r" +
          HPT_TEAR,
      "\r'*' = area is active\r'R' = area is readonly for you\r\r"
      " 2 area(s) available, 1 area(s) linked\r\rFollowing is the original message text\r" +
          fence + "\r%LIST\r" + fence + "\r\r" + HPT_TEAR};
  for (int i = 0; i < 3; ++i) {
    parts[i].orig = 4;
    parts[i].subject = "Areafix reply: list request (" + std::to_string(i + 1) + ")";
    parts[i].text = bodies[i];
  }
  return parts;
}
const std::string HPT_LIST =
    "R50.NEWS Regional \"hub\" news of the region, from the regional coordinator and the "
    "hubs\nR50.SYSOP Sysops\n";

struct LibraryBase : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(library_tools_built()) << LIBRARY_TOOLS_MISSING;
    node = dir.dir;
    base = node + "/netmail";
  }
  void config(Kind kind, const std::string& extra = "") {
    write_file(node + "/quorvex.cfg",
               "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe.lst fastecho\n"
               "node=2:5020/77 ge.lst gecho\nnode=2:5020/4 hpt.lst hpt\n" +
                   std::string(kind == SQUISH ? "squish=" : "jam=") + base + "\n" + extra);
  }
  RunResult run(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"-c", node + "/quorvex.cfg"};
    all.insert(all.end(), args.begin(), args.end());
    return run_quorvex(all, node);
  }
  // Appends the messages to the base, as the tosser of the kind writes them.
  void write(Kind kind, const std::vector<LibMessage>& messages) {
    write_file(node + "/messages", messages_text_of(kind, messages));
    ToolRun made = kind == JAM_CRASHMAIL ? run_tool("jamtool", {"add", base, node + "/messages"})
                                         : run_tool("sqtool", {"make", kind == SQUISH ? "squish" : "jam",
                                                           base, node + "/messages"});
    ASSERT_EQ(made.status, 0) << made.output;
  }
  // Kills messages by their numbers now, as the tosser does it.
  void kill(Kind kind, const std::vector<unsigned>& numbers, bool lock = false) {
    std::vector<std::string> args;
    if (kind == JAM_CRASHMAIL) {
      args = {"kill", base};
    } else {
      args = {"kill", kind == SQUISH ? "squish" : "jam", base};
      if (lock) args.push_back("--lock");
    }
    for (unsigned n : numbers) args.push_back(std::to_string(n));
    ToolRun killed = run_tool(kind == JAM_CRASHMAIL ? "jamtool" : "sqtool", args);
    ASSERT_EQ(killed.status, 0) << killed.output;
  }
  // The base as the libraries' checkers see it: sound, or their findings.
  void expect_sound(Kind kind) { EXPECT_EQ(library_findings(kind == SQUISH, base), ""); }
  // Every message that the libraries read, each field of it, without its
  // number: Squish numbers messages by their place, which a delete moves.
  // For JAM both libraries' readers, JAMLIB's with the stored header
  // whole; a header with the deleted bit is no message.
  std::vector<std::string> messages(Kind kind) {
    std::vector<std::string> found;
    auto lines = [&found](const std::string& prefix, const std::string& text) {
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("msg ", 0) == 0 || line.rfind("rec ", 0) == 0) {
          size_t number_end = line.find(' ', 4);
          if (line.find(" none") != std::string::npos) continue;
          size_t attr = line.find(" attr=0x");
          if (line[0] == 'r' && attr != std::string::npos && line[attr + 8] >= '8') continue;
          found.push_back(prefix + line.substr(number_end));
        } else if (line.find("error") != std::string::npos) {
          found.push_back(prefix + line);
        }
      }
    };
    ToolRun dump = run_tool("sqtool", {"dump", kind == SQUISH ? "squish" : "jam", base});
    EXPECT_EQ(dump.status, 0) << dump.output;
    lines("smapi", dump.output);
    if (kind != SQUISH) {
      ToolRun jam = run_tool("jamtool", {"dump", base});
      EXPECT_EQ(jam.status, 0) << jam.output;
      lines("jamlib", jam.output);
    }
    return found;
  }
  // What the libraries find of the messages but the taken ones, which are
  // the lines that name their subject.
  static std::vector<std::string> without(std::vector<std::string> lines,
                                          const std::vector<LibMessage>& taken) {
    for (const LibMessage& m : taken) {
      const std::string subject = hex(m.subject);
      const std::string text = hex(m.text);
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) {
                                   return line.find(subject) != std::string::npos &&
                                          line.find(text.substr(0, 60)) != std::string::npos;
                                 }),
                  lines.end());
    }
    return lines;
  }
  // After the run the libraries go on with the base: a new message is
  // written, read back and killed, and the base stays sound.
  void expect_libraries_go_on(Kind kind) {
    const std::vector<std::string> before = messages(kind);
    LibMessage later = personal("Written after the run");
    write(kind, {later});
    expect_sound(kind);
    std::vector<std::string> now = messages(kind);
    EXPECT_EQ(without(now, {later}), before);
    EXPECT_EQ(now.size(), before.size() + (kind == SQUISH ? 1 : 2));
    kill(kind, {last_number(kind)});
    expect_sound(kind);
    EXPECT_EQ(messages(kind), before);
  }
  // The number of the message written last: smapi numbers messages by
  // their place among those not deleted, JAMLIB by their index record.
  unsigned last_number(Kind kind) {
    ToolRun dump = kind == JAM_CRASHMAIL ? run_tool("jamtool", {"dump", base})
                                         : run_tool("sqtool", {"dump", kind == SQUISH ? "squish" : "jam", base});
    const std::string prefix = kind == JAM_CRASHMAIL ? "\nrec " : "\nmsg ";
    unsigned last = 0;
    for (size_t at = 0; (at = dump.output.find(prefix, at)) != std::string::npos; ++at)
      last = static_cast<unsigned>(std::stoul(dump.output.substr(at + 5)));
    return last;
  }
  std::string list(const std::string& name) { return read_file(node + "/" + name); }

  TempDir dir;
  std::string node, base;
};

const Kind KINDS[] = {SQUISH, JAM_HPT, JAM_CRASHMAIL};

// hpt kills its sent netmail with MsgKillMsg: a Squish base then has blank
// index records past num_msg, with or without MsgLock, which stay until new
// messages take their places. The replies are taken from such a base, and
// every message kept reads as before, field for field.
TEST_F(LibraryBase, RepliesAreTakenFromABaseWithKilledMessagesAndTheRestReadsAsBefore) {
  for (Kind kind : KINDS) {
    for (bool lock : {false, true}) {
      // smapi's JAM driver kills nothing under MsgLock.
      if (lock && kind != SQUISH) continue;
      SCOPED_TRACE(std::string(kind_name(kind)) + (lock ? ", killed under MsgLock" : ""));
      for (const char* name : {"fe.lst", "fe.lst.jnl", "ge.lst", "ge.lst.jnl"})
        std::remove((node + "/" + name).c_str());
      for (const char* ext : {".sqd", ".sqi", ".jhr", ".jdt", ".jdx", ".jlr"})
        std::remove((base + ext).c_str());
      write(kind, {personal("sent one"), personal("kept one"), fastecho_reply(),
                   personal("sent two"), personal("sent three"), gecho_reply(),
                   personal("kept two")});
      kill(kind, {1, 4, 5}, lock);
      expect_sound(kind);
      const std::vector<std::string> before = messages(kind);
      ASSERT_EQ(before.size(), kind == SQUISH ? 4u : 8u);
      config(kind);
      RunResult r = run({"--strict", "-v"});
      EXPECT_EQ(r.status, 0) << r.output;
      const std::string header = base + (kind == SQUISH ? ".sqd#" : ".jhr#");
      const std::string numbers[2] = {kind == SQUISH ? "2" : "3", kind == SQUISH ? "3" : "6"};
      EXPECT_EQ(r.output.substr(0, r.output.find("Converted")),
                "Harvested " + header + numbers[0] + " from 2:5020/52 -> fe.lst\nHarvested " +
                    header + numbers[1] + " from 2:5020/77 -> ge.lst\n");
      EXPECT_EQ(list("fe.lst"), crlf(FASTECHO_LIST));
      EXPECT_EQ(list("ge.lst"), crlf(GECHO_LIST));
      expect_sound(kind);
      EXPECT_EQ(messages(kind), without(before, {fastecho_reply(), gecho_reply()}));
      expect_libraries_go_on(kind);
      // The next run finds nothing to take and changes nothing.
      const std::vector<std::string> kept = messages(kind);
      r = run({"--strict", "-v"});
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output.find("Harvested"), std::string::npos) << r.output;
      EXPECT_EQ(messages(kind), kept);
    }
  }
}

// JAMLIB's base numbered from 500, a reply whose header grew and moved to
// the end of the .jhr (the old one deleted, the index record pointed to
// the new one) and one that JAMLIB deleted: the replies are taken by the
// numbers the base gives them, the rest reads as before.
TEST_F(LibraryBase, AJamBaseNumberedFrom500WithAHeaderMovedToItsEnd) {
  ToolRun created = run_tool("jamtool", {"create", base, "500"});
  ASSERT_EQ(created.status, 0) << created.output;
  write(JAM_CRASHMAIL, {personal("first"), fastecho_reply(), personal("deleted"), gecho_reply(),
                        personal("last")});
  ToolRun grown = run_tool("jamtool", {"grow", base, "501"});
  ASSERT_EQ(grown.status, 0) << grown.output;
  kill(JAM_CRASHMAIL, {502});
  expect_sound(JAM_CRASHMAIL);
  const std::vector<std::string> before = messages(JAM_CRASHMAIL);
  config(JAM_CRASHMAIL);
  RunResult r = run({"--strict", "-v"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find("Converted")),
            "Harvested " + base + ".jhr#501 from 2:5020/52 -> fe.lst\nHarvested " + base +
                ".jhr#503 from 2:5020/77 -> ge.lst\n");
  EXPECT_EQ(list("fe.lst"), crlf(FASTECHO_LIST));
  EXPECT_EQ(list("ge.lst"), crlf(GECHO_LIST));
  expect_sound(JAM_CRASHMAIL);
  EXPECT_EQ(messages(JAM_CRASHMAIL), without(before, {fastecho_reply(), gecho_reply()}));
  expect_libraries_go_on(JAM_CRASHMAIL);
}

// Replies side by side, and a reply that hpt split with a last part that
// holds only the footer: every one is taken in the one run, none is left
// for the next, nothing is said.
TEST_F(LibraryBase, RepliesNextToEachOtherAndEveryPartOfASplitReplyAreTakenInOneRun) {
  for (Kind kind : KINDS) {
    SCOPED_TRACE(kind_name(kind));
    for (const char* name : {"fe.lst", "fe.lst.jnl", "ge.lst", "ge.lst.jnl", "hpt.lst",
                             "hpt.lst.jnl", "quorvex.log"})
      std::remove((node + "/" + name).c_str());
    for (const char* ext : {".sqd", ".sqi", ".jhr", ".jdt", ".jdx", ".jlr"})
      std::remove((base + ext).c_str());
    std::vector<LibMessage> all = {personal("before")};
    std::vector<LibMessage> replies = {fastecho_reply(), gecho_reply()};
    for (const LibMessage& part : hpt_split_reply()) replies.push_back(part);
    all.insert(all.end(), replies.begin(), replies.end());
    all.push_back(personal("after"));
    write(kind, all);
    const std::vector<std::string> before = messages(kind);
    config(kind, "log=" + node + "/quorvex.log\n");
    RunResult preview = run({"-n"});
    EXPECT_EQ(preview.status, 0) << preview.output;
    EXPECT_EQ(preview.output.find("No areas"), std::string::npos) << preview.output;
    EXPECT_NE(preview.output.find("5 messages to harvest, 0 to leave"), std::string::npos)
        << preview.output;
    RunResult r = run({"--strict"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(list("fe.lst"), crlf(FASTECHO_LIST));
    EXPECT_EQ(list("ge.lst"), crlf(GECHO_LIST));
    EXPECT_EQ(list("hpt.lst"), crlf(HPT_LIST));
    for (const char* name : {"fe.lst", "ge.lst", "hpt.lst"})
      EXPECT_EQ(read_journal_text(node + "/" + name), "") << name;
    const std::string log = list("quorvex.log");
    EXPECT_EQ(log.find("changed in the base"), std::string::npos) << log;
    expect_sound(kind);
    EXPECT_EQ(messages(kind), without(before, replies));
    expect_libraries_go_on(kind);
  }
}

// MSGAPI numbers a new message and gives it its index record before it
// writes the frame, and lets go of the lock in between: the base is left
// for the next run then, said, and taken from once the message is written.
TEST_F(LibraryBase, ASquishBaseWithAMessageBeingWrittenIsLeftForTheNextRun) {
  write(SQUISH, {personal("first"), fastecho_reply()});
  write_file(node + "/messages", messages_text_of(SQUISH, {gecho_reply()}));
  config(SQUISH);
  ToolProcess writer("sqtool", {"make", "squish", base, node + "/messages", "--pause", "5"});
  ASSERT_EQ(writer.line(), "created");
  RunResult r = run({"--strict"});
  EXPECT_EQ(r.output, "Left " + base + " for the next run: message 3 of netmail.sqd is being "
                                       "written by another program\n");
  EXPECT_FALSE(file_exists(node + "/fe.lst"));
  EXPECT_EQ(writer.line(), "wrote 1");
  EXPECT_EQ(writer.finish(), 0);
  expect_sound(SQUISH);
  r = run({"--strict"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(list("fe.lst"), crlf(FASTECHO_LIST));
  EXPECT_EQ(list("ge.lst"), crlf(GECHO_LIST));
  expect_sound(SQUISH);
  expect_libraries_go_on(SQUISH);
}

// The libraries' own locks: MSGAPI's MsgLock (hpt's, for Squish and for
// JAM) and JAMLIB's JAM_LockMB (CrashMail's). A run waits for the base and
// leaves it for the next run, untouched; once it is let go, it is taken.
TEST_F(LibraryBase, ABaseThatALibraryHoldsIsWaitedForAndLeft) {
  for (Kind kind : KINDS) {
    SCOPED_TRACE(kind_name(kind));
    for (const char* name : {"fe.lst", "fe.lst.jnl"}) std::remove((node + "/" + name).c_str());
    for (const char* ext : {".sqd", ".sqi", ".jhr", ".jdt", ".jdx", ".jlr"})
      std::remove((base + ext).c_str());
    write(kind, {personal("first"), fastecho_reply()});
    const std::vector<std::string> before = messages(kind);
    config(kind);
    ToolProcess holder(kind == JAM_CRASHMAIL ? "jamtool" : "sqtool",
                       kind == JAM_CRASHMAIL
                           ? std::vector<std::string>{"hold", base, "600"}
                           : std::vector<std::string>{"hold", kind == SQUISH ? "squish" : "jam",
                                                      base, "600"});
    ASSERT_EQ(holder.line(), "locked");
    RunResult r = run({"--wait=1"});
    EXPECT_EQ(r.output, "Left " + base + " for the next run: netmail." +
                            (kind == SQUISH ? "sqd" : "jhr") + " is locked by another program\n");
    EXPECT_FALSE(file_exists(node + "/fe.lst"));
    holder.stop();
    EXPECT_EQ(messages(kind), before);
    r = run({"--strict"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(list("fe.lst"), crlf(FASTECHO_LIST));
    expect_sound(kind);
    EXPECT_EQ(messages(kind), without(before, {fastecho_reply()}));
  }
}

}  // namespace
