// config_test.cc: the configuration reader.
#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"

namespace {

// Feeds configuration texts to the reader and compares three things: the result code, the printed
// output and the Config left behind. Most tests are tables whose rows go through parse_config;
// those that depend on real files, links or a missing file call read_config in a temporary
// directory with a CapturePlatform. The expected codes are 0 for accepted, 1 for a file that can't
// be opened, 2 for a bad or overlong line, 3 for an unknown tosser and 4 for missing required
// lines. A line that is merely ignored is reported but leaves the result at 0.
TEST(Config, NetmailAndSysop) {
  // POSIX adds '/' unless the value ends in one; Windows adds '\\' unless
  // it ends in either separator.
  struct Case {
    const char* line;
    // A run compares just one of the two directories, chosen by WINDOWS_HOST, so a changed rule
    // for one system shows up only when the tests run there.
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
    ParsedConfig p = parse_config(std::string(c.line) + "\n");
    EXPECT_EQ(p.result, 0) << c.line;
    EXPECT_STREQ(p.config.netmail_dir, WINDOWS_HOST ? c.windows_dir : c.posix_dir) << c.line;
    EXPECT_EQ(p.output, "");
  }
  // A blank in front of the name is kept, unlike blanks behind it, and the carriage return of a
  // DOS line end does not become part of the name.
  EXPECT_STREQ(parse_config("sysop= The Sysop\n").config.sysop_name, " The Sysop");
  EXPECT_STREQ(parse_config("SYSOP=Joe\r\n").config.sysop_name, "Joe");
  // No netmail line: the current directory is searched.
  EXPECT_STREQ(parse_config("sysop=Joe\n").config.netmail_dir, "");
}

// What an address line leaves: the result, the address, and the message.
struct AddressCase {
  std::string line;
  int result;
  // For a refused line these are the values of an untouched address: net and node 0, any_zone
  // true, zone and point 0.
  uint32_t net, node;
  bool any_zone;
  uint16_t zone, point;
  std::string output;  // "" for none; "=" for the line's own report
};

// This message stands alone, without the offending line, whereas "Value too long:" is followed by
// the line itself.
const char* const TWO_D = "You must specify 2d-address!\n";

// The zone decides how strictly the line is read. Without one, "123/45.6" is accepted and the ".6"
// dropped; with one, ".7" is the point and a stray "x" after the number refuses the line. Each
// number is tried at 65535, which fits, and at 65536, which does not.
TEST(Config, Address) {
  // 63 characters is the longest domain accepted; the row with one more expects the value to be
  // too long rather than the address to be malformed.
  std::string domain63(63, 'd');
  AddressCase cases[] = {
      // The two-number form, as it always was: any zone, point 0, whatever
      // follows the node number ignored; numbers of 16 bits, as in node= lines.
      {"address=123/45", 0, 123, 45, true, 0, 0, ""},
      {"address=123/45.6", 0, 123, 45, true, 0, 0, ""},
      {"address= 123/ 45", 0, 123, 45, true, 0, 0, ""},
      {"ADDRESS=\t5020/1042 ; me", 0, 5020, 1042, true, 0, 0, ""},
      {"address=5020/1042@fidonet", 0, 5020, 1042, true, 0, 0, ""},
      {"address=65535/65535", 0, 65535, 65535, true, 0, 0, ""},
      {"address=70000/1", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=1/65536", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=4294967295/0", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=123 / 45", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=+123/45", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=123/-45", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=123", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=4294967296/1", 2, 0, 0, true, 0, 0, TWO_D},
      // The full forms.
      {"address=2:123/45", 0, 123, 45, false, 2, 0, ""},
      {"address=2:5020/1042.7", 0, 5020, 1042, false, 2, 7, ""},
      {"address=21:1/150@fsxnet", 0, 1, 150, false, 21, 0, ""},
      {"address=2:5020/1042.7@fidonet \t", 0, 5020, 1042, false, 2, 7, ""},
      {"address= 0:0/0.0", 0, 0, 0, false, 0, 0, ""},
      {"address=65535:65535/65535.65535", 0, 65535, 65535, false, 65535, 65535, ""},
      {"address=1:1/1@" + domain63, 0, 1, 1, false, 1, 0, ""},
      {"address=1:1/1@" + domain63 + "d", 2, 0, 0, true, 0, 0, "="},
      {"address=65536:1/1", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=1:65536/1", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=1:1/65536", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=1:1/1.65536", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2: 5020/1042", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020 /1042", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020/ 1042", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020/1042.", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020/1042@", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020/1042@fido!net", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020/1042x", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020/1042 John", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:5020", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=2:/1042", 2, 0, 0, true, 0, 0, TWO_D},
      {"address=:5020/1042", 2, 0, 0, true, 0, 0, TWO_D},
  };
  for (const AddressCase& c : cases) {
    ParsedConfig p = parse_config(c.line + "\n");
    EXPECT_EQ(p.result, c.result) << c.line;
    EXPECT_EQ(p.config.address.net, c.net) << c.line;
    EXPECT_EQ(p.config.address.node, c.node) << c.line;
    EXPECT_EQ(p.config.address.any_zone, c.any_zone) << c.line;
    EXPECT_EQ(p.config.address.zone, c.zone) << c.line;
    EXPECT_EQ(p.config.address.point, c.point) << c.line;
    // has_address must stay false after a refused line.
    EXPECT_EQ(p.config.has_address, c.result == 0) << c.line;
    // "=" stands for a report that quotes the row's own line, which saves writing long lines twice
    // in the table.
    EXPECT_EQ(p.output, c.output == "=" ? "Value too long:\n" + c.line + "\n" : c.output)
        << c.line;
  }
}

// In the two-number form the address ends with the digits of the node, and the path may follow at
// once: "123/1.lst" gives node 1 and the path ".lst". With a zone, ".3" and "@fsxnet" belong to
// the address, and a blank or tab sets off the path.
TEST(Config, NodeLines) {
  struct Case {
    const char* line;
    uint16_t net, node;
    bool any_zone;
    uint16_t zone, point;
    TosserKind kind;
    const char* path;
    // The address as it was written, including an inner blank ("123/ 1"), a point of 0 and the
    // domain, not a text rebuilt from the numbers.
    const char* address_text;
  } cases[] = {
      {"node=123/1 lists/uplink.lst fastecho", 123, 1, true, 0, 0, TOSSER_FASTECHO,
       "lists/uplink.lst", "123/1"},
      {"Node=123/1 uplink.lst GEcho", 123, 1, true, 0, 0, TOSSER_GECHO, "uplink.lst", "123/1"},
      {"node=123/1/lists/uplink.lst squish", 123, 1, true, 0, 0, TOSSER_SQAFIX,
       "/lists/uplink.lst", "123/1"},
      {"node=123/1.lst squish", 123, 1, true, 0, 0, TOSSER_SQAFIX, ".lst", "123/1"},
      {"node=123/ 1 uplink.lst squish more words", 123, 1, true, 0, 0, TOSSER_SQAFIX,
       "uplink.lst", "123/ 1"},
      {"node=\t65535/65535\tx.lst\tFASTECHO;c", 65535, 65535, true, 0, 0, TOSSER_FASTECHO,
       "x.lst", "65535/65535"},
      {"node=2:5020/52 fe.lst fastecho", 5020, 52, false, 2, 0, TOSSER_FASTECHO, "fe.lst",
       "2:5020/52"},
      {"node= 2:5020/52.0@fidonet\tfe.lst fastecho", 5020, 52, false, 2, 0, TOSSER_FASTECHO,
       "fe.lst", "2:5020/52.0@fidonet"},
      {"node=21:1/100.3@fsxnet fsx.lst gecho", 1, 100, false, 21, 3, TOSSER_GECHO, "fsx.lst",
       "21:1/100.3@fsxnet"},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(std::string(c.line) + "\n");
    ASSERT_EQ(p.result, 0) << c.line << p.output;
    // An assertion, since the checks below read the first entry and mean nothing if there is none.
    ASSERT_EQ(p.config.uplink_count, 1u) << c.line;
    const UplinkEntry& u = p.config.uplinks[0];
    EXPECT_EQ(u.address.net, c.net) << c.line;
    EXPECT_EQ(u.address.node, c.node) << c.line;
    EXPECT_EQ(u.address.any_zone, c.any_zone) << c.line;
    EXPECT_EQ(u.address.zone, c.zone) << c.line;
    EXPECT_EQ(u.address.point, c.point) << c.line;
    EXPECT_EQ(u.kind, c.kind) << c.line;
    EXPECT_STREQ(u.path, c.path) << c.line;
    EXPECT_STREQ(u.address_text, c.address_text) << c.line;
  }
}

// With a zone given, the path may not touch the address: "2:5020/52x.lst" is refused, although
// "123/1.lst" without a zone is split in two. The row with 120 zeros has an address text of 129
// characters, too long to keep even though its numbers are small.
TEST(Config, NodeLinesRefused) {
  struct Case {
    std::string line;
    int result;
    const char* label;
  } cases[] = {
      {"node=70000/1 x.lst gecho", 2, "Incorrect Node line:"},
      {"node=1/65536 x.lst gecho", 2, "Incorrect Node line:"},
      {"node=65536:1/1 x.lst gecho", 2, "Incorrect Node line:"},
      {"node=2:1/1.65536 x.lst gecho", 2, "Incorrect Node line:"},
      {"node=2:5020/52x.lst gecho", 2, "Incorrect Node line:"},
      {"node=2:5020/52.x.lst gecho", 2, "Incorrect Node line:"},
      {"node=2:5020/52@ x.lst gecho", 2, "Incorrect Node line:"},
      {"node=2:5020 x.lst gecho", 2, "Incorrect Node line:"},
      {"node=2:5020/52 x.lst", 2, "Incorrect Node line:"},
      {"node=2:5020/52@" + std::string(64, 'd') + " x.lst gecho", 2, "Value too long:"},
      {"node=" + std::string(120, '0') + "2:5020/52 x.lst gecho", 2, "Value too long:"},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(c.line + "\n");
    EXPECT_EQ(p.result, c.result) << c.line;
    EXPECT_EQ(p.output, std::string(c.label) + "\n" + c.line + "\n");
    // A refused line must not leave a half-filled entry behind.
    EXPECT_EQ(p.config.uplink_count, 0u) << c.line;
  }
  // The longest address text that is kept.
  std::string zeros(127 - 9, '0');
  ParsedConfig p = parse_config("node=" + zeros + "2:5020/52 x.lst gecho\n");
  EXPECT_EQ(p.result, 0) << p.output;
  EXPECT_EQ(std::string(p.config.uplinks[0].address_text), zeros + "2:5020/52");
}

// An aka takes an optional name of its own after the address. Blanks inside the name stay as they
// are ("Jon  Doe"). The two-number form is stricter than in address= lines: "5020/1043.5" and
// "5020/1043John" are refused here.
TEST(Config, AkaLines) {
  struct Case {
    std::string line;
    uint32_t net, node;
    bool any_zone;
    uint16_t zone, point;
    // Empty when the line names nobody.
    const char* sysop_name;
  } cases[] = {
      {"aka=21:1/150", 1, 150, false, 21, 0, ""},
      {"AKA=21:1/150@fsxnet John Smith", 1, 150, false, 21, 0, "John Smith"},
      {"aka= 227:1/400.2\t Jon  Doe ;with a comment", 1, 400, false, 227, 2, "Jon  Doe"},  // the blank before the comment is no part of the name
      {"aka=5020/1043", 5020, 1043, true, 0, 0, ""},
      {"aka=5020/ 1043 Jo", 5020, 1043, true, 0, 0, "Jo"},
      {"aka=65535:65535/65535.65535", 65535, 65535, false, 65535, 65535, ""},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(c.line + "\n");
    ASSERT_EQ(p.result, 0) << c.line << p.output;
    ASSERT_EQ(p.config.aka_count, 1u) << c.line;
    const OwnAddress& a = p.config.akas[0];
    EXPECT_EQ(a.address.net, c.net) << c.line;
    EXPECT_EQ(a.address.node, c.node) << c.line;
    EXPECT_EQ(a.address.any_zone, c.any_zone) << c.line;
    EXPECT_EQ(a.address.zone, c.zone) << c.line;
    EXPECT_EQ(a.address.point, c.point) << c.line;
    EXPECT_STREQ(a.sysop_name, c.sysop_name) << c.line;
    EXPECT_FALSE(p.config.has_address) << "an aka is no address= line";
  }

  // Malformed addresses and overlong values both give result 2, so the label is what tells them
  // apart.
  struct Bad {
    std::string line;
    const char* label;
  } bad[] = {
      {"aka=", "Incorrect Aka line:"},
      {"aka=21", "Incorrect Aka line:"},
      {"aka=5020/1043.5", "Incorrect Aka line:"},
      {"aka=5020/1043John", "Incorrect Aka line:"},
      {"aka=70000/1", "Incorrect Aka line:"},
      {"aka=1/70000", "Incorrect Aka line:"},
      {"aka=1:1/1.70000", "Incorrect Aka line:"},
      {"aka=21:1/150Jo", "Incorrect Aka line:"},
      {"aka=21 :1/150", "Incorrect Aka line:"},
      {"aka=21:1/150 " + std::string(80, 'n'), "Value too long:"},
      {"aka=21:1/150@" + std::string(64, 'd'), "Value too long:"},
  };
  for (const Bad& c : bad) {
    ParsedConfig p = parse_config(c.line + "\n");
    EXPECT_EQ(p.result, 2) << c.line;
    EXPECT_EQ(p.output, std::string(c.label) + "\n" + c.line + "\n");
    EXPECT_EQ(p.config.aka_count, 0u) << c.line;
  }
  // 79 characters is the longest name kept; the table above refuses 80.
  ParsedConfig p = parse_config("aka=21:1/150 " + std::string(79, 'n') + "\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(std::string(p.config.akas[0].sysop_name), std::string(79, 'n'));
}

// The 32nd entry must hold zone 32, which shows that the order of the lines is kept. One line more
// gives result 2 and leaves the 32 entries counted.
TEST(Config, ThirtyTwoAkasAndNoMore) {
  std::string text;
  for (int i = 1; i <= 32; ++i) text += "aka=" + std::to_string(i) + ":1/1\n";
  ParsedConfig p = parse_config(text);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.config.aka_count, 32u);
  EXPECT_EQ(p.config.akas[31].address.zone, 32);
  p = parse_config(text + "aka=33:1/1 Jo\n");
  EXPECT_EQ(p.result, 2);
  EXPECT_EQ(p.output, "Too many addresses:\naka=33:1/1 Jo\n");
  EXPECT_EQ(p.config.aka_count, 32u);
}

// Rows hold whole texts, line ends included, because some need two lines. Quoted lines lack their
// comment: "uplink.lst ;gecho" is reported up to the blank before the semicolon. The row with
// "%s%n" must come out unchanged, so the text of a line may not be used as a print format.
TEST(Config, Failures) {
  std::string path300(300, 'p');
  // 80 characters are too long for a tosser's name and give 2, while a short unknown name such as
  // "sqafix" gives 3.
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
      // The log must be no file that a run reads or rewrites.
      {"log=quorvex.cfg\n", 2, "Log file is the configuration:\nlog=quorvex.cfg\n"},
      {"log=./quorvex.cfg\n", 2, "Log file is the configuration:\nlog=./quorvex.cfg\n"},
      {"node=1/1 a.lst gecho\nlog=a.lst\n", 2, "Log file used twice:\nlog=a.lst\n"},
      {"log=./a.$$$\nnode=1/1 a.lst gecho\n", 2, "Log file used twice:\nlog=./a.$$$\n"},
      {"log=quorvex.lck\n", 2, "Log file used twice:\nlog=quorvex.lck\n"},
      {"node=1/1 a.lst gecho\nlog=quorvex.log\n", 0, ""},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(c.text);
    EXPECT_EQ(p.result, c.result) << c.text;
    // The whole output is compared, so a second message after a fatal line would fail the row. In
    // the log rows the log= line is the one reported, even when the node= line it clashes with
    // comes later.
    EXPECT_EQ(p.output, c.output) << c.text;
  }
}

// silent_after=: whole days, 21 unless given, 0 for never.
TEST(Config, SilentAfter) {
  struct Case {
    const char* text;
    int result;
    // A refused value leaves the default of 21 in place. The upper limit is tried on both sides:
    // 36500 is taken, 36501 is not.
    uint32_t days;
  } cases[] = {
      {"", 0, 21},          {"silent_after=7\n", 0, 7},       {"SILENT_AFTER=0\n", 0, 0},
      {"silent_after=36500 ;x\n", 0, 36500},                  {"silent_after=36501\n", 2, 21},
      {"silent_after=\n", 2, 21}, {"silent_after=-1\n", 2, 21}, {"silent_after=3 weeks\n", 2, 21},
      {"silent_after=99999999999\n", 2, 21},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(c.text);
    EXPECT_EQ(p.result, c.result) << c.text;
    EXPECT_EQ(p.config.silent_days, c.days) << c.text;
    if (c.result) {
      // 29 is the length of the label with its line end; the quoted line behind it is not
      // compared.
      EXPECT_EQ(p.output.substr(0, 29), "Incorrect Silent_after line:\n") << c.text;
    }
  }
}

// Every value here has the greatest length that is accepted: 255 for a list's path, 79 for the
// sysop's name, and 254 for a netmail directory that still gets a separator.
TEST(Config, LimitsThatJustFit) {
  std::string path255(255, 'p');
  ParsedConfig p = parse_config("node=1/1 " + path255 + " gecho\nnetmail=" + std::string(254, 'n') +
                   "\nsysop=" + std::string(79, 's') + "\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_STREQ(p.config.uplinks[0].path, path255.c_str());
  EXPECT_EQ(std::string(p.config.netmail_dir), std::string(254, 'n') + DIRECTORY_SEPARATOR);
  EXPECT_EQ(std::string(p.config.sysop_name), std::string(79, 's'));
  EXPECT_EQ(parse_config("netmail=" + std::string(255, 'n') + "\n").result, 2);
  EXPECT_EQ(parse_config("netmail=" + std::string(254, 'n') + "/\n").result, 0);
}

// Works like the test of the 32 akas: the entry after the last place is refused with 2, its line
// is quoted, and the 16 before it remain.
TEST(Config, SixteenUplinksAndNoMore) {
  std::string text;
  for (int i = 1; i <= 16; ++i) text += "node=1/" + std::to_string(i) + " l" + std::to_string(i) + " gecho\n";
  ParsedConfig p = parse_config(text);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.config.uplink_count, 16u);
  EXPECT_EQ(p.config.uplinks[15].address.node, 16);
  p = parse_config(text + "node=1/17 l17 squish\n");
  EXPECT_EQ(p.result, 2);
  EXPECT_EQ(p.output, "Too many uplinks:\nnode=1/17 l17 squish\n");
  EXPECT_EQ(p.config.uplink_count, 16u);
}

// Only a line with nothing on it and lines with "#" or ";" in the first column pass in silence. A
// blank before "#", a line of blanks, or a blank between key and "=" makes the line unknown; it is
// reported as written, and the result stays 0.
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
    ParsedConfig p = parse_config(c.line + "\n");
    EXPECT_EQ(p.result, 0) << c.line;
    EXPECT_EQ(p.output, c.reported ? "Incorrect line in config ignored:\n" + c.line + "\n" : "")
        << c.line;
  }
}

