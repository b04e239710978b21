// msgbase_test.cc: the JAM and Squish layers against bases that the tests write and check themselves.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base_files.h"
#ifndef _WIN32
#include "library_tools.h"
#endif
#include "msgbase/jam.h"
#include "msgbase/squish.h"
#include "step_platform.h"
#include "test_util.h"

namespace {

// Reads the files of the directory into a map from name to bytes. Comparing two such maps catches
// a changed byte, and also a file that appeared or went away, which is how the tests below show
// that a refused scan or delete wrote nothing.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_dir(dir)) files[name] = read_file(dir + "/" + name);
  return files;
}

// Collects what one scan hands to its callback and checks the result against expect. The check is
// not fatal, so a caller gets the messages found so far even when the result is wrong, and the
// reason is printed with the failure.
std::vector<BaseMessage> scan_all(MessageBase& base, BaseResult expect = BaseResult::OK) {
  std::vector<BaseMessage> found;
  std::string reason;
  BaseResult got = base.scan(0, [&found](const BaseMessage& m) { found.push_back(m); }, reason);
  EXPECT_EQ(static_cast<int>(got), static_cast<int>(expect)) << reason;
  return found;
}

// Builds four messages of which the second is already deleted, so a reader yields three, numbered
// 1, 3 and 4. Index and number therefore differ: found[1] is message 3, the one with its own
// addresses, attributes and subfields.
std::vector<TestMessage> three_replies() {
  std::vector<TestMessage> messages(4);
  messages[0].subject = "first";
  messages[1].subject = "second";
  messages[1].deleted = true;
  messages[2].subject = "third";
  messages[2].orig = "2:5020/52.3";
  messages[2].dest = "1:123/45.6";
  messages[2].attributes = JamBase::MSG_PRIVATE | JamBase::MSG_LOCAL | JamBase::MSG_FILEATTACH;
  // These come back as kludges in this order. Types 4 and 7 gain the prefixes "MSGID: " and "PID:
  // ", while type 2000 holds a whole kludge line and is passed on as it stands.
  messages[2].subfields = {{4, "2:5020/52 1234abcd"}, {2000, "CHRS: CP866 2"}, {7, "robot 1.0"}};
  messages[3].subject = "fourth";
  messages[3].text = std::string(300000, 'x');  // beyond one block of the reader
  return messages;
}

// Checks the fields of message 3, whose addresses and attributes differ from the defaults, so a
// value taken from a neighbouring message would show.
TEST(JamBase, YieldsEveryMessageNotDeletedWithItsFields) {
  TempDir dir;
  write_jam(dir.path("netmail"), three_replies());
  CapturePlatform platform;
  JamBase base(platform);
  std::string reason;
  ASSERT_TRUE(base.open(dir.path("netmail"), false, reason)) << reason;
  std::vector<BaseMessage> found = scan_all(base);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].subject, "first");
  EXPECT_EQ(found[0].number, 1u);
  // The number counts the deleted message 2 as well, so the second message found is number 3, and
  // its name in the base ends in #3.
  EXPECT_EQ(found[1].number, 3u);
  const BaseMessage& m = found[1];
  EXPECT_EQ(m.from, "AreaFix");
  EXPECT_EQ(m.to, "John Doe");
  EXPECT_EQ(m.orig.zone, 2);
  EXPECT_EQ(m.orig.net, 5020);
  EXPECT_EQ(m.orig.node, 52);
  EXPECT_EQ(m.orig.point, 3);
  EXPECT_EQ(m.dest.zone, 1);
  EXPECT_EQ(m.dest.point, 6);
  // The base stores JAM's own attribute bits, and the reader translates them to the FTS ones that
  // the rest of the program uses.
  EXPECT_EQ(m.attributes, FTS_PRIVATE | FTS_LOCAL | FTS_FILE_ATTACHED);
  EXPECT_EQ(m.kludges, (std::vector<std::string>{"MSGID: 2:5020/52 1234abcd", "CHRS: CP866 2",
                                                 "PID: robot 1.0"}));
  EXPECT_EQ(base.message_name(m), "netmail.jhr#3");
  std::string body;
  // The long body is read first and the short one after it into the same string, which shows that
  // a read replaces the old contents and that bodies can be read out of order.
  ASSERT_TRUE(base.read_body(found[2], body, reason));
  EXPECT_EQ(body, std::string(300000, 'x'));
  ASSERT_TRUE(base.read_body(found[0], body, reason));
  EXPECT_EQ(body, "Area list\rFIDO.SYSOP Sysops\r");
  EXPECT_TRUE(platform.output.empty());
}

