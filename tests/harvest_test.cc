// harvest_test.cc: the netmail list harvester.
#include "harvest.h"
#include "reply_text.h"

#include "convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config.h"
#include "msg_file.h"
#include "paths.h"
#include "test_util.h"
#include "journal.h"

namespace {

// Slot 0 is 5020/52 and slot 1 is 2/3, both without a zone; the slots expected below count on this
// order. The directory stays empty for tests that match messages without reading any from disk.
// NetmailTest passes one with a trailing slash and replaces the relative list paths.
Config node_config(const std::string& netmail_dir = "") {
  Config config;
  std::snprintf(config.netmail_dir, sizeof config.netmail_dir, "%s", netmail_dir.c_str());
  std::snprintf(config.sysop_name, sizeof config.sysop_name, "John Doe");
  config.address.net = 5020;
  config.address.node = 1042;
  config.uplink_count = 2;
  config.uplinks[0] = {{5020, 52}, TOSSER_FASTECHO, "fe.lst"};
  config.uplinks[1] = {{2, 3}, TOSSER_GECHO, "ge.lst"};
  return config;
}

// The fields take the whole way through the message's stored form, built and parsed back, so a
// wrong offset or width on either side shows here too. The default MsgKludges stands for a message
// without control lines. The result is an index into config.uplinks, or -1 for no match.
int select(const MsgFields& fields, const Config& config = node_config()) {
  std::string msg = build_msg(fields);
  return match_uplink(parse_msg_header(reinterpret_cast<const unsigned char*>(msg.data())),
                      MsgKludges(), config);
}

// The unchanged MsgFields match slot 0, as the first case shows, so a -1 further down is owed to
// the change that its case makes. The four attribute bits that refuse a message, 0x0100, 0x0040,
// 0x0010 and 0x0800, add up to 0x0950; "every other bit" sets the complement, 0xF6AF, and must
// still match.
TEST(HarvestTests, EachFieldOnItsOwn) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*change)(MsgFields&);
    int slot;
  } cases[] = {
      {"a plain reply", [](MsgFields&) {}, 0},
      {"second uplink", [](MsgFields& f) { f.orig_net = 2, f.orig_node = 3; }, 1},
      {"private, received, kill/sent", [](MsgFields& f) { f.attribute = 0x0001 | 0x0004 | 0x0080; }, 0},
      {"every other bit", [](MsgFields& f) { f.attribute = static_cast<uint16_t>(~0x0950); }, 0},
      {"local", [](MsgFields& f) { f.attribute = 0x0100; }, -1},
      {"file attached", [](MsgFields& f) { f.attribute = 0x0010; }, -1},
      {"orphan", [](MsgFields& f) { f.attribute = 0x0040; }, -1},
      {"file request", [](MsgFields& f) { f.attribute = 0x0800; }, -1},
      {"other dest net", [](MsgFields& f) { f.dest_net = 5021; }, -1},
      {"other dest node", [](MsgFields& f) { f.dest_node = 1043; }, -1},
      {"unknown uplink", [](MsgFields& f) { f.orig_node = 53; }, -1},
      {"net of one uplink, node of another", [](MsgFields& f) { f.orig_node = 3; }, -1},
      {"sysop in other case", [](MsgFields& f) { f.to = "JOHN doe"; }, 0},
      // Trailing white space is no part of a name, on either side.
      {"sysop with a trailing blank", [](MsgFields& f) { f.to = "John Doe "; }, 0},
      {"other addressee", [](MsgFields& f) { f.to = "Jane Doe"; }, -1},
      {"AREAFIX", [](MsgFields& f) { f.from = "AREAFIX"; }, 0},
      {"GEcho", [](MsgFields& f) { f.from = "GEcho"; }, 0},
      {"SqaFix", [](MsgFields& f) { f.from = "SqaFix"; }, 0},
      {"AreaFix and a blank", [](MsgFields& f) { f.from = "AreaFix "; }, -1},
      {"other robot", [](MsgFields& f) { f.from = "AreaMgr"; }, -1},
      {"list request", [](MsgFields& f) { f.subject = "LIST REQUEST"; }, 0},
      {"list request and more", [](MsgFields& f) { f.subject = "List request of yours"; }, 0},
      {"available areas", [](MsgFields& f) { f.subject = "list of available areas (1/2)"; }, 0},
      {"no final blank", [](MsgFields& f) { f.subject = "List of areas available"; }, -1},
      {"other subject", [](MsgFields& f) { f.subject = "Hello"; }, -1},
  };
  for (const Case& c : cases) {
    // Fresh fields for each case, so that no change leaks into the next one.
    MsgFields fields;
    c.change(fields);
    EXPECT_EQ(select(fields), c.slot) << c.name;
  }
}

