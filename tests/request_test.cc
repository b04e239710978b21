// request_test.cc: the %LIST requests: which uplinks get one, their bytes, their numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config.h"
#include "msg_file.h"
#include "request.h"
#include "test_util.h"

namespace {

// Overwrites two bytes in place, low byte first, as the header's words are stored: 5020 is 0x139C,
// so 0x9C goes to offset and 0x13 to offset + 1. The string must already reach past offset + 1,
// because nothing here makes it longer.
void put_u16(std::string& msg, size_t offset, uint16_t value) {
  msg[offset] = static_cast<char>(value & 0xFF);
  msg[offset + 1] = static_cast<char>(value >> 8);
}

// The request as a tosser's own writer lays it out: the FTS-0001 fields
// from msg_file, the zone and point words behind them, the body.
std::string expected_request(const MsgFields& fields, uint16_t dest_zone, uint16_t orig_zone,
                             uint16_t dest_point, uint16_t orig_point) {
  // build_msg must come first, since the four words are patched into the header it has laid out.
  // They fill bytes 176 to 183, destination before origin in both pairs, well inside the 190 bytes
  // in front of the body.
  std::string msg = build_msg(fields);
  put_u16(msg, 176, dest_zone);
  put_u16(msg, 178, orig_zone);
  put_u16(msg, 180, dest_point);
  put_u16(msg, 182, orig_point);
  return msg;
}

// A fixed moment instead of the clock, so that the date field can be compared byte for byte: it
// has to come out as "24 Dec 26  17:05:09", with a two-digit year and two blanks before the time.
const LocalTime WRITTEN = {2026, 12, 24, 17, 5, 9};

// Takes each config through parse_config, plan_requests and build_request and compares the whole
// message with one put together from the row's literals. The expected side uses nothing from the
// plan, so a wrong address, name or robot chosen there shows up as a difference in the bytes.
TEST(Request, Bytes) {
  struct Case {
    const char* what;
    std::string config;
    // Net and node are given origin first, then destination: 5020, 1042, 5020, 52. In the body, a
    // control line that begins with F needs its literal split after \x01, because F is a hex digit
    // and would be read as part of the escape.
    MsgFields fields;
    // Here the destination comes first, the reverse of the order within fields. The point row
    // shows it: 1, 7 means to point 1 from point 7, as its TOPT 1 and FMPT 7 lines say.
    uint16_t dest_zone, orig_zone, dest_point, orig_point;
  } cases[] = {
      {"a plain node",
       "address=2:5020/1042\nnode=2:5020/52 a.lst crashmail\nuplink=2:5020/52 password=Sekr1t\n",
       {"John Doe", "AreaFix", "Sekr1t", "24 Dec 26  17:05:09", 5020, 1042, 5020, 52, 0x0181,
        "\x01INTL 2:5020/52 2:5020/1042\r\x01MSGID: 2:5020/1042 0000beef\r"
        "\x01PID: quorvex 1.0.0\r%LIST\r--- quorvex 1.0.0\r"},
       2, 2, 0, 0},
      {"a point asking its boss's point-hub; FMPT and TOPT",
       "address=2:5020/1042.7\nnode=2:5020/1042.1 a.lst hpt\n"
       "uplink=2:5020/1042.1 password=pw robot=AreaMgr\n",
       {"John Doe", "AreaMgr", "pw", "24 Dec 26  17:05:09", 5020, 1042, 5020, 1042, 0x0181,
        "\x01INTL 2:5020/1042 2:5020/1042\r\x01" "FMPT 7\r\x01TOPT 1\r"
        "\x01MSGID: 2:5020/1042.7 0000beef\r\x01PID: quorvex 1.0.0\r%LIST\r"
        "--- quorvex 1.0.0\r"},
       2, 2, 1, 7},
      {"another zone, by the aka of that zone",
       "address=2:5020/1042\naka=1:261/38\nnode=1:261/1 a.lst sbbsecho\n"
       "uplink=1:261/1 password=zone1\n",
       {"John Doe", "AreaFix", "zone1", "24 Dec 26  17:05:09", 261, 38, 261, 1, 0x0181,
        "\x01INTL 1:261/1 1:261/38\r\x01MSGID: 1:261/38 0000beef\r"
        "\x01PID: quorvex 1.0.0\r%LIST\r--- quorvex 1.0.0\r"},
       1, 1, 0, 0},
      {"an fsxNet aka with a sysop name of its own, and a robot name with blanks",
       "address=2:5020/1042@fidonet\naka=21:1/100@fsxnet J. Doe\n"
       "node=21:1/1@fsxnet a.lst auto\nuplink=21:1/1@fsxnet password=fsx robot=\"Area Fix\"\n",
       {"J. Doe", "Area Fix", "fsx", "24 Dec 26  17:05:09", 1, 100, 1, 1, 0x0181,
        "\x01INTL 21:1/1 21:1/100\r\x01MSGID: 21:1/100 0000beef\r"
        "\x01PID: quorvex 1.0.0\r%LIST\r--- quorvex 1.0.0\r"},
       21, 21, 0, 0},
      {"MBSE's robot by its own name",
       "address=2:5020/1042\nnode=2:5020/52 a.lst mbse\nuplink=2:5020/52 password=m\n",
       {"John Doe", "AreaMgr", "m", "24 Dec 26  17:05:09", 5020, 1042, 5020, 52, 0x0181,
        "\x01INTL 2:5020/52 2:5020/1042\r\x01MSGID: 2:5020/1042 0000beef\r"
        "\x01PID: quorvex 1.0.0\r%LIST\r--- quorvex 1.0.0\r"},
       2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sysop line stands in front of every row's config. Its name signs the request unless the
    // chosen aka has a name of its own, as "J. Doe" in the fsxNet row.
    ParsedConfig p = parse_config("sysop=John Doe\n" + c.config);
    ASSERT_EQ(p.result, 0) << p.output;
    // The program name given here comes back twice in the body, in the PID line and in the tear
    // line.
    RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
    EXPECT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.requests.size(), 1u);
    RequestMessage m = plan.requests[0].message;
    // Serial and time are set after planning and before building, so that the bytes are the same
    // on every run. The serial is written as eight lower-case hex digits: 0xbeef becomes 0000beef
    // in MSGID.
    m.serial = 0xbeef;
    m.time = WRITTEN;
    std::string bytes = build_request(m);
    std::string expected =
        expected_request(c.fields, c.dest_zone, c.orig_zone, c.dest_point, c.orig_point);
    EXPECT_EQ(bytes, expected);
    // What quorvex's own harvest reads of it: Local keeps it no reply.
    EXPECT_NE(static_cast<unsigned char>(bytes[186]) & 0x01, 0);  // Private
    // The attribute word 0x0181 is stored low byte first, so byte 186 holds 0x81, Private and
    // Kill/Sent together, and byte 187 holds 0x01, which is Local.
    EXPECT_NE(static_cast<unsigned char>(bytes[186]) & 0x80, 0);  // Kill/Sent
    EXPECT_NE(static_cast<unsigned char>(bytes[187]) & 0x01, 0);  // Local
  }
}

// Long names are cut to their fields, each with its zero byte.
TEST(Request, LongNamesKeepTheirZeroByte) {
  RequestMessage m;
  m.from_name = std::string(50, 'F');
  m.to_name = std::string(50, 'T');
  // 71 characters is the longest password that fits its 72-byte field, so this one must come
  // through whole, while the two names of 50 are cut to 35.
  m.password = std::string(71, 'p');
  m.orig = {5020, 1042, 2, 0, false};
  m.dest = {5020, 52, 2, 0, false};
  std::string bytes = build_request(m);
  // The name fields are 36 bytes wide and the password's 72, so they start at 0, 36 and 72. The
  // zero is added as a char, since a "\0" string literal would append nothing.
  EXPECT_EQ(bytes.substr(0, 36), std::string(35, 'F') + '\0');
  EXPECT_EQ(bytes.substr(36, 36), std::string(35, 'T') + '\0');
  EXPECT_EQ(bytes.substr(72, 72), std::string(71, 'p') + '\0');
}

TEST(Request, WhichUplinksGetOne) {
  struct Case {
    const char* what;
    // Node and uplink lines only; the loop puts the sysop and the one own address, 2:5020/1042, in
    // front of them.
    std::string lines;
    std::vector<std::string> to;  // "ADDRESS ROBOT" per request
    // The expected problem lines joined, each with its line end; empty means that there must be
    // none.
    std::string problems;
  } cases[] = {
      {"no password, no request", "node=2:5020/52 a.lst hpt\n", {}, ""},
      {"one robot of two uplinks of one address: one request",
       "node=2:5020/52 a.lst hpt\nnode=2:5020/52 b.lst hpt\nuplink=2:5020/52 password=x\n",
       {"2:5020/52 AreaFix"}, ""},
      {"two robots of one address: two requests",
       "node=2:5020/52 a.lst hpt\nnode=2:5020/52 b.lst mbse\nuplink=2:5020/52 password=x\n",
       {"2:5020/52 AreaFix", "2:5020/52 AreaMgr"}, ""},
      {"the robot's name compared without case",
       "node=2:5020/52 a.lst hpt\nnode=2:5020/52 b.lst fmail\n"
       "uplink=2:5020/52 password=x robot=areafix\n",
       {"2:5020/52 areafix"}, ""},
      {"an uplink without a zone",
       "node=5020/52 a.lst hpt\nnode=2:5020/53 b.lst hpt\nuplink=5020/52 password=x\n"
       "uplink=2:5020/53 password=y\n",
       {"2:5020/53 AreaFix"}, "No request to 5020/52: its address has no zone\n"},
      {"no own address in the uplink's network",
       "node=21:1/100 a.lst hpt\nuplink=21:1/100 password=x\n", {},
       "No request to 21:1/100: no own address in zone 21\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedConfig p = parse_config("sysop=John Doe\naddress=2:5020/1042\n" + c.lines);
    ASSERT_EQ(p.result, 0) << p.output;
    RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
    std::vector<std::string> to;
    // Each planned request points back to its uplink by index, and the address is taken as the
    // config wrote it. The robot's name also keeps its configured spelling, so robot=areafix is
    // expected as "areafix".
    for (const PlannedRequest& r : plan.requests)
      to.push_back(std::string(p.config.uplinks[r.uplink].address_text) + " " +
                   r.message.to_name);
    // Comparing the whole vector checks the number and the order of the requests too. In the row
    // with a zoneless uplink, the uplink behind it still gets its request, so one problem doesn't
    // end the planning.
    EXPECT_EQ(to, c.to);
    std::string problems;
    for (const std::string& line : plan.problems) problems += line + "\n";
    EXPECT_EQ(problems, c.problems);
  }
  // A two-number address= line has no zone: only an aka can serve.
  ParsedConfig p = parse_config("sysop=John Doe\naddress=5020/1042\nnode=2:5020/52 a.lst hpt\n"
                   "uplink=2:5020/52 password=x\n");
  // Net 5020 is the same on both sides, but that isn't enough: without a zone the own address
  // serves no uplink, and the result is a problem line instead of a request.
  RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
  EXPECT_TRUE(plan.requests.empty());
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0], "No request to 2:5020/52: no own address in zone 2");
}