// Compares the base byte for byte around one delete, besides asking an independent reader for its
// counts. Three messages are live at first, so taking out message 3 has to leave ActiveMsgs at 2.
TEST(JamBase, DeleteSetsTheBitAndTheCountsAndNothingElse) {
  TempDir dir;
  write_jam(dir.path("netmail"), three_replies(), 0xFFFFFFFF);
  auto before = snapshot(dir.dir);
  CapturePlatform platform;
  JamBase base(platform);
  std::string reason;
  ASSERT_TRUE(base.open(dir.path("netmail"), true, reason)) << reason;
  std::vector<BaseMessage> found = scan_all(base);
  ASSERT_EQ(found.size(), 3u);
  std::string body;
  ASSERT_TRUE(base.read_body(found[1], body, reason));
  ASSERT_EQ(base.remove(found[1], body, 0, reason), BaseResult::OK) << reason;
  // The base is closed before its files are read back, so that the checks see what a later program
  // would find.
  base.close();

  JamFindings f = read_jam(dir.path("netmail"));
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(f.mod_counter, 0u);  // raised from 0xffffffff, wrapping
  EXPECT_EQ(f.active_msgs, 2u);
  EXPECT_EQ(f.live, (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(f.deleted, (std::vector<uint32_t>{2, 3}));
  auto after = snapshot(dir.dir);
  EXPECT_EQ(after["netmail.jdt"], before["netmail.jdt"]);
  EXPECT_EQ(after["netmail.jdx"], before["netmail.jdx"]);
  EXPECT_EQ(after["netmail.jlr"], before["netmail.jlr"]);
  // Of .jhr only ModCounter, ActiveMsgs and the one attribute's top byte.
  const std::string& old_jhr = before["netmail.jhr"];
  const std::string& new_jhr = after["netmail.jhr"];
  ASSERT_EQ(old_jhr.size(), new_jhr.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < old_jhr.size(); ++i)
    if (old_jhr[i] != new_jhr[i]) differ.push_back(i);
  // The attribute is a little-endian 32-bit field 52 bytes into the message header, and the
  // deleted flag is its highest bit, so the delete may touch the last of the four bytes, at 52 +
  // 3.
  const size_t attribute_top = static_cast<size_t>(found[1].header_offset) + 52 + 3;
  // This loop says where a change is allowed, not that one happened; that the fields got their new
  // values is checked through read_jam above. Bytes 8 to 11 are ModCounter and 12 to 15
  // ActiveMsgs.
  for (size_t i : differ)
    EXPECT_TRUE((i >= 8 && i < 16) || i == attribute_top) << "byte " << i << " changed";
}

// A delete relies on what an earlier scan and read saw, so it has to compare again before writing.
// Both ways to differ are tried: a header that another program changed, and a text that is not the
// one handed in.
TEST(JamBase, LeavesAMessageThatChangedSinceItWasRead) {
  TempDir dir;
  write_jam(dir.path("netmail"), three_replies());
  CapturePlatform platform;
  JamBase base(platform);
  std::string reason, body;
  ASSERT_TRUE(base.open(dir.path("netmail"), true, reason));
  std::vector<BaseMessage> found = scan_all(base);
  ASSERT_TRUE(base.read_body(found[0], body, reason));
  // Another program deletes it in the meantime, and raises ModCounter.
  JamBase other(platform);
  ASSERT_TRUE(other.open(dir.path("netmail"), true, reason));
  std::vector<BaseMessage> again = scan_all(other);
  ASSERT_EQ(other.remove(again[0], body, 0, reason), BaseResult::OK);
  other.close();
  // Taken after the other program's delete, so the comparison below covers only what the two
  // refused deletes might write.
  auto before = snapshot(dir.dir);
  EXPECT_EQ(base.remove(found[0], body, 0, reason), BaseResult::CHANGED);
  EXPECT_NE(reason.find("changed in the base"), std::string::npos) << reason;
  // A text that is not the one harvested is not deleted either.
  EXPECT_EQ(base.remove(found[1], body + "x", 0, reason), BaseResult::CHANGED);
  EXPECT_EQ(snapshot(dir.dir), before);
  // The message that stayed as it was is deleted, with the true count.
  ASSERT_TRUE(base.read_body(found[1], body, reason));
  // The refusals do not spoil the open base for a message that is still unchanged. Message 2 was
  // deleted from the start, message 1 by the other program and message 3 here, which leaves 4
  // alone.
  EXPECT_EQ(base.remove(found[1], body, 0, reason), BaseResult::OK) << reason;
  base.close();
  JamFindings f = read_jam(dir.path("netmail"));
  EXPECT_EQ(f.problem, "");
  EXPECT_EQ(f.live, (std::vector<uint32_t>{4}));
}

// One way to spoil a base. The field harm is a plain function pointer, so the lambdas in the
// tables cannot capture anything and work from the directory they are given, where the base is
// always named netmail.
struct Damage {
  const char* name;
  void (*harm)(const std::string& dir);
  const char* reason;  // a part of the line
};

// Overwrites bytes in place. The file keeps its length as long as offset plus the size of bytes
// stays within it; an offset past the end makes replace throw.
void patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string s = read_file(path);
  s.replace(offset, bytes.size(), bytes);
  write_file(path, s);
}
// Spells a number as four bytes, lowest first, as both base formats store it: 5000 is 0x1388 and
// becomes 88 13 00 00.
std::string le32s(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// The header of message 3, which is not deleted.
uint32_t live_header(const std::string& dir) {
  // Index records are 8 bytes, a CRC and then the header's offset, so the third record starts at
  // byte 16 and its offset at 20. Two of the four offset bytes are enough while the header lies
  // below 65536, which holds for these small bases.
  std::string jdx = read_file(dir + "/netmail.jdx");
  return static_cast<unsigned char>(jdx[20]) | (static_cast<unsigned char>(jdx[21]) << 8);
}

// Each entry spoils one thing, so that the reason can be tied to it. The two entries that patch
// byte 12 of the index change the header offset in the second record, which starts at byte 8.
const Damage JAM_DAMAGE[] = {
    {"header file cut inside a header",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.jhr");
       // A message header has 76 fixed bytes; keeping 40 of them ends the file in the middle of
       // message 3's header.
       write_file(d + "/netmail.jhr", s.substr(0, live_header(d) + 40));
     },
     "ends inside the header at offset"},
    {"header file shorter than the base header",
     [](const std::string& d) { write_file(d + "/netmail.jhr", std::string("JAM\0", 4)); },
     "shorter than the 1024 bytes"},
    {"wrong base signature", [](const std::string& d) { patch(d + "/netmail.jhr", 0, "JAN"); },
     "netmail.jhr has no JAM signature"},
    {"wrong header signature",
     [](const std::string& d) { patch(d + "/netmail.jhr", live_header(d), "MAJ"); },
     "has no JAM signature"},
    {"text past the text file",
     [](const std::string& d) {
       // Offset 64 of the message header is the length of the text; ten million bytes reach far
       // past the small text file.
       patch(d + "/netmail.jhr", live_header(d) + 64, le32s(10000000));
     },
     "lies past the end of netmail.jdt"},
    {"subfield past its header",
     [](const std::string& d) {
       // The first subfield follows the 76 fixed bytes, and its length stands 4 bytes in, behind
       // two 16-bit ids. A length of 5000 no longer fits what the header says its subfields take
       // up.
       patch(d + "/netmail.jhr", live_header(d) + 76 + 4, le32s(5000));
     },
     "runs past the end of its header"},
    {"index past the header file",
     [](const std::string& d) { patch(d + "/netmail.jdx", 12, le32s(900000)); }, "points past"},
    {"index into a header",
     [](const std::string& d) { patch(d + "/netmail.jdx", 12, le32s(live_header(d) + 4)); },
     "middle of a header"},
    {"index cut inside a record",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.jdx");
       // Four records make 32 bytes; 29 are left, which is three whole records and 5 bytes of the
       // fourth.
       write_file(d + "/netmail.jdx", s.substr(0, s.size() - 3));
     },
     "ends inside a record"},
    {"text file missing", [](const std::string& d) { std::remove((d + "/netmail.jdt").c_str()); },
     "netmail.jdt is missing"},
};