// 65535 is the largest 16-bit number; it has to survive the build and the parse unsigned and still
// compare equal to the configured net.
TEST(HarvestTests, NumbersAndNames) {
  Config config = node_config();
  config.address.net = 65535;
  config.uplinks[0].address.net = 65535;
  MsgFields fields;
  fields.dest_net = 65535;
  fields.orig_net = 65535;
  EXPECT_EQ(select(fields, config), 0);

  // Two entries with one address: the first gets everything.
  config = node_config();
  config.uplinks[1] = config.uplinks[0];
  EXPECT_EQ(select(MsgFields(), config), 0);
  // The entries still hold the matching address: it is the count that bounds the search, not what
  // the array contains.
  config.uplink_count = 0;
  EXPECT_EQ(select(MsgFields(), config), -1);

  // A name field without a zero byte is its 36 bytes, never more.
  config = node_config();
  // 36 characters fill the message's name field to its last byte, leaving no room for a zero byte,
  // while the configured name is still terminated. The comparison has to stop at the field's
  // width.
  std::string name36(36, 'N');
  std::snprintf(config.sysop_name, sizeof config.sysop_name, "%s", name36.c_str());
  fields = MsgFields();
  fields.to = name36;
  EXPECT_EQ(select(fields, config), 0);
  // The message now carries 36 characters and the configuration 37, so they differ. This holds
  // only while sysop_name has room for 37 characters and a zero byte; a smaller array would cut
  // the name to 36 and make it match.
  std::string name37 = name36 + "X";
  std::snprintf(config.sysop_name, sizeof config.sysop_name, "%s", name37.c_str());
  fields.to = name37;  // cut to 36 by the builder
  EXPECT_EQ(select(fields, config), -1);
}

// Feeds the body in pieces of the given size, which must not be 0 or the loop would not advance.
// It stops early once the scanner is done. The call to finish() is what makes a last line without
// a line end count, as in the "FMPT 9" case.
MsgKludges scan(const std::string& body, size_t block) {
  KludgeScanner scanner;
  for (size_t i = 0; i < body.size() && !scanner.done(); i += block)
    scanner.feed(body.data() + i, std::min(block, body.size() - i));
  scanner.finish();
  return scanner.kludges();
}

