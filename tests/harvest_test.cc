// harvest_test.cc: the netmail list harvester.
#include "harvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "msg_file.h"
#include "test_util.h"

namespace {

Config node_config(const std::string& netmail_dir = "") {
  Config config;
  std::snprintf(config.netmail_dir, sizeof config.netmail_dir, "%s", netmail_dir.c_str());
  std::snprintf(config.sysop_name, sizeof config.sysop_name, "John Doe");
  config.own_net = 5020;
  config.own_node = 1042;
  config.uplink_count = 2;
  config.uplinks[0] = {5020, 52, TOSSER_FASTECHO, "fe.lst"};
  config.uplinks[1] = {2, 3, TOSSER_GECHO, "ge.lst"};
  return config;
}

int select(const MsgFields& fields, const Config& config = node_config()) {
  std::string msg = build_msg(fields);
  return select_uplink(parse_msg_header(reinterpret_cast<const unsigned char*>(msg.data())),
                       config);
}

TEST(HarvestTests, EachFieldOnItsOwn) {
  struct Case {
    const char* name;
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
      {"sysop with a trailing blank", [](MsgFields& f) { f.to = "John Doe "; }, -1},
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
    MsgFields fields;
    c.change(fields);
    EXPECT_EQ(select(fields), c.slot) << c.name;
  }
}

TEST(HarvestTests, NumbersAndNames) {
  Config config = node_config();
  config.own_net = 65535;
  config.uplinks[0].net = 65535;
  MsgFields fields;
  fields.dest_net = 65535;
  fields.orig_net = 65535;
  EXPECT_EQ(select(fields, config), 0);

  // Two entries with one address: the first gets everything.
  config = node_config();
  config.uplinks[1] = config.uplinks[0];
  EXPECT_EQ(select(MsgFields(), config), 0);
  config.uplink_count = 0;
  EXPECT_EQ(select(MsgFields(), config), -1);

  // A name field without a zero byte is its 36 bytes, never more.
  config = node_config();
  std::string name36(36, 'N');
  std::snprintf(config.sysop_name, sizeof config.sysop_name, "%s", name36.c_str());
  fields = MsgFields();
  fields.to = name36;
  EXPECT_EQ(select(fields, config), 0);
  std::string name37 = name36 + "X";
  std::snprintf(config.sysop_name, sizeof config.sysop_name, "%s", name37.c_str());
  fields.to = name37;  // cut to 36 by the builder
  EXPECT_EQ(select(fields, config), -1);
}

std::string body_copy(const std::string& body, size_t block = 1) {
  StringSink sink;
  TextWriter out(sink);
  BodyState state = LINE_START;
  // Small blocks: the state must carry over from one to the next.
  for (size_t i = 0; i < body.size() && state != BODY_END; i += block)
    state = copy_body(state, body.data() + i, std::min(block, body.size() - i), out);
  out.flush();
  return sink.data;
}

TEST(HarvestTests, BodyCopy) {
  struct Case {
    std::string body;
    std::string appended;
  } cases[] = {
      {"Hello\r\x01X\rWorld\r" + std::string(1, '\0'), "Hello\r\nWorld\r\n"},
      {"\x01PID\rAreas\r", "Areas\r\n"},
      {"ab\x01" "de\r", "ab\x01" "de\r\n"},
      {"A\r\n\x01X\rB\r", "A\r\n\r\n\x01X\r\nB\r\n"},
      {"A\r\rB\r", "A\r\n\r\nB\r\n"},
      {"abc", "abc"},
      {std::string("abc\0def\r", 8), "abc"},
      {"\x01X", ""},
      {"x\x8Dy\r", "x\x8Dy\r\n"},
      {"\x1A\xFF\r", "\x1A\xFF\r\n"},
      {std::string("\x01" "CTL\0text\r", 10), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_copy(c.body, 1), c.appended);
    EXPECT_EQ(body_copy(c.body, 1000), c.appended);
  }
}

TEST(HarvestTests, MessageNamesAndOrder) {
  for (const char* yes : {"1.msg", "2.MSG", "x.Msg", "a b.msg"}) EXPECT_TRUE(is_message_name(yes)) << yes;
  for (const char* no : {"1.msg.bak", "1.ms", "msg", "1.pkt", "1msg"}) EXPECT_FALSE(is_message_name(no)) << no;

  std::vector<std::string> names = {"b.msg", "10.msg", "2.msg", "a.msg", "002.msg", "1.msg",
                                    "99999999999999999999999.msg", "3a.msg", "02.msg"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return message_name_less(a.c_str(), b.c_str());
  });
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "002.msg", "02.msg", "2.msg", "3a.msg",
                                             "10.msg", "99999999999999999999999.msg", "a.msg",
                                             "b.msg"}));
}