// Builds four messages, none of them deleted, so here index and number go together: found[1] is
// message 2. It carries the addresses, attributes and kludges that differ from the defaults.
std::vector<TestMessage> squish_replies() {
  std::vector<TestMessage> messages(4);
  const char* subjects[] = {"first", "second", "third", "fourth"};
  for (size_t i = 0; i < messages.size(); ++i) messages[i].subject = subjects[i];
  messages[1].orig = "2:5020/52.3";
  messages[1].dest = "2:5020/1042.1";
  // The reader hands on the three low bits and drops 0x20000, which the test of the fields relies
  // on.
  messages[1].attributes = 0x0001 | 0x0100 | 0x0010 | 0x20000;
  // Each kludge is led by the byte 0x01. A hex escape swallows all hex digits behind it, so a
  // kludge that starts with a letter from A to F would need the literal split after the escape.
  messages[1].control = "\x01MSGID: 2:5020/52.3 1234abcd\x01PID: robot 1.0";
  // The zero byte that ends the control text is pushed on its own, because assigning from a
  // literal stops before the literal's zero.
  messages[1].control.push_back('\0');
  messages[3].text = std::string(300000, 'y');
  return messages;
}

// A base of each kind with the same four replies (Squish with free_frames
// free frames in front), and its reader.
// Kind 0 is JAM, 1 Squish, 2 Squish with the blank index records that
// MSGAPI's kills leave.
void write_base(int kind, const std::string& path, int free_frames = 0) {
  // The last argument is the number of blank index records: 2 for kind 2, none for kind 1. JAM has
  // no use for free_frames and ignores it. A test that takes found[1] gets message 2 of a Squish
  // base but message 3 of a JAM one.
  if (kind) {
    write_squish(path, squish_replies(), free_frames, kind == 2 ? 2 : 0);
  } else {
    write_jam(path, three_replies());
  }
}
std::unique_ptr<MessageBase> open_base(int kind, Platform& platform) {
  // Makes the reader without opening anything; the caller still calls open. The tests declare the
  // platform before the base, so that it is destroyed after the base that uses it.
  if (kind) return std::make_unique<SquishBase>(platform);
  return std::make_unique<JamBase>(platform);
}

// The two free frames in front push the messages away from the start of the data file, so the
// reader has to follow the chain and cannot count on the first frame being a message.
TEST(SquishBase, YieldsEveryMessageWithItsFields) {
  TempDir dir;
  write_squish(dir.path("netmail"), squish_replies(), 2);
  // Makes sure the written base is sound by the tests' own reader first, so that a failure further
  // down points at the layer under test.
  ASSERT_EQ(read_squish(dir.path("netmail")).problem, "");
  CapturePlatform platform;
  SquishBase base(platform);
  std::string reason;
  ASSERT_TRUE(base.open(dir.path("netmail"), false, reason)) << reason;
  std::vector<BaseMessage> found = scan_all(base);
  ASSERT_EQ(found.size(), 4u);
  const BaseMessage& m = found[1];
  EXPECT_EQ(m.number, 2u);
  EXPECT_EQ(m.subject, "second");
  EXPECT_EQ(m.from, "AreaFix");
  EXPECT_EQ(m.orig.point, 3);
  EXPECT_EQ(m.dest.zone, 2);
  EXPECT_EQ(m.dest.node, 1042);
  EXPECT_EQ(m.dest.point, 1);
  EXPECT_EQ(m.attributes, 0x0001 | 0x0100 | 0x0010);
  EXPECT_EQ(m.kludges,
            (std::vector<std::string>{"MSGID: 2:5020/52.3 1234abcd", "PID: robot 1.0"}));
  EXPECT_EQ(base.message_name(m), "netmail.sqd#2");
  std::string body;
  ASSERT_TRUE(base.read_body(found[3], body, reason));
  EXPECT_EQ(body, std::string(300000, 'y'));
  ASSERT_TRUE(base.read_body(m, body, reason));
  EXPECT_EQ(body, "Area list\rFIDO.SYSOP Sysops\r");
}

// Deletes the messages of these subjects one after another.
void squish_delete(const std::string& base_path, const std::vector<std::string>& subjects) {
  // Scans anew before each delete, so every delete works from the current numbers and links. A
  // failed ASSERT returns from this helper alone; the calling test goes on and fails again on the
  // state of the base.
  CapturePlatform platform;
  SquishBase base(platform);
  std::string reason, body;
  ASSERT_TRUE(base.open(base_path, true, reason)) << reason;
  for (const std::string& subject : subjects) {
    std::vector<BaseMessage> found = scan_all(base);
    auto it = std::find_if(found.begin(), found.end(),
                           [&subject](const BaseMessage& m) { return m.subject == subject; });
    ASSERT_NE(it, found.end()) << subject;
    ASSERT_TRUE(base.read_body(*it, body, reason));
    ASSERT_EQ(base.remove(*it, body, 0, reason), BaseResult::OK) << reason;
  }
}