TEST(HarvestTests, ZoneAndPointControlLines) {
  struct Case {
    // A std::string with an explicit length where the body holds a zero byte, at which a plain
    // literal would be cut. "\x01" stands apart from "FMPT" because F is a hex digit and would
    // become part of the escape.
    std::string body;
    // Needed beside the zones, because 0 is also a value that can be read: "INTL 65535:1/2 0:4/5"
    // gives orig_zone 0 with has_intl true.
    bool has_intl;
    // INTL names the destination first and the origin second, so "INTL 2:5020/1042 1:123/456"
    // gives dest_zone 2 and orig_zone 1. TOPT sets the destination's point, FMPT the origin's.
    uint16_t dest_zone, orig_zone, dest_point, orig_point;
  } cases[] = {
      {"\x01INTL 2:5020/1042 1:123/456\r\x01" "FMPT 3\r\x01TOPT 7\rtext\r", true, 2, 1, 7, 3},
      {"\x01MSGID: 21:1/100 5f1e\r\x01INTL 21:1/150 21:1/100\r\x01PID: x\rtext\r", true, 21, 21, 0, 0},
      {"\x01INTL 2:1/2 3:4/5\n\x01TOPT 1\ntext\n", true, 2, 3, 1, 0},
      {"\x01INTL 2:1/2 3:4/5\r\n\x01TOPT 1\r\ntext\r\n", true, 2, 3, 1, 0},
      {"\x01INTL\t2:1/2  \t3:4/5 \r", true, 2, 3, 0, 0},
      {"\x01INTL 2:1/2@fidonet 3:4/5@fidonet\r", true, 2, 3, 0, 0},
      {"\x01INTL 65535:1/2 0:4/5\r\x01TOPT 65535\r", true, 65535, 0, 65535, 0},
      {"\r\r\x01TOPT 4\r", false, 0, 0, 4, 0},
      {"\x01TOPT 4\r\x01TOPT 4\r\x01INTL 2:1/2 3:4/5\r\x01INTL 2:1/2 3:4/5\r", true, 2, 3, 4, 0},
      {"\x01" "FMPT 9", false, 0, 0, 0, 9},  // the body's last line, without a line end
      // Behind the text they count as well.
      {"Hello\r\x01INTL 2:1/2 3:4/5\r\x01TOPT 1\r", true, 2, 3, 1, 0},
      // Behind the body's zero byte nothing counts; what cannot be read sets
      // nothing (and makes the addresses unreadable, see kludges_test.cc).
      {"\x01INTLX 2:1/2 3:4/5\r", false, 0, 0, 0, 0},
      {std::string("\x01" "FMPT 9\0\x01TOPT 3\r", 15), false, 0, 0, 0, 9},
      {"\x01INTL 2:1/2\r", false, 0, 0, 0, 0},
      {"\x01INTL 2:1/2 3:4\r", false, 0, 0, 0, 0},
      {"\x01INTL 70000:1/2 3:4/5\r", false, 0, 0, 0, 0},
      {"\x01INTL 2:1/2 3:4/5 6:7/8\r", false, 0, 0, 0, 0},
      {"\x01INTL 2:1/2 3:4/5!\r", false, 0, 0, 0, 0},
      {"\x01INTLX 2:1/2 3:4/5\r\x01INTL:2:1/2 3:4/5\r\x01intl 2:1/2 3:4/5\r", false, 0, 0, 0, 0},
      {"\x01TOPT x\r\x01TOPT 70000\r\x01TOPT 4 5\r\x01TOPT\r\x01" "FMPT -1\r", false, 0, 0, 0, 0},
      {"\x01INTL 2:1/2 3:4/5" + std::string(100, ' ') + "\r", false, 0, 0, 0, 0},
      {std::string(1, '\x01') + std::string(64 * 1024, 'X') + "\r\x01TOPT 5\r", false, 0, 0, 5, 0},
  };
  for (const Case& c : cases) {
    // Blocks of 1 split every keyword, number and CR LF pair, blocks of 3 split them at shifting
    // places, and 1 << 20 hands over even the 64 KB line in one call. The result must not depend
    // on the split.
    for (size_t block : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      MsgKludges k = scan(c.body, block);
      // Only the first 40 bytes go into the trace, as one of the bodies is over 64 KB long.
      SCOPED_TRACE(c.body.substr(0, 40) + " in blocks of " + std::to_string(block));
      EXPECT_EQ(k.has_intl, c.has_intl);
      EXPECT_EQ(k.dest_zone, c.dest_zone);
      EXPECT_EQ(k.orig_zone, c.orig_zone);
      EXPECT_EQ(k.dest_point, c.dest_point);
      EXPECT_EQ(k.orig_point, c.orig_point);
    }
  }
  // The scan goes on through the text, and ends at the body's zero byte.
  KludgeScanner scanner;
  // feed() returns whether the scan is over. A complete INTL line does not end it, since a later
  // control line may still count; 18 is the line's length with its \x01 and its CR.
  EXPECT_FALSE(scanner.feed("\x01INTL 2:1/2 3:4/5\r", 18));
  EXPECT_FALSE(scanner.feed("text\r", 5));
  // The length is given, so the zero byte is real input here and not the end of a string.
  EXPECT_TRUE(scanner.feed("\0", 1));
  EXPECT_TRUE(scanner.terminated());
}

// Takes the text through the real configuration reader, so the tests use zones, points and names
// as a user would write them. EXPECT and not ASSERT, because ASSERT returns without a value and
// cannot stand in a function that returns a Config. What the reader printed is shown if it fails.
Config config_from(const std::string& text) {
  CapturePlatform platform;
  StringSource source(text);
  TextReader in(source);
  Config config;
  EXPECT_EQ(read_config_stream(platform, in, "test.cfg", config), 0) << platform.output;
  return config;
}

// A node in three networks, an uplink in each, two of them 5020/52 in
// different zones, and an uplink written without a zone.
const char* const THREE_NETWORKS =
    "sysop=John Doe\n"
    "address=2:5020/1042@fidonet\n"
    "aka=21:1/150@fsxnet Jon Fsx\n"
    "aka=39:5020/1042.1@amiganet\n"
    "node=2:5020/52 fe.lst fastecho\n"
    "node=21:1/100@fsxnet ge.lst gecho\n"
    "node=39:5020/52 sq.lst squish\n"
    "node=5020/77 any.lst gecho\n";