TEST(Config, WholeFile) {
  // Puts together DOS line ends, a repeated address= line and a final line without any line end.
  // Two node= lines for the same address are no clash: each becomes an entry with its own list and
  // tosser.
  ParsedConfig p = parse_config(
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
  EXPECT_EQ(p.config.address.node, 999u);  // the last one counts
  ASSERT_EQ(p.config.uplink_count, 3u);
  EXPECT_STREQ(p.config.uplinks[1].path, "same.lst");
  EXPECT_STREQ(p.config.uplinks[2].path, "sq.lst");

  // parse_config is expected to give 0 even for an empty text; missing required lines are tested
  // through read_config further down.
  EXPECT_EQ(parse_config("").result, 0);
  EXPECT_EQ(parse_config("# only\n;comments\n").config.uplink_count, 0u);
}

TEST(Config, CtrlZ) {
  // Ctrl-Z first on a line ends the file; inside a line it ends that line.
  ParsedConfig p = parse_config("sysop=Joe\n\x1A" "node=1/1 a gecho\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.config.uplink_count, 0u);
  // The literal is in two parts because a \x escape takes all hex digits that follow, and the
  // first letters of "address" are hex digits.
  p = parse_config("sysop=Joe\x1A" "address=1/2\n");
  EXPECT_STREQ(p.config.sysop_name, "Joe");
  // What follows the Ctrl-Z is read as a line of its own, so the address counts.
  EXPECT_EQ(p.config.address.node, 2u);
}

// A line longer than the 1023 characters of one piece is still one line.
TEST(Config, LongLines) {
  // Fills up with "x" to exactly len characters; a text already longer would be cut.
  auto pad = [](std::string text, size_t len) {
    text.resize(len, 'x');
    return text;
  };
  std::string first_1023 = pad("sysop=", 1023);
  // What the reader makes of "netmail=n" on this host. Rows that expect it show that the line
  // after the long one was still read.
  const std::string n = std::string("n") + DIRECTORY_SEPARATOR;
  // The lengths sit around the border of a piece: 1023 characters fill one exactly, so that the
  // line end, or a tail that looks like a node= line, falls into the next. That remainder must not
  // be taken for a new line. Reports quote only the first 1023 characters.
  struct Case {
    std::string text;
    int result;
    std::string output;
    uint32_t uplinks;
    std::string netmail_dir;
  } cases[] = {
      // The tail of a long comment is comment, whatever it looks like.
      {pad("#", 1023) + "node=1/1 a.lst gecho\n", 0, "", 0, ""},
      {pad("# ", 5000) + "\nnode=1/1 a.lst gecho\n", 0, "", 1, ""},
      {pad("sysop=Jo ;", 1023) + "netmail=/evil\n", 0, "", 0, ""},
      {pad(";", 3000) + "node=1/1 a.lst gecho\n", 0, "", 0, ""},
      // A long value is too long, however it goes on.
      {first_1023 + "x\n", 2, "Value too long:\n" + first_1023 + "\n", 0, ""},
      {pad("node=1/1 a.lst gecho ", 1023) + "x;\n", 2,
       "Value too long:\n" + pad("node=1/1 a.lst gecho ", 1023) + "\n", 0, ""},
      // A long line without a key is reported once, and reading goes on.
      {pad("y", 5000) + "\nnetmail=n\n", 0,
       "Incorrect line in config ignored:\n" + pad("y", 1023) + "\n", 0, n},
      // A line that just fits, and the next one.
      {pad("#", 1023) + "\nnetmail=n\n", 0, "", 0, n},
      {pad("#", 1024) + "\nnetmail=n\n", 0, "", 0, n},
      {pad("netmail=", 1023) + "\nnetmail=n\n", 2, "Value too long:\n" + pad("netmail=", 1023) + "\n",
       0, ""},
  };
  for (const Case& c : cases) {
    ParsedConfig p = parse_config(c.text);
    // Shows the start of the text only, as some rows are 5000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.output, c.output);
    EXPECT_EQ(p.config.uplink_count, c.uplinks);
    EXPECT_EQ(std::string(p.config.netmail_dir), c.netmail_dir);
  }
}

TEST(Config, ByteOrderMark) {
  // If the mark were not skipped, the first key would not be recognised and the line would be
  // reported as ignored.
  ParsedConfig p = parse_config("\xEF\xBB\xBFsysop=Joe\r\nnetmail=n\r\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.output, "");
  EXPECT_STREQ(p.config.sysop_name, "Joe");
  // Only at the very start of the file.
  p = parse_config("sysop=Joe\n\xEF\xBB\xBFnetmail=n\n");
  EXPECT_EQ(p.output, "Incorrect line in config ignored:\n\xEF\xBB\xBFnetmail=n\n");
  // A file with nothing but the mark counts as an empty one.
  p = parse_config("\xEF\xBB\xBF");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.output, "");
}

// Files named by the node= lines, in a directory where some of them exist.
TEST(Config, ListFilesThatMayNotBeUsed) {
  TempDir dir;
  ASSERT_TRUE(make_dir(dir.path("lists")));
  write_file(dir.path("lists/old.lst"), "");
  write_file(dir.path("lists/old.$$$"), "");
  // The same file under an unrelated name, so comparing the paths as text cannot find the clash;
  // the row with hard.lst needs the files themselves to be compared.
  ASSERT_TRUE(make_hard_link(dir.path("lists/old.lst"), dir.path("hard.lst")));
  // The target is relative to the directory of the link, not to the one the test runs in.
  bool linked = make_symlink("lists/old.lst", dir.path("soft.lst"));
  if (!WINDOWS_HOST) {
    ASSERT_TRUE(linked);
  }
  write_file(dir.path("quorvex.cfg"), "");
  const std::string d = dir.dir;
  struct Case {
    // The first line is accepted in every row; when there is a clash, it is reported on the
    // second.
    std::string first, second;  // node= values
    const char* label;          // nullptr: both accepted
  } cases[] = {
      // One tosser may share a list, written the same way.
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/lists/a.lst gecho", nullptr},
      {"1/1 " + d + "/lists/old.lst squish", "2:1/1 " + d + "/lists/old.lst squish", nullptr},
      // Not two tossers, nor one file written two ways.
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/lists/a.lst squish", "List file used twice:"},
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/lists/./a.lst gecho", "List file used twice:"},
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "//lists/a.lst gecho", "List file used twice:"},
      {"1/1 " + d + "/lists/old.lst gecho", "1/2 " + d + "/hard.lst gecho", "List file used twice:"},
      {"1/1 " + d + "/soft.lst gecho", "1/2 " + d + "/lists/old.lst fastecho", "List file used twice:"},
      {"1/1 " + d + "/none/a.lst gecho", "1/2 " + d + "/none/x/../a.lst gecho", "List file used twice:"},
      // Another list's temporary file, either way round.
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/lists/a.$$$ gecho", "List file used twice:"},
      // (The other way round, the first list is refused for its own name.)
      {"1/1 " + d + "/lists/./a.lst gecho", "1/2 " + d + "/lists/a.$$$ gecho", "List file used twice:"},
      // A list named like its own temporary file, alone or beside another.
      {"1/1 " + d + "/lists/b.lst gecho", "1/2 " + d + "/lists/a.$$$ gecho", "List file used twice:"},
      {"1/1 " + d + "/lists/b.lst gecho", "1/2 " + d + "/lists/old.$$$ fastecho", "List file used twice:"},
      {"1/1 " + d + "/lists/b.lst gecho", "1/2 " + d + "/lists/a.$$$.lst gecho", nullptr},
      // Two lists with one temporary name are converted one after the other.
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/lists/a.txt squish", nullptr},
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/lists/b.lst gecho", nullptr},
      // The configuration itself, or its temporary name.
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/./quorvex.cfg gecho",
       "List file is the configuration:"},
      {"1/1 " + d + "/lists/a.lst gecho", "1/2 " + d + "/quorvex gecho",
       nullptr},
  };
  // Copied into a vector because a row may have to be removed, which an array does not allow.
  std::vector<Case> rows(std::begin(cases), std::end(cases));
  // Where Windows makes no symbolic link for this user, its row goes.
  if (!linked)
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const Case& c) { return c.first.find("soft.lst") != std::string::npos; }),
               rows.end());
  for (const Case& c : rows) {
    std::string second = "node=" + c.second;
    // The configuration is a real file, rewritten for each row, since some rows name that very
    // file as a list.
    write_file(dir.path("quorvex.cfg"), "node=" + c.first + "\n" + second + "\n");
    CapturePlatform platform;
    Config config;
    std::string cfg = dir.path("quorvex.cfg");
    int result = read_config(platform, cfg.c_str(), cfg.c_str(), config);
    SCOPED_TRACE(c.first + " | " + c.second);
    if (c.label) {
      EXPECT_EQ(result, 2);
      EXPECT_EQ(platform.output, std::string(c.label) + "\n" + second + "\n");
      // The first list stays, and the refused one is not counted.
      EXPECT_EQ(config.uplink_count, 1u);
    } else {
      // The rows hold node= lines only, so an accepted pair still draws the two reports about
      // missing lines. They show that reading got to the end of the file.
      EXPECT_EQ(platform.output, "No address= line in " + cfg + "!\nNo sysop= line in " + cfg + "!\n");
      EXPECT_EQ(config.uplink_count, 2u);
    }
  }
  // A configuration named like a list's temporary file.
  write_file(dir.path("lists/q.$$$"), "node=1/1 " + d + "/lists/q.lst gecho\n");
  CapturePlatform platform;
  Config config;
  // The list itself is lists/q.lst, which does not exist; its temporary name q.$$$ is the
  // configuration being read. One node= line is therefore enough for the clash.
  std::string cfg = dir.path("lists/q.$$$");
  EXPECT_EQ(read_config(platform, cfg.c_str(), "q.$$$", config), 2);
  EXPECT_EQ(platform.output, "List file is the configuration:\nnode=1/1 " + d + "/lists/q.lst gecho\n");
}