// Runs each case without and with blank records at the end of the index, then checks the message
// chain, the free chain, the index bytes, the count and the high-water mark against each other.
TEST(SquishBase, DeleteMovesTheFrameToTheFreeChainAndUpdatesTheIndex) {
  struct Case {
    int free_frames;
    std::vector<std::string> deleted;
    std::vector<std::string> left;
    // With the mark at 2, deleting "third" and then "first" gives 1: message 3 lies above the mark
    // and leaves it alone, message 1 lies below it and takes one off. With the mark at 4, deleting
    // all four counts it down to 0.
    uint32_t high_water = 4;  // as written; and after the deletes
    uint32_t high_water_after = 4;
  };
  // The high-water mark counts down for a message at or below it, which
  // the numbers behind it move over.
  const Case cases[] = {
      {0, {"second"}, {"first", "third", "fourth"}, 4, 3},
      {2, {"first"}, {"second", "third", "fourth"}, 4, 3},
      {1, {"fourth"}, {"first", "second", "third"}, 4, 3},
      {0, {"third", "first", "fourth", "second"}, {}, 4, 0},
      {0, {"fourth"}, {"first", "second", "third"}, 2, 2},
      {0, {"second"}, {"first", "third", "fourth"}, 2, 1},
      {0, {"third", "first"}, {"second", "fourth"}, 2, 1},
      {0, {"first"}, {"second", "third", "fourth"}, 0, 0},
  };
  for (const Case& c : cases) {
    for (int blanks : {0, 2}) {
    SCOPED_TRACE(c.deleted.front() + " of " + std::to_string(c.deleted.size()) +
                 ", high water " + std::to_string(c.high_water) + ", " +
                 std::to_string(blanks) + " blank records");
    TempDir dir;
    write_squish(dir.path("netmail"), squish_replies(), c.free_frames, blanks);
    // The mark is a little-endian 32-bit field at byte 16 of the base header. The written base
    // already has 4 there, so that value needs no patch, and the read below confirms the mark in
    // both cases.
    if (c.high_water != 4) {
      std::string mark;
      for (int i = 0; i < 4; ++i) mark += static_cast<char>(c.high_water >> (8 * i) & 0xff);
      patch(dir.path("netmail.sqd"), 16, mark);
    }
    SquishFindings before = read_squish(dir.path("netmail"));
    ASSERT_EQ(before.high_water, c.high_water);
    const std::string index_before = read_file(dir.path("netmail.sqi"));
    squish_delete(dir.path("netmail"), c.deleted);
    SquishFindings after = read_squish(dir.path("netmail"));
    EXPECT_EQ(after.problem, "");
#ifndef _WIN32
    EXPECT_EQ(library_findings(true, dir.path("netmail")), "");
#endif
    // As MSGAPI's kill leaves it: the records behind moved down, a blank
    // one for each message taken out, the index as long as before.
    std::string index_after = index_before.substr(0, 0);
    // Record i of the index belongs to frame i of the chain, 12 bytes each, so the records whose
    // frames are still on the chain are kept in their old order. With "second" deleted, records 0,
    // 2 and 3 remain, 36 bytes.
    for (size_t i = 0; i < before.forward.size(); ++i)
      if (std::find(after.forward.begin(), after.forward.end(), before.forward[i]) !=
          after.forward.end())
        index_after += index_before.substr(i * 12, 12);
    // A blank record is frame offset 0 followed by eight 0xff bytes. The blanks the index already
    // had were not copied by the loop above, so they are added back here too: 72 bytes with two
    // blanks before, 36 kept, three blanks appended.
    while (index_after.size() < index_before.size())
      index_after += std::string(4, '\0') + std::string(8, '\xff');
    EXPECT_EQ(read_file(dir.path("netmail.sqi")), index_after);
    EXPECT_EQ(after.subjects, c.left);
    EXPECT_EQ(after.num_msg, c.left.size());
    EXPECT_EQ(after.high_water, c.high_water_after);
    // The free chain is the old one with the deleted frames at its end.
    EXPECT_EQ(after.free_chain.size(), before.free_chain.size() + c.deleted.size());
    // The old free frames have to come first and in the same order; the size check before this
    // accounts for the deleted ones behind them.
    EXPECT_TRUE(std::equal(before.free_chain.begin(), before.free_chain.end(),
                           after.free_chain.begin()));
    }
  }
}

// Replies side by side, deleted one after another on what one scan read: a
// delete rewrites its neighbours' links and moves the records behind it,
// which is no change of theirs.
TEST(SquishBase, DeletesAfterOneScanTakeNeighboursToo) {
  // Covers neighbours taken forwards and backwards, and the whole chain down to nothing, where the
  // first and the last link of the base change as well.
  const std::vector<std::vector<std::string>> orders = {
      {"second", "third"}, {"third", "second"}, {"first", "second", "third", "fourth"},
      {"fourth", "third", "first"}};
  for (const std::vector<std::string>& order : orders) {
    SCOPED_TRACE(order.front() + " of " + std::to_string(order.size()));
    TempDir dir;
    write_squish(dir.path("netmail"), squish_replies(), 1, 1);
    CapturePlatform platform;
    SquishBase base(platform);
    std::string reason, body;
    ASSERT_TRUE(base.open(dir.path("netmail"), true, reason)) << reason;
    // The one scan of the loop. The deletes below use these messages even after earlier deletes
    // have changed links and record positions, which a fresh scan each time would hide.
    std::vector<BaseMessage> found = scan_all(base);
    std::vector<std::string> left = {"first", "second", "third", "fourth"};
    for (const std::string& subject : order) {
      auto it = std::find_if(found.begin(), found.end(),
                             [&subject](const BaseMessage& m) { return m.subject == subject; });
      ASSERT_NE(it, found.end());
      // The body is read again for each message because the delete compares the text it is given
      // with the one in the base.
      ASSERT_TRUE(base.read_body(*it, body, reason));
      EXPECT_EQ(base.remove(*it, body, 0, reason), BaseResult::OK) << subject << ": " << reason;
      // Erasing keeps the order of the rest, so left can be compared directly with the subjects in
      // chain order.
      left.erase(std::find(left.begin(), left.end(), subject));
    }
    SquishFindings after = read_squish(dir.path("netmail"));
    EXPECT_EQ(after.problem, "");
    EXPECT_EQ(after.subjects, left);
#ifndef _WIN32
    EXPECT_EQ(library_findings(true, dir.path("netmail")), "");
#endif
  }
}