// The slots follow the order of the node lines: 0 is 2:5020/52, 1 is 21:1/100, 2 is 39:5020/52 and
// 3 is 5020/77. Headers from 5020/52 to 5020/1042 fit both slot 0 and slot 2, and the control
// lines decide: INTL with zone 39 points to slot 2, but the own address there is 39:5020/1042.1,
// so TOPT 1 must be present as well.
TEST(HarvestTests, ZonesPointsAndOwnAddresses) {
  Config config = config_from(THREE_NETWORKS);
  struct Case {
    const char* name;
    // The header gives net and node only; zones and points come from the control lines in kludges.
    uint16_t dest_net, dest_node, orig_net, orig_node;
    const char* to;
    std::string kludges;
    int slot;
  } cases[] = {
      {"no INTL: the first 5020/52", 5020, 1042, 5020, 52, "John Doe", "", 0},
      {"zone 2 to zone 2", 5020, 1042, 5020, 52, "John Doe", "\x01INTL 2:5020/1042 2:5020/52\r", 0},
      {"from zone 39's 5020/52", 5020, 1042, 5020, 52, "John Doe",
       "\x01INTL 39:5020/1042 39:5020/52\r\x01TOPT 1\r", 2},
      {"zone 39 to the node, which is a point there", 5020, 1042, 5020, 52, "John Doe",
       "\x01INTL 39:5020/1042 39:5020/52\r", -1},
      {"zone 2 to a point", 5020, 1042, 5020, 52, "John Doe",
       "\x01INTL 2:5020/1042 2:5020/52\r\x01TOPT 1\r", -1},
      {"from a point of the uplink", 5020, 1042, 5020, 52, "John Doe", "\x01" "FMPT 3\r", -1},
      {"point 0 written out", 5020, 1042, 5020, 52, "John Doe", "\x01" "FMPT 0\r\x01TOPT 0\r", 0},
      {"to another zone", 5020, 1042, 5020, 52, "John Doe", "\x01INTL 3:5020/1042 2:5020/52\r", -1},
      {"from a zone without that uplink", 5020, 1042, 5020, 52, "John Doe",
       "\x01INTL 2:5020/1042 3:5020/52\r", -1},
      {"INTL before the text", 5020, 1042, 5020, 52, "John Doe",
       "\x01INTL 3:5020/1042 3:5020/52\rHello\r", -1},
      {"INTL after the text counts as well", 5020, 1042, 5020, 52, "John Doe",
       "Hello\r\x01INTL 3:5020/1042 3:5020/52\r", -1},
      {"unreadable INTL: left", 5020, 1042, 5020, 52, "John Doe", "\x01INTL 3:5020 3:5020/52\r",
       -1},
      {"fsxNet, its sysop name", 1, 150, 1, 100, "Jon Fsx", "\x01INTL 21:1/150 21:1/100\r", 1},
      {"fsxNet without INTL", 1, 150, 1, 100, "jon fsx", "", 1},
      {"fsxNet, the default name", 1, 150, 1, 100, "John Doe", "\x01INTL 21:1/150 21:1/100\r", -1},
      {"fsxNet address in zone 2", 1, 150, 1, 100, "Jon Fsx", "\x01INTL 2:1/150 21:1/100\r", -1},
      {"the zone 2 name to fsxNet", 5020, 1042, 1, 100, "Jon Fsx", "\x01INTL 2:5020/1042 21:1/100\r", -1},
      {"an uplink without zone, from any zone", 5020, 1042, 5020, 77, "John Doe",
       "\x01INTL 2:5020/1042 7:5020/77\r", 3},
      {"... but from point 0 only", 5020, 1042, 5020, 77, "John Doe", "\x01" "FMPT 2\r", -1},
      {"not an own net/node", 5020, 1043, 5020, 52, "John Doe", "", -1},
  };
  for (const Case& c : cases) {
    MsgFields fields;
    fields.dest_net = c.dest_net, fields.dest_node = c.dest_node;
    fields.orig_net = c.orig_net, fields.orig_node = c.orig_node;
    fields.to = c.to;
    // Each non-empty kludges string ends in CR, so the area line starts a line of its own.
    fields.body = c.kludges + "AREA x\r";
    std::string msg = build_msg(fields);
    MsgHeader header = parse_msg_header(reinterpret_cast<const unsigned char*>(msg.data()));
    std::string body = msg.substr(MSG_HEADER_SIZE);
    // These bodies are shorter than 4096 bytes and are scanned in one block; splitting is covered
    // by ZoneAndPointControlLines.
    EXPECT_EQ(match_uplink(header, scan(body, 4096), config), c.slot) << c.name;
    // The header test lets through every message that can match.
    if (c.slot >= 0) {
      // Checked in one direction only. The candidate test sees no control lines, so it may pass a
      // message that match_uplink then refuses, such as "zone 2 to a point"; refusing one that
      // matches would lose a reply.
      EXPECT_TRUE(is_reply_candidate(header, config)) << c.name;
    }
  }
}

