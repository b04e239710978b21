// request_test.cc: --request: which uplinks get a %LIST request, its bytes, its number, its password.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "driver.h"
#include "msg_file.h"
#include "request.h"
#include "test_util.h"

namespace {

struct Parsed {
  int result = -1;
  Config config;
  std::string output;
};

Parsed parse(const std::string& text) {
  Parsed p;
  CapturePlatform platform;
  StringSource source(text);
  TextReader in(source, STREAM_BLOCK, CTRL_Z_ENDS);
  p.result = read_config_stream(platform, in, "quorvex.cfg", p.config);
  p.output = platform.output;
  return p;
}

void put_u16(std::string& msg, size_t offset, uint16_t value) {
  msg[offset] = static_cast<char>(value & 0xFF);
  msg[offset + 1] = static_cast<char>(value >> 8);
}

// The request as a tosser's own writer lays it out: the FTS-0001 fields
// from msg_file, the zone and point words behind them, the body.
std::string expected_request(const MsgFields& fields, uint16_t dest_zone, uint16_t orig_zone,
                             uint16_t dest_point, uint16_t orig_point) {
  std::string msg = build_msg(fields);
  put_u16(msg, 176, dest_zone);
  put_u16(msg, 178, orig_zone);
  put_u16(msg, 180, dest_point);
  put_u16(msg, 182, orig_point);
  return msg;
}

const LocalTime WRITTEN = {2026, 12, 24, 17, 5, 9};

TEST(Request, Bytes) {
  struct Case {
    const char* what;
    std::string config;
    MsgFields fields;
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
    Parsed p = parse("sysop=John Doe\n" + c.config);
    ASSERT_EQ(p.result, 0) << p.output;
    RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
    EXPECT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.requests.size(), 1u);
    RequestMessage m = plan.requests[0].message;
    m.serial = 0xbeef;
    m.time = WRITTEN;
    std::string bytes = build_request(m);
    std::string expected =
        expected_request(c.fields, c.dest_zone, c.orig_zone, c.dest_point, c.orig_point);
    EXPECT_EQ(bytes, expected);
    // What quorvex's own harvest reads of it: Local keeps it no reply.
    EXPECT_NE(static_cast<unsigned char>(bytes[186]) & 0x01, 0);  // Private
    EXPECT_NE(static_cast<unsigned char>(bytes[186]) & 0x80, 0);  // Kill/Sent
    EXPECT_NE(static_cast<unsigned char>(bytes[187]) & 0x01, 0);  // Local
  }
}

// Long names are cut to their fields, each with its zero byte.
TEST(Request, LongNamesKeepTheirZeroByte) {
  RequestMessage m;
  m.from_name = std::string(50, 'F');
  m.to_name = std::string(50, 'T');
  m.password = std::string(71, 'p');
  m.orig = {5020, 1042, 2, 0, false};
  m.dest = {5020, 52, 2, 0, false};
  std::string bytes = build_request(m);
  EXPECT_EQ(bytes.substr(0, 36), std::string(35, 'F') + '\0');
  EXPECT_EQ(bytes.substr(36, 36), std::string(35, 'T') + '\0');
  EXPECT_EQ(bytes.substr(72, 72), std::string(71, 'p') + '\0');
}

TEST(Request, WhichUplinksGetOne) {
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::string> to;  // "ADDRESS ROBOT" per request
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
      {"no own address in the uplink's zone",
       "node=3:633/1 a.lst hpt\nuplink=3:633/1 password=x\n", {},
       "No request to 3:633/1: no own address in zone 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed p = parse("sysop=John Doe\naddress=2:5020/1042\n" + c.lines);
    ASSERT_EQ(p.result, 0) << p.output;
    RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
    std::vector<std::string> to;
    for (const PlannedRequest& r : plan.requests)
      to.push_back(std::string(p.config.uplinks[r.uplink].address_text) + " " +
                   r.message.to_name);
    EXPECT_EQ(to, c.to);
    std::string problems;
    for (const std::string& line : plan.problems) problems += line + "\n";
    EXPECT_EQ(problems, c.problems);
  }
  // A two-number address= line has no zone: only an aka can serve.
  Parsed p = parse("sysop=John Doe\naddress=5020/1042\nnode=2:5020/52 a.lst hpt\n"
                   "uplink=2:5020/52 password=x\n");
  RequestPlan plan = plan_requests(p.config, "quorvex 1.0.0");
  EXPECT_TRUE(plan.requests.empty());
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0], "No request to 2:5020/52: no own address in zone 2");
}