// MSGAPI lets go of the lock between numbering a message and writing it:
// a new one has its record (frame offset 0, its UMSGID, no hash) and is
// counted, its frame not yet on the chain; one written anew in its frame
// has frame type 2 and its record's offset 0. The base is left as it is,
// the delete cut short of an earlier run included.
TEST(SquishBase, ABaseThatMsgapiIsWritingIsLeftAsItIs) {
  // Unlike the damage tables, the reason here is the whole line and is compared for equality,
  // since the number of the message in it matters.
  struct Case {
    const char* name;
    void (*harm)(const std::string& base);
    BaseResult result;
    const char* reason;
  };
  const Case cases[] = {
      {"a new message",
       [](const std::string& b) {
         write_file(b + ".sqi", read_file(b + ".sqi") + le32s(0) + le32s(22) + le32s(0xFFFFFFFF));
         // Bytes 4 to 11 of the base header are two 32-bit numbers, the count of messages and the
         // highest one; both go from 4 to 5 to match the added record.
         patch(b + ".sqd", 4, le32s(5) + le32s(5));
       },
       BaseResult::BUSY, "message 5 of netmail.sqd is being written by another program"},
      {"a message written anew",
       [](const std::string& b) {
         const std::string sqd = read_file(b + ".sqd");
         // Without free frames the first message's frame starts right behind the 256-byte base
         // header, and its link to the next frame is 4 bytes in. Two bytes of that link are enough
         // for an offset below 65536.
         const uint32_t second = static_cast<unsigned char>(sqd[256 + 4]) |
                                 (static_cast<unsigned char>(sqd[256 + 5]) << 8);
         // The frame type is a 16-bit field 24 bytes into the frame. The length is given because
         // the second byte is zero and would otherwise end the string. The second index record
         // starts at byte 12 with its frame offset, cleared next.
         patch(b + ".sqd", second + 24, std::string("\x02\x00", 2));
         patch(b + ".sqi", 12, le32s(0));
       },
       BaseResult::BUSY, "message 2 of netmail.sqd is being written by another program"},
      {"a new message behind a delete cut short",
       [](const std::string& b) {
         // The last message's record gone, its frame still on the chain.
         const std::string sqi = read_file(b + ".sqi");
         // Keeps three records of 12 bytes and puts the new message's record where the fourth was.
         // The count in the base header stays at 4, so the numbers agree and only the comparison
         // with the chain shows the mismatch.
         write_file(b + ".sqi", sqi.substr(0, 36) + le32s(0) + le32s(22) + le32s(0xFFFFFFFF));
       },
       BaseResult::FAILED, "the index netmail.sqi does not match the message chain at message 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_squish(dir.path("netmail"), squish_replies());
    c.harm(dir.path("netmail"));
    auto before = snapshot(dir.dir);
    CapturePlatform platform;
    SquishBase base(platform);
    // Says yes for any message, so the scan is not held back from a repair by an undelivered
    // reply; that the files stay the same must come from noticing the other writer.
    base.set_handed_over([](const BaseMessage&) { return true; });
    std::string reason;
    ASSERT_TRUE(base.open(dir.path("netmail"), true, reason)) << reason;
    EXPECT_EQ(base.scan(0, [](const BaseMessage&) {}, reason), c.result);
    EXPECT_EQ(reason, c.reason);
    base.close();
    // Compared inside EXPECT_TRUE, so a failure does not print the whole binary files.
    EXPECT_TRUE(snapshot(dir.dir) == before);
  }
}

// MSGAPI numbers a new message after the scan and lets go of the lock to
// write it: the delete does not move the records under its writer, and the
// reply waits for the next run.
TEST(SquishBase, ADeleteWaitsForAMessageThatMsgapiIsWriting) {
  TempDir dir;
  const std::string base_path = dir.path("netmail");
  // One blank record makes the index five records long. The fifth starts at byte 48, so the patch
  // below replaces it in place and the length of the index gives no hint.
  write_squish(base_path, squish_replies(), 1, 1);
  CapturePlatform platform;
  SquishBase base(platform);
  std::string reason, body;
  ASSERT_TRUE(base.open(base_path, true, reason)) << reason;
  std::vector<BaseMessage> found = scan_all(base);
  ASSERT_EQ(found.size(), 4u);
  ASSERT_TRUE(base.read_body(found[1], body, reason));
  // The new message's record takes the blank one's place; the base counts it.
  patch(base_path + ".sqi", 48, le32s(0) + le32s(22) + le32s(0xFFFFFFFF));
  patch(base_path + ".sqd", 4, le32s(5) + le32s(5));
  // Taken with the half-written message in place, since that is the state the refused delete has
  // to preserve.
  auto before = snapshot(dir.dir);
  EXPECT_EQ(base.remove(found[1], body, 0, reason), BaseResult::BUSY);
  EXPECT_EQ(reason, "message 5 of netmail.sqd is being written by another program");
  EXPECT_TRUE(snapshot(dir.dir) == before);
}

// A medium that fails every write: the first delete fails, and the base
// gets no other delete in that run, not even once the medium is well again;
// the next run's scan finds what the failed one left.
struct FailingWrites : CapturePlatform {
  bool failing = false;
  // While failing, half of the bytes still reach the file before the failure is reported, so a
  // 12-byte write leaves 6 bytes behind. The caller has to cope with a torn write, not just a
  // missing one.
  bool write(int fd, const char* data, size_t size) override {
    if (!failing) return CapturePlatform::write(fd, data, size);
    CapturePlatform::write(fd, data, size / 2);
    return false;
  }
  bool sync(int fd) override { return !failing && CapturePlatform::sync(fd); }
};

TEST(SquishBase, AfterAFailedDeleteTheRunDeletesNoMoreInTheBase) {
  TempDir dir;
  write_squish(dir.path("netmail"), squish_replies(), 1, 1);
  FailingWrites platform;
  SquishBase base(platform);
  std::string reason, body;
  ASSERT_TRUE(base.open(dir.path("netmail"), true, reason)) << reason;
  std::vector<BaseMessage> found = scan_all(base);
  ASSERT_EQ(found.size(), 4u);
  ASSERT_TRUE(base.read_body(found[1], body, reason));
  platform.failing = true;
  EXPECT_EQ(base.remove(found[1], body, 0, reason), BaseResult::FAILED);
  // The index is the first file a delete writes, so it is the one named. Searching backwards from
  // position 0 for a match at 0 tests for a prefix; the system's own error text follows it.
  EXPECT_EQ(reason.rfind("netmail.sqi cannot be written: ", 0), 0u) << reason;
  // With the medium working again, the second refusal can come only from what the base object
  // remembers. The snapshot then holds the state the first failure left.
  platform.failing = false;
  auto before = snapshot(dir.dir);
  ASSERT_TRUE(base.read_body(found[2], body, reason));
  EXPECT_EQ(base.remove(found[2], body, 0, reason), BaseResult::FAILED);
  EXPECT_EQ(reason, "a delete in netmail.sqd failed earlier in this run");
  EXPECT_TRUE(snapshot(dir.dir) == before) << "the second delete wrote";
  base.close();
  // A new object stands for the next run: it does not remember the failed delete, so its scan has
  // to find the trouble in the files themselves, and it too must leave them unchanged.
  SquishBase next(platform);
  ASSERT_TRUE(next.open(dir.path("netmail"), true, reason)) << reason;
  std::string said;
  EXPECT_EQ(next.scan(0, [](const BaseMessage&) {}, said), BaseResult::FAILED);
  EXPECT_TRUE(snapshot(dir.dir) == before) << said;
}

// These run on a base with two free frames in front, four messages and no blank records. So the
// frame at byte 256 is a free one, and the first message is found through the link at byte 104 of
// the base header.
const Damage SQUISH_DAMAGE[] = {
    {"wrong base header", [](const std::string& d) { patch(d + "/netmail.sqd", 0, "\x01\x02"); },
     "has no Squish base header"},
    {"loop in the message chain",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqd");
       std::string first = s.substr(104, 4);
       uint32_t f = static_cast<unsigned char>(first[0]) | (static_cast<unsigned char>(first[1]) << 8);
       uint32_t second = static_cast<unsigned char>(s[f + 4]) |
                         (static_cast<unsigned char>(s[f + 5]) << 8);
       // Points the second frame's next link back at the first, so following the chain would never
       // reach its end.
       patch(d + "/netmail.sqd", second + 4, first);
     },
     "runs in a loop"},
    {"data file cut short",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqd");
       write_file(d + "/netmail.sqd", s.substr(0, 600));
     },
     "shorter than its base header says"},
    {"wrong frame id",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqd");
       uint32_t f = static_cast<unsigned char>(s[104]) | (static_cast<unsigned char>(s[105]) << 8);
       patch(d + "/netmail.sqd", f, "XXXX");
     },
     "has no Squish frame id"},
    {"index short of a record",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqi");
       // Drops one 12-byte record, which leaves three for the four messages.
       write_file(d + "/netmail.sqi", s.substr(0, s.size() - 12));
     },
     "records for the 4 messages"},
    {"a record past the messages that is not blank",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqi");
       // Repeats the first record as a fifth. A record behind the last message may be blank, but
       // this copy names a real frame.
       write_file(d + "/netmail.sqi", s + s.substr(0, 12));
     },
     "record 5 of netmail.sqi lies past the 4 messages of netmail.sqd and is not blank"},
    {"an index far beyond the frames of the data file",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqi");
       // A frame takes at least its 28-byte header, so this is the largest number of frames the
       // file could hold behind the base header. The index gets 65 zeroed records more than that,
       // on top of its own.
       const size_t frames = (read_file(d + "/netmail.sqd").size() - 256) / 28;
       write_file(d + "/netmail.sqi", s + std::string((frames + 65) * 12, '\0'));
     },
     "records, far more than the frames netmail.sqd has room for"},
    {"loop in the free chain",
     [](const std::string& d) {
       std::string s = read_file(d + "/netmail.sqd");
       // Byte 112 of the base header holds the first free frame's offset. Written as the next link
       // of the free frame at 256, it closes the free chain into a loop.
       patch(d + "/netmail.sqd", 256 + 4, s.substr(112, 4));
     },
     "free chain"},
};