// Which own address a request comes from: that of the uplink's zone, else
// one of another zone of the uplink's network (FidoNet's zones 1 to 6 are
// one network, as is every zone of one @domain), else none.
TEST(Request, OwnAddressOfTheUplinksNetwork) {
  struct Case {
    const char* what;
    std::string own;     // address= and aka= lines
    std::string uplink;  // its address
    // Has two uses: for a planned request it is the own address and the From name, otherwise the
    // full text of the one problem expected.
    std::string from;    // "ADDRESS NAME", or the problem
    std::string intl;    // the request's INTL line, where one is written
  } cases[] = {
      {"the same zone", "address=2:5020/1042\n", "2:5020/52", "2:5020/1042 John Doe",
       "2:5020/52 2:5020/1042"},
      {"another FidoNet zone", "address=2:5020/1042\n", "1:153/757", "2:5020/1042 John Doe",
       "1:153/757 2:5020/1042"},
      {"another FidoNet zone, domains written", "address=2:5020/1042@fidonet\n",
       "1:153/757@FidoNet", "2:5020/1042 John Doe", "1:153/757 2:5020/1042"},
      {"the uplink's zone before another of its network",
       "address=2:5020/1042\naka=1:153/1 Johnny\n", "1:153/757", "1:153/1 Johnny",
       "1:153/757 1:153/1"},
      {"an aka of the uplink's network, the first one", "address=2:5020/1042\n"
       "aka=21:1/150\naka=21:1/151 J\naka=22:1/1 K\n", "22:2/5", "22:1/1 K", "22:2/5 22:1/1"},
      {"another zone of one domain", "address=2:5020/1042\naka=11:1/150@agoranet\n",
       "12:3/4@agoranet", "11:1/150 John Doe", "12:3/4 11:1/150"},
      {"another network: no domain", "address=2:5020/1042\n", "21:1/100",
       "No request to 21:1/100: no own address in zone 21", ""},
      {"another network: another domain", "address=2:5020/1042\naka=11:1/150@agoranet\n",
       "12:3/4@othernet", "No request to 12:3/4@othernet: no own address in zone 12", ""},
      {"FidoNet's zone of another domain", "address=2:5020/1042\n", "3:1/1@othernet",
       "No request to 3:1/1@othernet: no own address in zone 3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The uplink's address goes into both the node= and the uplink= line, with its domain where
    // the row has one, so that the two name the same system.
    ParsedConfig p = parse_config("sysop=John Doe\n" + c.own + "node=" + c.uplink +
                                  " a.lst hpt\nuplink=" + c.uplink + " password=x\n");
    ASSERT_EQ(p.result, 0) << p.output;
    RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
    // An empty intl marks the rows in which no own address fits. They must give exactly one
    // problem and no request, and there is no message to build.
    if (c.intl.empty()) {
      EXPECT_TRUE(plan.requests.empty());
      ASSERT_EQ(plan.problems.size(), 1u);
      EXPECT_EQ(plan.problems[0], c.from);
      continue;
    }
    ASSERT_EQ(plan.requests.size(), 1u);
    EXPECT_TRUE(plan.problems.empty());
    const RequestMessage& m = plan.requests[0].message;
    // The own address is compared without its domain: 11:1/150@agoranet is expected as 11:1/150.
    // The problem lines, in contrast, repeat the uplink's address with the domain.
    EXPECT_EQ(address_text(m.orig) + " " + m.from_name, c.from);
    std::string bytes = build_request(m);
    // The control byte in front and the carriage return behind make this a match of the whole
    // line, so a longer address with the same beginning can't pass. On failure the body is
    // printed, which starts at byte 190.
    EXPECT_NE(bytes.find("\x01INTL " + c.intl + "\r"), std::string::npos) << bytes.substr(190);
  }
}

// hpt and jNode sign with the name they were addressed by: robot= is then
// the From name their answers are taken by; a node= From name still counts.
TEST(Request, RobotNameOfAnswers) {
  struct Case {
    std::string node;
    // Stands behind robot= exactly as written here, so a name with a blank brings its own quotes.
    // Empty means that the uplink line has no robot= and gets a password instead.
    std::string robot;
    std::string from;
  } cases[] = {
      {"node=2:5020/52 a.lst hpt", "\"Area Fix\"", "Area Fix"},
      {"node=2:5020/52 a.lst jnode", "Robo", "Robo"},
      {"node=2:5020/52 a.lst hpt:AreaMgr", "Robo", "AreaMgr"},
      {"node=2:5020/52 a.lst crashmail", "Robo", ""},  // signs with its SYSOP name
      {"node=2:5020/52 a.lst auto", "Robo", ""},       // any robot's own names
      {"node=2:5020/52 a.lst hpt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node + " " + c.robot);
    std::string uplink = c.robot.empty() ? "password=x" : "robot=" + c.robot;
    ParsedConfig p = parse_config("sysop=John Doe\naddress=2:5020/1042\n" + c.node + "\nuplink=2:5020/52 " +
                     uplink + "\n");
    ASSERT_EQ(p.result, 0) << p.output;
    // The name is empty where robot= says nothing about who signs the answer. Where both names are
    // given, the one on the node line wins: hpt:AreaMgr with robot=Robo gives AreaMgr.
    EXPECT_EQ(p.config.uplinks[0].robot_name, c.from);
  }
  // The answer to such a request is harvested.
  TempDir tmp;
  make_dir(tmp.path("netmail"));
  std::string cfg = tmp.path("quorvex.cfg");
  write_file(cfg, "netmail=" + tmp.path("netmail") +
                      "\nsysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 hub.lst hpt\n"
                      "uplink=2:5020/52 robot=\"Area Fix\"\n");
  MsgFields reply;
  // The name from robot=, with its blank, and not the AreaFix that requests to hpt use by default:
  // this is the name the harvest has to accept.
  reply.from = "Area Fix";
  reply.subject = "Areafix reply: list request";
  reply.body = "\x01INTL 2:5020/1042 2:5020/52\rAvailable areas for 2:5020/1042\r\r"
               "*    FIDOTEST ............................................. \"FidoNet test echo\"\r";
  write_file(tmp.path("netmail/5.msg"), build_msg(reply));
  RunResult r = run_quorvex({"-c", cfg}, tmp.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  // A harvested reply is removed from the netmail directory, and its area line arrives in hub.lst
  // without the flag, the dots and the quotes.
  EXPECT_FALSE(file_exists(tmp.path("netmail/5.msg")));
  EXPECT_EQ(read_file(tmp.path("hub.lst")), "FIDOTEST FidoNet test echo\r\n");
}

TEST(Request, MessageNumbers) {
  struct Case {
    const char* name;
    uint32_t number;
  } names[] = {{"7.msg", 7},       {"0012.MSG", 12}, {"12abc.msg", 12}, {"abc.msg", 0},
               {"99.txt", 0},      {".msg", 0},      {"1.msg", 1},
               {"99999999999.msg", UINT32_MAX}};
  // The leading digits count and what follows them is skipped, so 12abc.msg is 12; the extension
  // matches in either case. No digits or another extension gives 0, and a number too big for 32
  // bits stops at UINT32_MAX instead of wrapping to a small one.
  for (const Case& c : names) EXPECT_EQ(message_number(c.name), c.number) << c.name;
  EXPECT_EQ(next_message_number(0), 2u);  // an empty directory: never 1.msg
  EXPECT_EQ(next_message_number(1), 2u);
  EXPECT_EQ(next_message_number(41), 42u);
  // Zero can't be a message number here, so it can stand for "none left". Adding one to UINT32_MAX
  // would wrap to the same value.
  EXPECT_EQ(next_message_number(UINT32_MAX), 0u);  // none is left
}

}  // namespace