// Neither the own address nor the uplink has a zone here, so INTL cannot rule the message out, not
// even with two different zones as in 7 and 9.
TEST(HarvestTests, TwoNumberAddressesMatchAnyZone) {
  Config config = config_from("sysop=John Doe\naddress=5020/1042\nnode=5020/52 fe.lst fastecho\n");
  MsgFields fields;
  for (const char* kludges : {"", "\x01INTL 2:5020/1042 2:5020/52\r", "\x01INTL 7:5020/1042 9:5020/52\r"}) {
    fields.body = std::string(kludges) + "AREA x\r";
    std::string msg = build_msg(fields);
    MsgHeader header = parse_msg_header(reinterpret_cast<const unsigned char*>(msg.data()));
    EXPECT_EQ(match_uplink(header, scan(msg.substr(MSG_HEADER_SIZE), 4096), config), 0) << kludges;
  }
  // Node 53 is no uplink in any zone, so the header alone is enough to refuse it.
  fields.orig_node = 53;
  std::string msg = build_msg(fields);
  EXPECT_FALSE(is_reply_candidate(
      parse_msg_header(reinterpret_cast<const unsigned char*>(msg.data())), config));
}

// Runs the copy as a caller must: start in LINE_START, so that a control line opening the body is
// recognised, pass each returned state into the next call, stop at BODY_END, then call end_body to
// close an open last line. The flush comes before sink.data is read, so that text still held by
// the writer is not missed.
std::string body_copy(const std::string& body, size_t block = 1) {
  StringSink sink;
  TextWriter out(sink);
  BodyState state = LINE_START;
  // Small blocks: the state must carry over from one to the next.
  for (size_t i = 0; i < body.size() && state != BODY_END; i += block)
    state = copy_body(state, body.data() + i, std::min(block, body.size() - i), out);
  end_body(state, out);
  out.flush();
  return sink.data;
}

// A \x01 opens a control line only at a line's start: "ab\x01de" keeps it as text. CR, LF and CR
// LF each come out as CR LF, and empty lines are kept. A body of nothing but a control line gives
// no output at all, not even a line end.
TEST(HarvestTests, BodyCopy) {
  struct Case {
    std::string body;
    std::string appended;
  } cases[] = {
      {"Hello\r\x01X\rWorld\r" + std::string(1, '\0'), "Hello\r\nWorld\r\n"},
      {"\x01PID\rAreas\r", "Areas\r\n"},
      {"ab\x01" "de\r", "ab\x01" "de\r\n"},
      // CR LF is one line end, and a control line behind it is dropped.
      {"A\r\n\x01X\rB\r", "A\r\nB\r\n"},
      {"A\r\rB\r", "A\r\n\r\nB\r\n"},
      {"A\n\nB\n", "A\r\n\r\nB\r\n"},
      {"A\r\n\r\nB", "A\r\n\r\nB\r\n"},
      // A body of LF lines that opens with a control line.
      {"\x01MSGID: 1\n\x01PID: x\nAREA.ONE\nAREA.TWO\n", "AREA.ONE\r\nAREA.TWO\r\n"},
      // The open last line is ended, at the zero byte and at the file's end.
      {"abc", "abc\r\n"},
      {std::string("abc\0def\r", 8), "abc\r\n"},
      {"\x01X", ""},
      {"x\x8Dy\r", "x\x8Dy\r\n"},
      // Ctrl-Z is never copied, at a line's start or inside it.
      {"\x1A\xFF\r", "\xFF\r\n"},
      {"A\rB\x1A\rC\r\x1A", "A\r\nB\r\nC\r\n"},
      {std::string("\x01" "CTL\0text\r", 10), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // With blocks of 1, CR and LF arrive in separate calls, so the state must remember the CR or
    // "A\r\n" would give an extra empty line. With 1000 each body arrives whole, and both ways
    // must give the same text.
    EXPECT_EQ(body_copy(c.body, 1), c.appended);
    EXPECT_EQ(body_copy(c.body, 1000), c.appended);
  }
}

// A message name needs ".msg" in any case at its very end, with something in front of the dot as
// in the accepted names; the part before it need not be a number.
TEST(HarvestTests, MessageNamesAndOrder) {
  for (const char* yes : {"1.msg", "2.MSG", "x.Msg", "a b.msg"}) EXPECT_TRUE(is_message_name(yes)) << yes;
  for (const char* no : {"1.msg.bak", "1.ms", "msg", "1.pkt", "1msg"}) EXPECT_FALSE(is_message_name(no)) << no;

  // Names that begin with digits sort by that number, so 2 and 3a come before 10, where plain text
  // order would put 10 first. Equal numbers fall back to the text: 002, 02, 2. The long row of
  // nines does not fit in 64 bits and must still sort above 10, and names without a number come
  // last.
  std::vector<std::string> names = {"b.msg", "10.msg", "2.msg", "a.msg", "002.msg", "1.msg",
                                    "99999999999999999999999.msg", "3a.msg", "02.msg"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return message_name_less(a.c_str(), b.c_str());
  });
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "002.msg", "02.msg", "2.msg", "3a.msg",
                                             "10.msg", "99999999999999999999999.msg", "a.msg",
                                             "b.msg"}));
}