// Each damage of the table done to a fresh base of the kind: the scan fails
// with its reason and the files stay as they were.
template <size_t N>
void expect_damage_told(int kind, const Damage (&table)[N]) {
  for (const Damage& damage : table) {
    SCOPED_TRACE(damage.name);
    TempDir dir;
    write_base(kind, dir.path("netmail"), 2);
    damage.harm(dir.dir);
    auto before = snapshot(dir.dir);
    CapturePlatform platform;
    std::unique_ptr<MessageBase> base = open_base(kind, platform);
    std::string reason;
    // Some damage is noticed by open and some only by scan. When open refuses, its reason is the
    // one checked and no scan is tried; close is called either way.
    if (base->open(dir.path("netmail"), true, reason)) {
      EXPECT_EQ(base->scan(0, [](const BaseMessage&) {}, reason), BaseResult::FAILED);
    }
    base->close();
    EXPECT_NE(reason.find(damage.reason), std::string::npos) << reason;
    EXPECT_EQ(snapshot(dir.dir), before);
  }
}

TEST(JamBase, DamagedBasesGetTheirReasonAndStayAsTheyAre) { expect_damage_told(0, JAM_DAMAGE); }

TEST(SquishBase, DamagedBasesGetTheirReasonAndStayAsTheyAre) {
  expect_damage_told(1, SQUISH_DAMAGE);
}

