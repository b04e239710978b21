// config_test.cc: the configuration reader.
#include "config.h"

#include <gtest/gtest.h>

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
  TextReader in(source);
  p.result = read_config_stream(platform, in, "quorvex.cfg", p.config);
  p.output = platform.output;
  return p;
}

TEST(Config, NetmailAndSysop) {
  // POSIX adds '/' unless the value ends in one; Windows adds '\\' unless
  // it ends in either separator.
  struct Case {
    const char* line;
    const char* posix_dir;
    const char* windows_dir;
  } cases[] = {
      {"netmail=/var/spool/fido/netmail", "/var/spool/fido/netmail/", "/var/spool/fido/netmail\\"},
      {"NETMAIL=/var/spool/fido/netmail/", "/var/spool/fido/netmail/", "/var/spool/fido/netmail/"},
      {"netmail=", "/", "\\"},
      {"netmail=netmail ;inbound", "netmail /", "netmail \\"},
      {"NetMail=D:\\FIDO\\NETMAIL\\", "D:\\FIDO\\NETMAIL\\/", "D:\\FIDO\\NETMAIL\\"},
      {"netmail=D:\\FIDO\\NETMAIL", "D:\\FIDO\\NETMAIL/", "D:\\FIDO\\NETMAIL\\"},
      {"netmail=D:", "D:/", "D:\\"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(std::string(c.line) + "\n");
    EXPECT_EQ(p.result, 0) << c.line;
    EXPECT_STREQ(p.config.netmail_dir, WINDOWS_HOST ? c.windows_dir : c.posix_dir) << c.line;
    EXPECT_EQ(p.output, "");
  }
  EXPECT_STREQ(parse("sysop= The Sysop\n").config.sysop_name, " The Sysop");
  EXPECT_STREQ(parse("SYSOP=Joe\r\n").config.sysop_name, "Joe");
  // No netmail line: the current directory is searched.
  EXPECT_STREQ(parse("sysop=Joe\n").config.netmail_dir, "");
}

TEST(Config, Address) {
  struct Case {
    const char* line;
    int result;
    uint32_t net, node;
  } cases[] = {
      {"address=123/45", 0, 123, 45},
      {"address=123/45.6", 0, 123, 45},
      {"address= 123/ 45", 0, 123, 45},
      {"ADDRESS=\t5020/1042 ; me", 0, 5020, 1042},
      {"address=4294967295/0", 0, 4294967295u, 0},
      {"address=123 / 45", 2, 0, 0},
      {"address=2:123/45", 2, 0, 0},
      {"address=+123/45", 2, 0, 0},
      {"address=123/-45", 2, 0, 0},
      {"address=123", 2, 0, 0},
      {"address=", 2, 0, 0},
      {"address=4294967296/1", 2, 0, 0},
  };
  for (const Case& c : cases) {
    Parsed p = parse(std::string(c.line) + "\n");
    EXPECT_EQ(p.result, c.result) << c.line;
    EXPECT_EQ(p.config.own_net, c.net) << c.line;
    EXPECT_EQ(p.config.own_node, c.node) << c.line;
    EXPECT_EQ(p.output, c.result ? "You must specify 2d-address!\n" : "") << c.line;
  }
}

TEST(Config, NodeLines) {
  struct Case {
    const char* line;
    uint16_t net, node;
    TosserKind kind;
    const char* path;
  } cases[] = {
      {"node=123/1 lists/uplink.lst fastecho", 123, 1, TOSSER_FASTECHO, "lists/uplink.lst"},
      {"Node=123/1 uplink.lst GEcho", 123, 1, TOSSER_GECHO, "uplink.lst"},
      {"node=123/1/lists/uplink.lst squish", 123, 1, TOSSER_SQUISH, "/lists/uplink.lst"},
      {"node=123/1 uplink.lst squish more words", 123, 1, TOSSER_SQUISH, "uplink.lst"},
      {"node=\t70000/65537\tx.lst\tFASTECHO;c", 4464, 1, TOSSER_FASTECHO, "x.lst"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(std::string(c.line) + "\n");
    ASSERT_EQ(p.result, 0) << c.line;
    ASSERT_EQ(p.config.uplink_count, 1u) << c.line;
    const UplinkEntry& u = p.config.uplinks[0];
    EXPECT_EQ(u.net, c.net) << c.line;
    EXPECT_EQ(u.node, c.node) << c.line;
    EXPECT_EQ(u.kind, c.kind) << c.line;
    EXPECT_STREQ(u.path, c.path) << c.line;
  }
}

TEST(Config, Failures) {
  std::string path300(300, 'p');
  std::string keyword80(80, 'k');
  struct Case {
    std::string text;
    int result;
    std::string output;
  } cases[] = {
      {"node=123/1 uplink.lst\n", 2, "Incorrect Node line:\nnode=123/1 uplink.lst\n"},
      {"node=123/1 uplink.lst ;gecho\n", 2, "Incorrect Node line:\nnode=123/1 uplink.lst \n"},
      {"node=123 / 1 a.lst gecho\n", 2, "Incorrect Node line:\nnode=123 / 1 a.lst gecho\n"},
      {"node=123/1 uplink.lst sqafix\n", 3, "Unknown tosser sqafix!\n"},
      {"node=1/1 " + path300 + " gecho\n", 2,
       "Value too long:\nnode=1/1 " + path300 + " gecho\n"},
      {"node=1/1 a.lst " + keyword80 + "\n", 2,
       "Value too long:\nnode=1/1 a.lst " + keyword80 + "\n"},
      {"netmail=" + path300 + "\n", 2, "Value too long:\nnetmail=" + path300 + "\n"},
      {"sysop=" + std::string(80, 's') + "\n", 2,
       "Value too long:\nsysop=" + std::string(80, 's') + "\n"},
      {"node=99999999999/1 a.lst gecho\n", 2,
       "Incorrect Node line:\nnode=99999999999/1 a.lst gecho\n"},
      // The reading stops at a fatal line: what follows is not read.
      {"node=1/1 a.lst x\nbad line\n", 3, "Unknown tosser x!\n"},
      {"%s%n\n", 0, "Incorrect line in config ignored:\n%s%n\n"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result, c.result) << c.text;
    EXPECT_EQ(p.output, c.output) << c.text;
  }
}

TEST(Config, LimitsThatJustFit) {
  std::string path255(255, 'p');
  Parsed p = parse("node=1/1 " + path255 + " gecho\nnetmail=" + std::string(254, 'n') +
                   "\nsysop=" + std::string(79, 's') + "\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_STREQ(p.config.uplinks[0].path, path255.c_str());
  EXPECT_EQ(std::string(p.config.netmail_dir), std::string(254, 'n') + DIRECTORY_SEPARATOR);
  EXPECT_EQ(std::string(p.config.sysop_name), std::string(79, 's'));
  EXPECT_EQ(parse("netmail=" + std::string(255, 'n') + "\n").result, 2);
  EXPECT_EQ(parse("netmail=" + std::string(254, 'n') + "/\n").result, 0);
}

TEST(Config, SixteenUplinksAndNoMore) {
  std::string text;
  for (int i = 1; i <= 16; ++i) text += "node=1/" + std::to_string(i) + " l" + std::to_string(i) + " gecho\n";
  Parsed p = parse(text);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.config.uplink_count, 16u);
  EXPECT_EQ(p.config.uplinks[15].node, 16);
  p = parse(text + "node=1/17 l17 squish\n");
  EXPECT_EQ(p.result, 2);
  EXPECT_EQ(p.output, "Too many uplinks:\nnode=1/17 l17 squish\n");
  EXPECT_EQ(p.config.uplink_count, 16u);
}

TEST(Config, IgnoredAndSkippedLines) {
  struct Case {
    std::string line;
    bool reported;
  } cases[] = {
      {"node = 123/1 uplink.lst gecho", true},
      {"# comment", false},
      {"  # comment", true},
      {";comment", false},
      {"   ", true},
      {"", false},
      {"sysop =Joe", true},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.line + "\n");
    EXPECT_EQ(p.result, 0) << c.line;
    EXPECT_EQ(p.output, c.reported ? "Incorrect line in config ignored:\n" + c.line + "\n" : "")
        << c.line;
  }
}

TEST(Config, WholeFile) {
  Parsed p = parse(
      "# my node\r\n"
      "netmail=/fido/netmail\r\n"
      "sysop=John Doe\r\n"
      "address=5020/1042\r\n"
      "node=5020/52 fe.lst fastecho\r\n"
      "node=5020/52 same.lst gecho\r\n"
      "address=5020/999\r\n"
      "node=2/3 sq.lst squish");  // the last line without a line end
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.output, "");
  EXPECT_EQ(p.config.own_node, 999u);  // the last one counts
  ASSERT_EQ(p.config.uplink_count, 3u);
  EXPECT_STREQ(p.config.uplinks[1].path, "same.lst");
  EXPECT_STREQ(p.config.uplinks[2].path, "sq.lst");

  EXPECT_EQ(parse("").result, 0);
  EXPECT_EQ(parse("# only\n;comments\n").config.uplink_count, 0u);
}

TEST(Config, CtrlZAndLongLines) {
  // Ctrl-Z first on a line ends the file; inside a line it ends that line.
  Parsed p = parse("sysop=Joe\n\x1A" "node=1/1 a gecho\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.config.uplink_count, 0u);
  p = parse("sysop=Joe\x1A" "address=1/2\n");
  EXPECT_STREQ(p.config.sysop_name, "Joe");
  EXPECT_EQ(p.config.own_node, 2u);
  // 5000 characters arrive in pieces, each judged as a line of its own.
  std::string line(5000, 'y');
  line[0] = 'x';
  p = parse(line + "\n");
  EXPECT_EQ(p.result, 0);
  std::string first = line.substr(0, 1023);
  EXPECT_EQ(p.output.substr(0, 34 + first.size() + 1),
            "Incorrect line in config ignored:\n" + first + "\n");
}

TEST(Config, FileThatCannotBeOpened) {
  TempDir dir;
  CapturePlatform platform;
  Config config;
  std::string missing = dir.path("quorvex.cfg");
  EXPECT_EQ(read_config(platform, missing.c_str(), config), 1);
  EXPECT_EQ(platform.output, "Can't open " + missing + "!\n");
}

}  // namespace