// The line that the harvest writes in front of each reply, naming its robot.
const std::string NEW_FE = std::string(NEW_TEXT_MARKER) + " fastecho\r\n";
const std::string NEW_GE = std::string(NEW_TEXT_MARKER) + " gecho\r\n";

// Runs the harvest on real files. The lists lie beside the netmail directory and not in it, so
// list_dir(netmail) shows messages alone. GoogleTest builds a new fixture for each test, so the
// report and the captured output start empty.
struct NetmailTest : ::testing::Test {
  void SetUp() override {
    netmail = dir.path("netmail");
    // A fatal failure in SetUp keeps the test's body from running, so no test works on a missing
    // directory.
    ASSERT_TRUE(make_dir(netmail));
    config = node_config(netmail + "/");
    std::snprintf(config.uplinks[0].path, PATH_CAPACITY, "%s", dir.path("fe.lst").c_str());
    std::snprintf(config.uplinks[1].path, PATH_CAPACITY, "%s", dir.path("ge.lst").c_str());
  }
  void put_msg(const std::string& name, const MsgFields& fields) {
    write_file(netmail + "/" + name, build_msg(fields));
  }
  // Only the body is set; the default header already matches slot 0, the fastecho uplink.
  static MsgFields reply(const std::string& body) {
    MsgFields f;
    f.body = body;
    return f;
  }

  TempDir dir;
  std::string netmail;
  Config config;
  CapturePlatform platform;
  HarvestReport report;
};

// 10.msg is written before 9.MSG, yet PART.ONE must stand first in the journal: the order is that
// of the numbers, not of creation or of plain text. 11.msg has another addressee and stays.
TEST_F(NetmailTest, AppendsRepliesInMessageOrderAndDeletesThem) {
  write_file(dir.path("fe.lst"), "OLD 1\r\n");
  put_msg("10.msg", reply("PART.TWO two\r"));
  put_msg("9.MSG", reply("\x01MSGID: 5020/52 1\rPART.ONE one\r"));
  MsgFields other = reply("hello\r");
  other.to = "Jane";
  put_msg("11.msg", other);
  MsgFields second = reply("+GECHO.LIST x\r");
  second.orig_net = 2, second.orig_node = 3, second.from = "GEcho";
  put_msg("12.msg", second);
  write_file(netmail + "/notes.txt", "not a message");

  harvest_netmail(platform, config, report);

  // The list stays as it is; the replies wait in its journal.
  EXPECT_EQ(read_file(dir.path("fe.lst")), "OLD 1\r\n");
  // Each reply has its own marker line and its own end line, even when two go to the same list,
  // and the MSGID control line is not copied.
  EXPECT_EQ(read_journal_text(dir.path("fe.lst")), NEW_FE + "PART.ONE one\r\n" + JOURNAL_END_LINE +
                                                       NEW_FE + "PART.TWO two\r\n" +
                                                       JOURNAL_END_LINE);
  // "<missing>" is what read_file gives for a file that is not there: the harvest wrote the
  // journal without creating the list.
  EXPECT_EQ(read_file(dir.path("ge.lst")), "<missing>");
  EXPECT_EQ(read_journal_text(dir.path("ge.lst")), NEW_GE + "+GECHO.LIST x\r\n" + JOURNAL_END_LINE);
  EXPECT_EQ(list_dir(netmail), (std::vector<std::string>{"11.msg", "notes.txt"}));
  EXPECT_EQ(platform.output, "");
  // ASSERT, as lists[0] is read next. Three messages are reported, 9, 10 and 12, but only two
  // lists, since 9 and 10 share one.
  ASSERT_EQ(report.lists.size(), 2u);
  EXPECT_EQ(report.lists[0].path, dir.path("fe.lst"));
  EXPECT_EQ(report.messages.size(), 3u);
}