// Each layer names the file it misses. Further down, the same jam object is opened again after a
// refusal, so a failed open must leave it usable.
TEST(MessageBases, ABaseOfTheOtherKindOrNoneIsSaidSo) {
  TempDir dir;
  write_jam(dir.path("jam"), three_replies());
  write_squish(dir.path("squish"), squish_replies());
  CapturePlatform platform;
  std::string reason;
  SquishBase squish(platform);
  EXPECT_FALSE(squish.open(dir.path("jam"), true, reason));
  EXPECT_EQ(reason, "no Squish base there (jam.sqd is missing)");
  JamBase jam(platform);
  EXPECT_FALSE(jam.open(dir.path("squish"), true, reason));
  EXPECT_EQ(reason, "no JAM base there (squish.jhr is missing)");
  // The 2000 bytes are more than the 1024 of a JAM base header and the two other files exist, so
  // nothing but the signature is left to complain about.
  write_file(dir.path("other.jhr"), std::string(2000, 'a'));
  write_file(dir.path("other.jdt"), "");
  write_file(dir.path("other.jdx"), "");
  EXPECT_FALSE(jam.open(dir.path("other"), true, reason));
  EXPECT_EQ(reason, "other.jhr has no JAM signature");
}

// Every step of a delete made to fail in turn: the base stays one that its
// readers accept, with the message either still there or deleted, and a
// later delete finishes the job.
TEST(MessageBases, AFailureAtAnyStepOfADeleteLeavesASoundBase) {
  // Goes through the JAM base and both Squish forms.
  for (int kind = 0; kind < 3; ++kind) {
    bool finished = false;
    // Each step starts from a fresh base and fails one operation later than the one before. Once
    // fail_at lies beyond the last operation, the delete succeeds and the loop ends. The limit of
    // 100 stops a delete that never succeeds, which the check after the loop then reports.
    for (int step = 1; !finished && step < 100; ++step) {
      SCOPED_TRACE((kind == 2 ? "Squish with blank records, step " : kind ? "Squish step " : "JAM step ") + std::to_string(step));
      TempDir dir;
      const std::string path = dir.path("netmail");
      write_base(kind, path, 1);
      StepPlatform platform;
      std::unique_ptr<MessageBase> base = open_base(kind, platform);
      std::string reason, body;
      ASSERT_TRUE(base->open(path, true, reason));
      std::vector<BaseMessage> found = scan_all(*base);
      ASSERT_TRUE(base->read_body(found[1], body, reason));
      // Armed for the delete alone, so step 1 is its first operation and not one of the open, scan
      // or read before it.
      platform.armed = true;
      platform.fail_at = step;
      BaseResult got = base->remove(found[1], body, 0, reason);
      platform.armed = false;
      base->close();
      finished = got == BaseResult::OK;
      if (!finished) {
        EXPECT_EQ(got, BaseResult::FAILED);
      }
      if (kind) {
        // A write that broke off inside the index leaves it for the
        // tosser's fixer; the layer then says so and touches nothing.
        SquishFindings f = read_squish(path, false);
        if (f.problem.empty()) {
          // The delete was aimed at "second", so "first" has to head the chain whether or not the
          // delete took effect.
          EXPECT_EQ(f.subjects.front(), "first");
        } else {
          // A base that does not read cleanly is accepted only if the failed operation was a
          // write, and then a new scan has to refuse it.
          EXPECT_EQ(platform.failed_write, true) << f.problem;
          SquishBase again(platform);
          ASSERT_TRUE(again.open(path, true, reason));
          scan_all(again, BaseResult::FAILED);
        }
        if (finished) {
          EXPECT_EQ(read_squish(path).problem, "");
#ifndef _WIN32
          EXPECT_EQ(library_findings(true, path), "");
#endif
        }
      } else {
        JamFindings f = read_jam(path);
        // Between its two writes the count is one too high.
        const bool counted_high =
            f.problem.rfind("ActiveMsgs 3 for 2", 0) == 0 && !finished;
        // That one state is excused here, and the delete that follows has to put the count right,
        // which the last read of the base checks.
        if (!counted_high) {
          EXPECT_EQ(f.problem, "");
        }
        // A later run deletes what is left, with the true count.
        JamBase again(platform);
        ASSERT_TRUE(again.open(path, true, reason));
        std::vector<BaseMessage> left = scan_all(again);
        // Three messages left means the delete did not take effect, so message 3 is deleted now.
        // Otherwise it is already gone, and message 1 is deleted instead to see that the next
        // delete still writes a correct count.
        if (left.size() == 3) {
          ASSERT_TRUE(again.read_body(left[1], body, reason));
          EXPECT_EQ(again.remove(left[1], body, 0, reason), BaseResult::OK);
        } else if (!left.empty()) {
          ASSERT_TRUE(again.read_body(left[0], body, reason));
          EXPECT_EQ(again.remove(left[0], body, 0, reason), BaseResult::OK);
        }
        again.close();
        EXPECT_EQ(read_jam(path).problem, "");
#ifndef _WIN32
        EXPECT_EQ(library_findings(false, path), "");
#endif
      }
    }
    // Fails if no step up to 99 let the delete run to its end.
    EXPECT_TRUE(finished);
  }
}