// Everything missing is reported in one run, in the order address, sysop, node, and not just the
// first gap. An empty "sysop=" counts as given, while an aka= line does not replace address=.
TEST(Config, RequiredLines) {
  TempDir dir;
  std::string cfg = dir.path("node.cfg");
  struct Case {
    std::string text;
    std::string output;
  } cases[] = {
      {"sysop=J\naddress=1/1\nnode=1/2 a.lst gecho\n", ""},
      {"sysop=\naddress=2:1/1\naka=3:1/1\nnode=1/2 a.lst gecho\n", ""},
      {"sysop=J\nnode=1/2 a.lst gecho\naka=3:1/1\n", "No address= line in my.cfg!\n"},
      {"address=1/1\nnode=1/2 a.lst gecho\n", "No sysop= line in my.cfg!\n"},
      {"sysop=J\naddress=1/1\n", "No node= line in my.cfg!\n"},
      {"\xEF\xBB\xBF# nothing\n",
       "No address= line in my.cfg!\nNo sysop= line in my.cfg!\nNo node= line in my.cfg!\n"},
  };
  for (const Case& c : cases) {
    write_file(cfg, c.text);
    CapturePlatform platform;
    Config config;
    // The path that is opened and the name shown in messages are separate arguments: the file is
    // node.cfg, yet the reports say my.cfg.
    EXPECT_EQ(read_config(platform, cfg.c_str(), "my.cfg", config), c.output.empty() ? 0 : 4)
        << c.text;
    EXPECT_EQ(platform.output, c.output) << c.text;
  }
}