struct NetmailTest : ::testing::Test {
  void SetUp() override {
    netmail = dir.path("netmail");
    ASSERT_TRUE(make_dir(netmail));
    config = node_config(netmail + "/");
    std::snprintf(config.uplinks[0].path, PATH_CAPACITY, "%s", dir.path("fe.lst").c_str());
    std::snprintf(config.uplinks[1].path, PATH_CAPACITY, "%s", dir.path("ge.lst").c_str());
  }
  void put_msg(const std::string& name, const MsgFields& fields) {
    write_file(netmail + "/" + name, build_msg(fields));
  }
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

TEST_F(NetmailTest, AppendsRepliesInMessageOrderAndDeletesThem) {
  write_file(dir.path("fe.lst"), "OLD 1\r\n");
  put_msg("10.msg", reply("part two\r"));
  put_msg("9.MSG", reply("\x01MSGID: 5020/52 1\rpart one\r"));
  MsgFields other = reply("hello\r");
  other.to = "Jane";
  put_msg("11.msg", other);
  MsgFields second = reply("GEcho list\r");
  second.orig_net = 2, second.orig_node = 3, second.from = "GEcho";
  put_msg("12.msg", second);
  write_file(netmail + "/notes.txt", "not a message");

  harvest_netmail(platform, config, report);

  EXPECT_EQ(read_file(dir.path("fe.lst")), "OLD 1\r\npart one\r\npart two\r\n");
  EXPECT_EQ(read_file(dir.path("ge.lst")), "GEcho list\r\n");
  EXPECT_EQ(list_dir(netmail), (std::vector<std::string>{"11.msg", "notes.txt"}));
  EXPECT_EQ(platform.output, "");
  ASSERT_EQ(report.lists.size(), 2u);
  EXPECT_EQ(report.lists[0].path, dir.path("fe.lst"));
  EXPECT_EQ(report.lists[0].size_before, 7);
  EXPECT_EQ(report.lists[1].size_before, 0);
  EXPECT_EQ(report.messages.size(), 3u);
}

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

TEST_F(NetmailTest, HeaderOnlyReplyCreatesAnEmptyList) {
  put_msg("1.msg", reply(""));
  harvest_netmail(platform, config, report);
  EXPECT_EQ(read_file(dir.path("fe.lst")), "");
  EXPECT_TRUE(list_dir(netmail).empty());
}

TEST_F(NetmailTest, LinkToAMessageCounts) {
  put_msg("real.txt", reply("linked\r"));
  bool linked = make_symlink(netmail + "/real.txt", netmail + "/1.msg");
  if (!linked && WINDOWS_HOST) GTEST_SKIP() << "no symbolic links for this user of Windows";
  ASSERT_TRUE(linked);
  harvest_netmail(platform, config, report);
  EXPECT_EQ(read_file(dir.path("fe.lst")), "linked\r\n");
}

TEST_F(NetmailTest, ListThatCannotBeOpened) {
  std::snprintf(config.uplinks[0].path, PATH_CAPACITY, "%s", dir.path("no/such/dir.lst").c_str());
  put_msg("1.msg", reply("x\r"));
  harvest_netmail(platform, config, report);
  EXPECT_EQ(platform.output, "Can't open " + dir.path("no/such/dir.lst") + "\n");
  EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"});
}

TEST_F(NetmailTest, MissingNetmailDirectoryIsSilent) {
  std::snprintf(config.netmail_dir, PATH_CAPACITY, "%s", dir.path("gone/").c_str());
  harvest_netmail(platform, config, report);
  EXPECT_EQ(platform.output, "");
  EXPECT_EQ(list_dir(dir.dir), std::vector<std::string>{"netmail"});
}

TEST_F(NetmailTest, FailureWhileAppendingKeepsMessageAndList) {
  std::string body;
  for (int i = 0; body.size() < 3 * STREAM_BLOCK; ++i) body += "AREA" + std::to_string(i) + " x\r";
  for (const char* op : {"read", "write", "sync", "close"}) {
    for (bool existed : {true, false}) {
      if (existed)
        write_file(dir.path("fe.lst"), "OLD\r\n");
      else
        std::remove(dir.path("fe.lst").c_str());
      put_msg("1.msg", reply(body));
      FaultPlatform faulty;
      faulty.only = op;
      // The second read is the body's first block; the header was the first.
      faulty.fail_at = std::string(op) == "read" ? 3 : 1;
      HarvestReport r;
      harvest_netmail(faulty, config, r);
      EXPECT_EQ(faulty.failed_op, op);
      EXPECT_EQ(faulty.output, "Can't write " + dir.path("fe.lst") + "\n") << op;
      EXPECT_EQ(read_file(dir.path("fe.lst")), existed ? "OLD\r\n" : "<missing>") << op;
      EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"}) << op;
      EXPECT_TRUE(r.lists.empty());
    }
  }
}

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
  put_msg("2.msg", reply("small\r"));
  harvest_netmail(platform, config, report);
  std::string after = read_file(list);
  unmount(fs);
  // The big reply did not fit and stays; the small one went in.
  EXPECT_EQ(after, "OLD\r\nsmall\r\n");
  EXPECT_EQ(platform.output, "Can't write " + list + "\n");
  EXPECT_EQ(list_dir(netmail), std::vector<std::string>{"1.msg"});
}

}  // namespace