#ifndef _WIN32
// The process killed at each step of a delete in turn: the same.
TEST(MessageBases, SigkillAtAnyStepOfADeleteLeavesASoundBase) {
  for (int kind = 0; kind < 3; ++kind) {
    bool finished = false;
    for (int step = 1; !finished && step < 100; ++step) {
      SCOPED_TRACE((kind == 2 ? "Squish with blank records, step " : kind ? "Squish step " : "JAM step ") + std::to_string(step));
      TempDir dir;
      const std::string path = dir.path("netmail");
      write_base(kind, path, 1);
      // The delete runs in a child process, so that a kill ends it with no destructor or cleanup
      // run and the parent can look at the files exactly as they were left.
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        StepPlatform platform;
        std::unique_ptr<MessageBase> base = open_base(kind, platform);
        std::string reason, body;
        std::vector<BaseMessage> found;
        // The child checks by hand, because a test failure recorded in it would be lost with the
        // process. It leaves through _exit so that the test program's exit handlers do not run
        // twice. Code 2 means the preparation failed, 3 that the delete did.
        if (!base->open(path, true, reason) ||
            base->scan(0, [&found](const BaseMessage& m) { found.push_back(m); }, reason) !=
                BaseResult::OK ||
            found.size() < 2 || !base->read_body(found[1], body, reason))
          ::_exit(2);
        platform.armed = true;
        platform.fail_at = step;
        platform.kill = true;
        ::_exit(base->remove(found[1], body, 0, reason) == BaseResult::OK ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // A normal exit means the delete got past its last step without being killed; the code then
      // has to be 0, so a failed preparation does not pass for success. Any other end must be by
      // SIGKILL.
      finished = WIFEXITED(status);
      if (finished) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
      } else {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
      }
      if (kind) {
        SquishFindings f = read_squish(path, false);
        EXPECT_EQ(f.problem, "");
        // Of the four messages at most the one being deleted may be missing; a kill must not cost
        // a neighbour.
        ASSERT_GE(f.subjects.size(), 3u);
        if (finished) {
          EXPECT_EQ(read_squish(path).problem, "");
        }
      } else {
        JamFindings f = read_jam(path);
        const bool counted_high = f.problem.rfind("ActiveMsgs 3 for 2", 0) == 0 && !finished;
        if (!counted_high) {
          EXPECT_EQ(f.problem, "");
        }
        // Three messages were live before, so two is the least that one delete can leave.
        EXPECT_GE(f.live.size(), 2u);
      }
      // A later scan that may write finishes what the kill left. Where that
      // needs a frame taken out that the index lost, only once the frame's
      // reply is known to be handed over; until then the base stays as it is.
      auto before = snapshot(dir.dir);
      CapturePlatform later;
      std::unique_ptr<MessageBase> again = open_base(kind, later);
      std::string reason;
      ASSERT_TRUE(again->open(path, true, reason));
      // This scan has no word yet on which replies were handed over. It may repair and succeed or
      // refuse, but if it refuses it must not have written anything.
      if (again->scan(0, [](const BaseMessage&) {}, reason) != BaseResult::OK) {
        EXPECT_EQ(snapshot(dir.dir), before) << reason;
      }
      // Now the answer is yes for a message with a header offset above 0, so the next scan may
      // finish the interrupted delete and has to succeed.
      again->set_handed_over([](const BaseMessage& m) { return m.header_offset > 0; });
      scan_all(*again);
      again->close();
      // The libraries that tossers link take what the later scan left.
      EXPECT_EQ(library_findings(kind != 0, path), "");
      if (kind) {
        SquishFindings f = read_squish(path);
        EXPECT_EQ(f.problem, "");
        // After the repair the delete has happened either completely or not at all, and the other
        // three messages keep their order.
        EXPECT_TRUE(f.subjects == (std::vector<std::string>{"first", "third", "fourth"}) ||
                    f.subjects ==
                        (std::vector<std::string>{"first", "second", "third", "fourth"}))
            << f.subjects.size();
      } else {
        JamFindings f = read_jam(path);
        EXPECT_EQ(f.problem, "");
      }
    }
    EXPECT_TRUE(finished);
  }
}

// A tosser's lock on the first byte of the header file, taken the way
// CrashMail takes it (a classic record lock) by another process.
struct ForeignLock {
  // Uses two pipes: the child reports on ready whether it got the lock, and waits on release_
  // until it may go. The parent reads the report before returning, so held is settled when the
  // constructor ends. A second process is needed because record locks belong to a process and do
  // not conflict within one.
  explicit ForeignLock(const std::string& file) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(release_[1]);
      // The file is opened for writing too, since a write lock needs a descriptor that can write.
      int fd = ::open(file.c_str(), O_RDWR);
      struct flock region = {};
      region.l_type = F_WRLCK;
      region.l_whence = SEEK_SET;
      region.l_start = 0;
      region.l_len = 1;
      // F_SETLK does not wait, so a lock that someone else holds is reported as 'n' at once
      // instead of hanging the test.
      char c = ::fcntl(fd, F_SETLK, &region) == 0 ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      // Nothing is ever sent on this pipe. The read returns 0 when the parent closes its end, and
      // the child's exit then drops the lock.
      if (::read(release_[0], &c, 1) < 0) ::_exit(1);
      ::_exit(0);
    }
    ::close(release_[0]);
    // Starts as 'n', and held is set only when a byte arrives, so a child that died early counts
    // as not holding the lock.
    char c = 'n';
    if (::read(ready[0], &c, 1) == 1) held = c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
  }
  // Closes the parent's end of the pipe and waits for the child to exit, so the lock is gone when
  // this returns. Clearing child_ makes a second call, such as the destructor's, do nothing; the
  // check also covers a pipe or fork that failed.
  void release() {
    if (child_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(child_, nullptr, 0);
    child_ = 0;
  }
  ~ForeignLock() { release(); }
  bool held = false;
  int release_[2] = {-1, -1};
  pid_t child_ = 0;
};

// A base that was opened and scanned before the lock was taken must respect it in both scan and
// delete, and carry on once it is released.
TEST(MessageBases, ABaseThatATosserHoldsIsLeftUntilItIsLetGo) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind ? "Squish" : "JAM");
    TempDir dir;
    const std::string path = dir.path("netmail");
    write_base(kind, path);
    CapturePlatform platform;
    std::unique_ptr<MessageBase> base = open_base(kind, platform);
    std::string reason, body;
    ASSERT_TRUE(base->open(path, true, reason));
    std::vector<BaseMessage> found = scan_all(*base);
    ASSERT_TRUE(base->read_body(found[0], body, reason));
    auto before = snapshot(dir.dir);
    {
      // The lock goes on the header file of JAM and the data file of Squish. That it can be taken
      // while base is open shows that the layer keeps no lock of its own between calls. The
      // closing brace below releases it.
      ForeignLock tosser(path + (kind ? ".sqd" : ".jhr"));
      ASSERT_TRUE(tosser.held);
      scan_all(*base, BaseResult::BUSY);
      EXPECT_EQ(base->remove(found[0], body, 1, reason), BaseResult::BUSY);
      EXPECT_NE(reason.find("is locked by another program"), std::string::npos) << reason;
      EXPECT_EQ(snapshot(dir.dir), before);
    }
    // The message and text read before the lock are still good, since nothing changed meanwhile,
    // so being turned away costs no new scan.
    EXPECT_EQ(base->remove(found[0], body, 0, reason), BaseResult::OK) << reason;
  }
}
#endif

}  // namespace