TEST(Config, FileThatCannotBeOpened) {
  TempDir dir;
  CapturePlatform platform;
  Config config;
  // The directory is new and nothing is written to it, so opening must fail with ENOENT;
  // host_reason supplies this system's wording for the comparison.
  std::string missing = dir.path("quorvex.cfg");
  EXPECT_EQ(read_config(platform, missing.c_str(), missing.c_str(), config), 1);
  EXPECT_EQ(platform.output, "Can't open " + missing + "! " + host_reason(ENOENT) + "\n");
}

}  // namespace

namespace {

// The example configurations that ship with the program read cleanly and show
// today's keys: an hpt hub, an own address in another network, a log.
TEST(Config, ShippedExamples) {
  for (const char* name : {"quorvex.cfg", "quorvex-windows.cfg"}) {
    // PROJECT_SOURCE_DIR must be a string literal, as it is joined with "/doc/" by the compiler.
    // The full path makes the test independent of the current directory.
    std::string path = PROJECT_SOURCE_DIR "/doc/" + std::string(name);
    CapturePlatform platform;
    Config config;
    EXPECT_EQ(read_config(platform, path.c_str(), path.c_str(), config), 0) << name;
    // Result 0 alone would not do, because ignored lines leave it at 0 too; the empty output shows
    // that every line was understood.
    EXPECT_EQ(platform.output, "") << name;
    // A change to the examples' node= or aka= lines has to be followed here: four uplinks with the
    // hpt one first, and one aka.
    ASSERT_EQ(config.uplink_count, 4u) << name;
    EXPECT_EQ(config.uplinks[0].kind, TOSSER_HPT) << name;
    EXPECT_EQ(config.aka_count, 1u) << name;
    EXPECT_NE(config.log_path[0], '\0') << name;
  }
}

}  // namespace

namespace {

// A blank that an editor or a comment leaves behind a name is no part of it:
// robots address "John Doe", never "John Doe ".
TEST(Config, NamesWithoutTrailingWhiteSpace) {
  for (const char* line : {"sysop=John Doe \n", "sysop=John Doe   ; the sysop\n", "sysop=John Doe\t\n"}) {
    // The aka has a blank, a tab and a comment behind its name, so both kinds of name are tried in
    // one text.
    std::string text = std::string(line) + "address=1/1\nnode=1/2 a.lst gecho\naka=2:1/3 Jon Smith \t;x\n";
    StringSource source(text);
    TextReader in(source);
    CapturePlatform platform;
    Config config;
    // Reads from a string through read_config_stream, so no file has to be made for each row.
    EXPECT_EQ(read_config_stream(platform, in, "quorvex.cfg", config), 0) << line;
    EXPECT_STREQ(config.sysop_name, "John Doe") << line;
    EXPECT_STREQ(config.akas[0].sysop_name, "Jon Smith") << line;
  }
}

}  // namespace