// Four files whose names end in .msg, each kept back for a different reason, and the harvest must
// neither take nor delete them.
TEST_F(NetmailTest, MessagesThatStayWhereTheyAre) {
  write_file(netmail + "/1.msg", build_msg(reply("x\r")).substr(0, 150));  // short
  put_msg("2.msg", reply("x\r"));
  // Read-only, also for root; on Windows the read-only attribute.
  std::filesystem::permissions(netmail + "/2.msg", std::filesystem::perms(0444));
  ASSERT_TRUE(make_dir(netmail + "/3.msg"));  // a directory
  put_msg(".4.msg", reply("x\r"));  // hidden
  harvest_netmail(platform, config, report);
  EXPECT_FALSE(file_exists(dir.path("fe.lst")));
  EXPECT_EQ(list_dir(netmail), (std::vector<std::string>{".4.msg", "1.msg", "2.msg", "3.msg"}));
  EXPECT_TRUE(report.lists.empty());
}

// The header matches an uplink, but an empty body yields no areas. Deleting the message would lose
// it without a trace, so it stays and the user is told.
TEST_F(NetmailTest, HeaderOnlyReplyStaysAndIsNamed) {
  put_msg("1.msg", reply(""));
  harvest_netmail(platform, config, report);
  EXPECT_FALSE(file_exists(dir.path("fe.lst")));
  EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(platform.output, "No areas in " + shown_path(netmail + "/1.msg") + "\n");
}

// The target is called real.txt, so the text can reach the journal only through the link's name. A
// link that cannot be made is excused on Windows alone; elsewhere the test fails.
TEST_F(NetmailTest, LinkToAMessageCounts) {
  put_msg("real.txt", reply("LINKED x\r"));
  bool linked = make_symlink(netmail + "/real.txt", netmail + "/1.msg");
  if (!linked && WINDOWS_HOST) GTEST_SKIP() << "no symbolic links for this user of Windows";
  ASSERT_TRUE(linked);
  harvest_netmail(platform, config, report);
  EXPECT_EQ(read_journal_text(dir.path("fe.lst")), NEW_FE + "LINKED x\r\n" + JOURNAL_END_LINE);
}

// The message on the screen names the journal, the file that could not be opened, while
// failed_lists holds the path of the list as configured. The reply was saved nowhere, so it must
// stay.
TEST_F(NetmailTest, ListThatCannotBeOpened) {
  std::snprintf(config.uplinks[0].path, PATH_CAPACITY, "%s", dir.path("no/such/dir.lst").c_str());
  put_msg("1.msg", reply("AREA x\r"));
  harvest_netmail(platform, config, report);
  EXPECT_EQ(platform.output,
            "Can't open " + shown_path(dir.path("no/such/dir.lst.jnl")) + ": " +
                missing_dir_reason() +
                "\n");
  EXPECT_EQ(report.failed_lists, std::vector<std::string>{dir.path("no/such/dir.lst")});
  EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"});
}

TEST_F(NetmailTest, MissingNetmailDirectoryIsSaid) {
  std::snprintf(config.netmail_dir, PATH_CAPACITY, "%s", dir.path("gone/").c_str());
  harvest_netmail(platform, config, report);
  EXPECT_EQ(platform.output,
            "Can't read " + shown_path(dir.path("gone/")) + ": " + missing_dir_reason() + "\n");
  // The missing directory is not created; "netmail" is the one made by SetUp.
  EXPECT_EQ(list_dir(dir.dir), std::vector<std::string>{"netmail"});
}