// hpt and jNode sign with the name they were addressed by: robot= is then
// the From name their answers are taken by; a node= From name still counts.
TEST(Request, RobotNameOfAnswers) {
  struct Case {
    std::string node;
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
    Parsed p = parse("sysop=John Doe\naddress=2:5020/1042\n" + c.node + "\nuplink=2:5020/52 " +
                     uplink + "\n");
    ASSERT_EQ(p.result, 0) << p.output;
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
  reply.from = "Area Fix";
  reply.subject = "Areafix reply: list request";
  reply.body = "\x01INTL 2:5020/1042 2:5020/52\rAvailable areas for 2:5020/1042\r\r"
               "*    FIDOTEST ............................................. \"FidoNet test echo\"\r";
  write_file(tmp.path("netmail/5.msg"), build_msg(reply));
  RunResult r = run_quorvex({"-c", cfg}, tmp.dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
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
  for (const Case& c : names) EXPECT_EQ(message_number(c.name), c.number) << c.name;
  EXPECT_EQ(next_message_number(0), 2u);  // an empty directory: never 1.msg
  EXPECT_EQ(next_message_number(1), 2u);
  EXPECT_EQ(next_message_number(41), 42u);
  EXPECT_EQ(next_message_number(UINT32_MAX), 0u);  // none is left
}

// --- End to end, on the built binary -------------------------------------

struct Node {
  TempDir tmp;
  std::string netmail = tmp.path("netmail");
  Node() { make_dir(netmail); }
  void configure(const std::string& lines, unsigned mode = 0600) {
    std::string cfg = tmp.path("quorvex.cfg");
    write_file(cfg, "netmail=" + netmail + "\nsysop=John Doe\naddress=2:5020/1042\n" + lines);
    if (!WINDOWS_HOST) std::filesystem::permissions(cfg, static_cast<std::filesystem::perms>(mode));
  }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", tmp.path("quorvex.cfg")});
    return run_quorvex(args, tmp.dir);
  }
  // A file of the netmail directory as quorvex names it: behind the
  // separator that it adds to the directory, the host's own.
  std::string shown(const std::string& name) const {
    return netmail + DIRECTORY_SEPARATOR + name;
  }
  std::vector<std::string> messages() {
    std::vector<std::string> names;
    for (const std::string& name : list_dir(netmail))
      if (message_number(name.c_str())) names.push_back(name);
    return names;
  }
};

const char TWO_UPLINKS[] =
    "node=2:5020/52 a.lst crashmail\nnode=2:5020/77 b.lst hpt\n"
    "uplink=2:5020/52 password=Sekr1t\nuplink=2:5020/77 password=Other9\n";

// The MSGID serial of a request file.
std::string serial_of(const std::string& bytes) {
  size_t at = bytes.find("\x01MSGID: ");
  if (at == std::string::npos) return "";
  size_t blank = bytes.find(' ', at + 8);
  return bytes.substr(blank + 1, bytes.find('\r', blank) - blank - 1);
}

TEST(RequestRun, WritesAboveEveryNumberAndReplacesNothing) {
  Node node;
  node.configure(TWO_UPLINKS);
  // Numbers a tosser of *.msg reads, one of them the highwater mark; a
  // name of no number counts for none.
  std::vector<std::pair<std::string, std::string>> old = {
      {"1.msg", "highwater"}, {"7.msg", "seven"}, {"0012.MSG", "twelve"}, {"x.msg", "x"},
      {"40.txt", "no message"}};
  for (auto& [name, text] : old) write_file(node.netmail + "/" + name, text);
  RunResult r = node.run({"--request"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  for (auto& [name, text] : old) EXPECT_EQ(read_file(node.netmail + "/" + name), text);
  std::string first = read_file(node.netmail + "/13.msg");
  std::string second = read_file(node.netmail + "/14.msg");
  EXPECT_EQ(first.substr(36, 8), std::string("AreaFix\0", 8));
  EXPECT_EQ(first.substr(72, 7), std::string("Sekr1t\0", 7));
  EXPECT_EQ(second.substr(72, 7), std::string("Other9\0", 7));
  EXPECT_FALSE(file_exists(node.netmail + "/" + REQUEST_TEMP_NAME));
  // The serials follow each other, and the next run's come after them even
  // when the messages are gone.
  EXPECT_EQ(std::stoul(serial_of(second), nullptr, 16), std::stoul(serial_of(first), nullptr, 16) + 1);
  std::remove((node.netmail + "/13.msg").c_str());
  std::remove((node.netmail + "/14.msg").c_str());
  ASSERT_EQ(node.run({"--request"}).status, 0);
  std::string again = read_file(node.netmail + "/13.msg");
  EXPECT_GT(std::stoul(serial_of(again), nullptr, 16), std::stoul(serial_of(second), nullptr, 16));
}

// The clock gone back, or a clock that a serial outran: the serial file's
// last serial still counts.
TEST(RequestRun, SerialsNeverRepeat) {
  Node node;
  node.configure(TWO_UPLINKS);
  write_file(node.netmail + "/" + SERIAL_FILE_NAME, "fffffff0\n");
  ASSERT_EQ(node.run({"--request"}).status, 0);
  EXPECT_EQ(serial_of(read_file(node.netmail + "/2.msg")), "fffffff1");
  EXPECT_EQ(serial_of(read_file(node.netmail + "/3.msg")), "fffffff2");
  EXPECT_EQ(read_file(node.netmail + "/" + SERIAL_FILE_NAME), "fffffff2\n");
  // Where no serial is left, nothing is written.
  write_file(node.netmail + "/" + SERIAL_FILE_NAME, "ffffffff\n");
  RunResult r = node.run({"--request"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Can't write " + node.shown(SERIAL_FILE_NAME) + "\n");
  EXPECT_EQ(node.messages().size(), 2u);
  // A serial file that says no serial is not counted from the clock again:
  // that could give out one of the serials it held.
  for (const char* text : {"", "garbage\n", "0000012\n", "0000001x\n"}) {
    SCOPED_TRACE(text);
    write_file(node.netmail + "/" + SERIAL_FILE_NAME, text);
    r = node.run({"--request"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Can't read " + node.shown(SERIAL_FILE_NAME) + "\n");
    EXPECT_EQ(node.messages().size(), 2u);
    EXPECT_EQ(read_file(node.netmail + "/" + SERIAL_FILE_NAME), text);
  }
}

TEST(RequestRun, DryRunWritesNothing) {
  Node node;
  node.configure(std::string(TWO_UPLINKS) + "node=5020/9 c.lst hpt\nuplink=5020/9 password=p3\n");
  RunResult r = node.run({"--request", "-n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "No request to 5020/9: its address has no zone\n"
            "Would request the list from 2:5020/52\n"
            "Would request the list from 2:5020/77\n");
  EXPECT_TRUE(list_dir(node.netmail).empty());
}

TEST(RequestRun, VerboseAndLogNameEachRequestButNoPassword) {
  Node node;
  std::string log = node.tmp.path("quorvex.log");
  node.configure(std::string(TWO_UPLINKS) + "log=" + log + "\n");
  RunResult r = node.run({"--request", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Requested the list from 2:5020/52 to AreaFix: " + node.shown("2.msg") +
                          "\nRequested the list from 2:5020/77 to AreaFix: " +
                          node.shown("3.msg") + "\n");
  std::string logged = read_file(log);
  EXPECT_NE(logged.find("+ "), std::string::npos);
  EXPECT_NE(logged.find("requested the list from 2:5020/52 to AreaFix: " + node.shown("2.msg")),
            std::string::npos)
      << logged;
  for (const std::string& text : {r.output, logged}) {
    EXPECT_EQ(text.find("Sekr1t"), std::string::npos);
    EXPECT_EQ(text.find("Other9"), std::string::npos);
  }
  // Without a password anywhere, --request says so and writes nothing.
  Node bare;
  bare.configure("node=2:5020/52 a.lst hpt\n");
  r = bare.run({"--request"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "No uplink has a password: no request written\n");
  EXPECT_TRUE(list_dir(bare.netmail).empty());
}

// Every line about a bad uplink= line shows the password as "*", the log
// as well.
TEST(RequestRun, NoMessageShowsAPassword) {
  struct Case {
    std::string line;
    std::string output;
  } cases[] = {
      {"uplink=2:5020/52 password=Sekr1t prune=yes",
       "Incorrect Uplink line:\nuplink=2:5020/52 password=* prune=yes\n"},
      {"uplink=2:5020/52 password=\"Sekr1t x\" purge",
       "Unknown uplink setting purge:\nuplink=2:5020/52 password=* purge\n"},
      {"uplink=2:5020/52 PASSWORD=\"Sekr1t", "Incorrect Uplink line:\nuplink=2:5020/52 PASSWORD=*\n"},
      {"uplink=2:5020/53 password=Sekr1t",
       "No node= line for the Uplink line:\nuplink=2:5020/53 password=*\n"},
      {"uplink=2:5020/52 password=" + std::string(72, 'S'),
       "Value too long:\nuplink=2:5020/52 password=*\n"},
      // Too long for a line: its first piece is shown.
      {"uplink=2:5020/52 password=Sekr1t " + std::string(1100, 'S'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    Node node;
    std::string log = node.tmp.path("quorvex.log");
    node.configure("node=2:5020/52 a.lst hpt\n" + c.line + "\nlog=" + log + "\n");
    RunResult r = node.run({"--request"});
    EXPECT_EQ(r.status, 1);
    if (!c.output.empty()) {
      EXPECT_EQ(r.output, c.output);
    }
    EXPECT_EQ(r.output.find("Sekr1t"), std::string::npos) << r.output;
    EXPECT_EQ(read_file(log).find("Sekr1t"), std::string::npos);
  }
}

TEST(RequestRun, PasswordsReadableByOthersAreRefused) {
  if (WINDOWS_HOST) GTEST_SKIP() << "no permission bits for others on this host";
  struct Case {
    unsigned mode;
    bool password;
    int status;
  } cases[] = {
      {0600, true, 0}, {0640, true, 0}, {0660, true, 0},  // root:ftn 0640 is fine
      {0644, true, 1}, {0604, true, 1}, {0444, true, 1},
      {0644, false, 0},  // nothing to protect
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.password ? " password" : ""));
    Node node;
    node.configure(c.password ? TWO_UPLINKS : "node=2:5020/52 a.lst hpt\n", c.mode);
    // The harvest is refused as well: the file is unsafe whatever the run.
    for (std::vector<std::string> args : {std::vector<std::string>{"--request"},
                                          std::vector<std::string>{}}) {
      RunResult r = node.run(args);
      EXPECT_EQ(r.status, c.status);
      if (c.status) {
        EXPECT_EQ(r.output, node.tmp.path("quorvex.cfg") +
                                " holds passwords and is readable by others\n");
      }
    }
  }
}

// Two runs at once: every request gets a number of its own and a serial of
// its own, and no file is replaced.
TEST(RequestRun, TwoRunsAtOnce) {
  Node node;
  std::string lines;
  for (int i = 1; i <= 8; ++i) {
    std::string address = "2:5020/" + std::to_string(100 + i);
    lines += "node=" + address + " l" + std::to_string(i) + ".lst hpt\nuplink=" + address +
             " password=p" + std::to_string(i) + "\n";
  }
  node.configure(lines);
  for (int round = 0; round < 5; ++round) {
    RunResult a, b;
    std::thread first([&] { a = node.run({"--request"}); });
    std::thread second([&] { b = node.run({"--request"}); });
    first.join();
    second.join();
    EXPECT_EQ(a.status, 0) << a.output;
    EXPECT_EQ(b.status, 0) << b.output;
  }
  std::vector<std::string> names = node.messages();
  ASSERT_EQ(names.size(), 80u);
  std::set<std::string> serials;
  std::set<uint32_t> numbers;
  for (const std::string& name : names) {
    numbers.insert(message_number(name.c_str()));
    serials.insert(serial_of(read_file(node.netmail + "/" + name)));
  }
  EXPECT_EQ(serials.size(), 80u);
  EXPECT_EQ(*numbers.begin(), 2u);
  EXPECT_EQ(*numbers.rbegin(), 81u);
}

// A tosser that writes the chosen number between the scan and the rename:
// its message stays, the request takes the next number.
TEST(RequestRun, ANumberTakenMeanwhileIsSteppedOver) {
  struct Tosser : CapturePlatform {
    bool rename_new(const char* from, const char* to) override {
      if (!planted) {
        planted = true;
        write_file(to, "the tosser's");
      }
      return CapturePlatform::rename_new(from, to);
    }
    bool planted = false;
  };
  Node node;
  node.configure("node=2:5020/52 a.lst hpt\nuplink=2:5020/52 password=x\n");
  write_file(node.netmail + "/5.msg", "five");
  Tosser tosser;
  std::string cfg = node.tmp.path("quorvex.cfg");
  const char* argv[] = {"quorvex", "-c", cfg.c_str(), "--request", nullptr};
  EXPECT_EQ(quorvex_main(4, const_cast<char**>(argv), tosser), 0) << tosser.output;
  EXPECT_EQ(read_file(node.netmail + "/6.msg"), "the tosser's");
  EXPECT_EQ(read_file(node.netmail + "/7.msg").substr(36, 8), std::string("AreaFix\0", 8));
}

// A write that fails leaves no message and no temporary file behind.
TEST(RequestRun, AFailedWriteLeavesNothing) {
  // The serial file's own write, sync, directory sync and rename come first.
  struct Case {
    const char* op;
    int fail_at;
  } cases[] = {{"write", 2}, {"sync", 3}, {"rename", 2}, {"open", 4}};
  for (const Case& c : cases) {
    const char* op = c.op;
    SCOPED_TRACE(op);
    Node node;
    node.configure("node=2:5020/52 a.lst hpt\nuplink=2:5020/52 password=x\n");
    write_file(node.netmail + "/" + SERIAL_FILE_NAME, "00000100\n");
    FaultPlatform faults;
    faults.only = op;
    faults.fail_at = c.fail_at;
    std::string cfg = node.tmp.path("quorvex.cfg");
    const char* argv[] = {"quorvex", "-c", cfg.c_str(), "--request", nullptr};
    EXPECT_EQ(quorvex_main(4, const_cast<char**>(argv), faults), 1);
    EXPECT_EQ(faults.failed_op, op);
    EXPECT_NE(faults.output.find("Can't write the request to 2:5020/52"), std::string::npos)
        << faults.output;
    EXPECT_TRUE(node.messages().empty());
    EXPECT_FALSE(file_exists(node.netmail + "/" + REQUEST_TEMP_NAME));
  }
}

// Any one file operation of a --request run failing, one after the other:
// no run leaves a piece of a message or its temporary file, what it wrote
// is whole, and no serial is given out twice over all the runs.
TEST(RequestRun, AnyFailedOperation) {
  Node node;
  node.configure(TWO_UPLINKS);
  std::string cfg = node.tmp.path("quorvex.cfg");
  const char* argv[] = {"quorvex", "-c", cfg.c_str(), "--request", nullptr};
  std::set<std::string> serials;
  size_t written = 0;
  for (int fail_at = 1;; ++fail_at) {
    SCOPED_TRACE(fail_at);
    FaultPlatform faults;
    faults.fail_at = fail_at;
    int status = quorvex_main(4, const_cast<char**>(argv), faults);
    EXPECT_EQ(faults.output.find("Sekr1t"), std::string::npos);
    EXPECT_FALSE(file_exists(node.netmail + "/" + REQUEST_TEMP_NAME));
    for (const std::string& name : node.messages()) {
      std::string bytes = read_file(node.netmail + "/" + name);
      EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\r\0", 2)) << name;
      serials.insert(serial_of(bytes));
      std::remove((node.netmail + "/" + name).c_str());
      ++written;
    }
    if (faults.failed_op.empty()) {
      EXPECT_EQ(status, 0);
      break;
    }
    ASSERT_LT(fail_at, 200) << "the run never ends without a fault";
  }
  EXPECT_EQ(serials.size(), written);
}

}  // namespace