// The body is longer than three stream blocks, so the append takes several reads and a late one
// can fail with part of the reply already passed on. After a failed read, write or sync the
// journal must be empty again and the message still there; a failed close comes too late to undo
// anything.
TEST_F(NetmailTest, FailureWhileAppendingKeepsMessageAndList) {
  std::string body;
  for (int i = 0; body.size() < 3 * STREAM_BLOCK; ++i) body += "AREA" + std::to_string(i) + " x\r";
  for (const char* op : {"read", "write", "sync", "close"}) {
    bool is_close = std::string(op) == "close";
    for (bool existed : {true, false}) {
      if (existed)
        write_file(dir.path("fe.lst"), "OLD\r\n");
      else
        std::remove(dir.path("fe.lst").c_str());
      // Written anew in each round, because the close rounds end with the message harvested and
      // deleted.
      put_msg("1.msg", reply(body));
      // Settled: the body is not read ahead, so the reads are counted as below.
      age_file(netmail + "/1.msg", 60);
      FaultPlatform faulty;
      // Only calls of this kind are counted. The first one fails for write and sync; read and
      // close get their number from the dry run below.
      faulty.only = op;
      faulty.fail_at = 1;
      if (std::string(op) == "read" || std::string(op) == "close") {
        // Before appending, the harvest reads the reply through handles of
        // its own to see whether it yields areas; the read that fails is the
        // append's one before its last. The close is the journal's, the
        // last one: the reply was on the disk before, and the message's
        // delete does not wait for it.
        FaultPlatform counter;
        // The dry run has no fault set and only counts the calls of the same kind, for the same
        // message but another list.
        counter.only = op;
        Config dry = config;
        std::snprintf(dry.uplinks[0].path, PATH_CAPACITY, "%s", dir.path("dry.lst").c_str());
        HarvestReport ignored;
        // An earlier round may have left this journal; without it each dry run starts from the
        // same state and its count fits the real run.
        std::remove((dir.path("dry.lst") + JOURNAL_SUFFIX).c_str());
        harvest_netmail(counter, dry, ignored);
        // The dry run took the message and deleted it, so it is put back and aged again before the
        // real run.
        put_msg("1.msg", reply(body));
        age_file(netmail + "/1.msg", 60);
        // With 5 calls counted, for example, the close to fail is number 5 and the read is number
        // 4.
        faulty.fail_at = is_close ? counter.count : counter.count - 1;
      }
      HarvestReport r;
      harvest_netmail(faulty, config, r);
      EXPECT_EQ(faulty.failed_op, op);
      EXPECT_EQ(read_file(dir.path("fe.lst")), existed ? "OLD\r\n" : "<missing>") << op;
      if (is_close) {
        EXPECT_EQ(faulty.output, "");
        std::string lines;
        // Builds the expected journal text: each CR of the body becomes CR LF.
        for (char c : body) lines += c == '\r' ? std::string("\r\n") : std::string(1, c);
        // EXPECT_TRUE on the comparison keeps two texts of several blocks out of the output when
        // they differ.
        EXPECT_TRUE(read_journal_text(dir.path("fe.lst")) == NEW_FE + lines + JOURNAL_END_LINE);
        EXPECT_EQ(list_dir(netmail), std::vector<std::string>{});
        // The reply stays in the journal after a failed close, so it is removed here; otherwise
        // the next round would find it in front of its own text.
        std::remove((dir.path("fe.lst") + JOURNAL_SUFFIX).c_str());
        continue;
      }
      EXPECT_EQ(faulty.output,
                "Can't write " + shown_path(dir.path("fe.lst.jnl")) + ": " + INJECTED_REASON + "\n")
          << op;
      // Nothing of the half-written reply may remain, or a later harvest of the same message would
      // append it behind a fragment.
      EXPECT_EQ(read_journal_text(dir.path("fe.lst")), "") << op;
      EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"}) << op;
      EXPECT_TRUE(r.lists.empty());
    }
  }
}

// A real full disk instead of an injected fault: the body of at least 100000 bytes cannot fit in
// 64 KB. 2.msg shows that the harvest goes on after a failure, and that the space taken by the
// failed reply is free again.
TEST_F(NetmailTest, FullDiskWhileAppending) {
  std::string fs = dir.path("small");
  ASSERT_TRUE(make_dir(fs));
  if (!mount_tmpfs(fs, "64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string list = fs + "/fe.lst";
  std::snprintf(config.uplinks[0].path, PATH_CAPACITY, "%s", list.c_str());
  write_file(list, "OLD\r\n");
  std::string body;
  for (int i = 0; body.size() < 100000; ++i) body += "AREA" + std::to_string(i) + " x\r";
  put_msg("1.msg", reply(body));
  put_msg("2.msg", reply("SMALL x\r"));
  harvest_netmail(platform, config, report);
  // Both files are read before the unmount, since a tmpfs loses its contents with it; the checks
  // then work on the copies.
  std::string after = read_file(list);
  std::string journal = read_journal_text(list);
  unmount(fs);
  // The big reply did not fit and stays; the small one went in.
  EXPECT_EQ(after, "OLD\r\n");
  EXPECT_EQ(journal, NEW_FE + "SMALL x\r\n" + JOURNAL_END_LINE);
  EXPECT_EQ(platform.output, "Can't write " + list + ".jnl: No space left on device\n");
  // Only the reply that reached the journal was deleted.
  EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"});
}

}  // namespace
