// windows_test.cc: what only a Windows host has: drive letters and the
// program's path, device names, names Windows refuses, file attributes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "msg_file.h"
#include "test_util.h"

namespace {

const char* const NODE_CONFIG =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 ge.lst gecho\n";

MsgFields gecho_reply(const std::string& body) {
  MsgFields m;
  m.orig_node = 77, m.from = "GEcho", m.subject = "List request";
  m.body = body;
  return m;
}

bool set_attributes(const std::string& path, DWORD attributes) {
  std::wstring wide(path.begin(), path.end());
  return SetFileAttributesW(wide.c_str(), attributes) != 0;
}

// A directory on the drive that the test run maps for these tests (wine's
// runner maps T: to the machine's temporary directory; on Windows, map one
// with subst and name it in QUORVEX_TEST_DRIVE).
struct DriveTest : ::testing::Test {
  void SetUp() override {
    const char* drive = std::getenv("QUORVEX_TEST_DRIVE");
    if (!drive || std::strlen(drive) != 2 || drive[1] != ':')
      GTEST_SKIP() << "no drive mapped for the tests (QUORVEX_TEST_DRIVE)";
    letter = drive;
    std::random_device random;
    top = "qv-" + std::to_string(random());
    root = letter + "\\" + top;
    ASSERT_TRUE(make_dir(root));
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  // A node in dir: configuration, netmail with one reply, an old list.
  void node(const std::string& dir, const std::string& area) {
    ASSERT_TRUE(make_dir(dir));
    ASSERT_TRUE(make_dir(dir + "\\netmail"));
    write_file(dir + "\\quorvex.cfg", NODE_CONFIG);
    write_file(dir + "\\netmail\\1.msg", build_msg(gecho_reply("+" + area + "  x\r")));
  }
  std::string list(const std::string& dir) { return read_file(dir + "\\ge.lst"); }

  std::string letter;  // "T:"
  std::string top;     // the directory's name in the drive's root
  std::string root;    // "T:\qv-..."
};

// The program's directory becomes current, its drive the default drive:
// from another drive's current directory, the node on drive T: is served.
TEST_F(DriveTest, ProgramPathTable) {
  std::string tools = root + "\\TOOLS";
  std::string here = root + "\\HERE";
  node(tools, "IN.TOOLS");
  node(here, "IN.HERE");
  struct Case {
    std::string program;
    std::string cwd;
    std::vector<std::string> env;
    std::string served;  // the directory whose list gets the area
  } cases[] = {
      {letter + "\\" + top + "\\TOOLS\\QUORVEX.EXE", "C:\\", {}, tools},
      // The drive letter in either case, and both separators.
      {"t" + letter.substr(1) + "\\" + top + "\\tools\\quorvex.exe", "C:\\", {}, tools},
      {letter + "/" + top + "/TOOLS/quorvex.exe", "C:\\", {}, tools},
      // No backslash: the directory the program was started in.
      {"QUORVEX.EXE", here, {}, here},
      // "T:" is drive T's current directory: it stays as it was.
      {letter + "\\QUORVEX.EXE", "C:\\", {"=" + letter + "=" + here}, here},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    write_file(tools + "\\netmail\\1.msg", build_msg(gecho_reply("+IN.TOOLS  x\r")));
    write_file(here + "\\netmail\\1.msg", build_msg(gecho_reply("+IN.HERE  x\r")));
    std::remove((tools + "\\ge.lst").c_str());
    std::remove((here + "\\ge.lst").c_str());
    RunResult r = run_quorvex({}, c.cwd, c.program, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    std::string other = c.served == tools ? here : tools;
    EXPECT_EQ(list(c.served), crlf(c.served == tools ? "IN.TOOLS x\n" : "IN.HERE x\n"));
    EXPECT_EQ(list(other), "<missing>");
  }
}

// -c FILE: FILE's directory, on FILE's drive; "T:\quorvex.cfg" is the file in
// the root, whatever the drive's current directory.
TEST_F(DriveTest, ConfigurationOnAnotherDrive) {
  std::string tools = root + "\\TOOLS";
  node(tools, "IN.TOOLS");
  RunResult r = run_quorvex({"-v", "-c", tools + "\\quorvex.cfg"}, "C:\\");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Harvested netmail\\1.msg from 5020/77 -> ge.lst\n"
                      "Converted ge.lst for 5020/77: 1 area\n"
                      "  New area IN.TOOLS\n");
  EXPECT_EQ(list(tools), crlf("IN.TOOLS x\n"));

  write_file(letter + "\\quorvex-root-" + top + ".cfg", "sysop=J\naddress=1/1\nnode=1/2 "
                                                        + top + "\\r.lst gecho\n");
  write_file(root + "\\r.lst", crlf("+ROOT  r\n"));
  r = run_quorvex({"-c", letter + "\\quorvex-root-" + top + ".cfg"}, "C:\\",
                  QUORVEX_BINARY, {"=" + letter + "=" + tools});
  std::remove((letter + "\\quorvex-root-" + top + ".cfg").c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_file(root + "\\r.lst"), crlf("ROOT r\n"));
}

// Started by the name that Windows gives the program.
struct WindowsNode : NodeTest {
  RunResult run(const std::vector<std::string>& args = {}) {
    return run_quorvex(args, dir.dir, node + "\\quorvex.exe");
  }
};

// A device is never opened as a list, a message or the configuration,
// whatever its extension, and the run neither waits nor writes to it.
TEST_F(WindowsNode, DeviceNames) {
  const char* const devices[] = {"NUL", "con", "AUX.lst", "com1.txt", "LPT1", "prn.LST", "sub\\COM2.lst"};
  std::string cfg = "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n";
  std::string expected;
  int n = 1;
  for (const char* device : devices) {
    cfg += "node=5020/" + std::to_string(n) + " " + std::string(device) + " gecho\n";
    MsgFields m = gecho_reply("+TO.DEVICE  x\r");
    m.orig_node = static_cast<uint16_t>(n);
    write_file(node + "/netmail/" + std::to_string(n) + ".msg", build_msg(m));
    expected += "Can't open " + std::string(device) + ": a device\n";
    ++n;
  }
  write_file(node + "/quorvex.cfg", cfg);
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, expected);
  EXPECT_EQ(list_dir(node + "/netmail").size(), std::size(devices) + 1) << "replies kept";

  for (const char* device : {"NUL", "con.cfg", "AUX"}) {
    RunResult c = run({"-c", device});
    EXPECT_EQ(c.status, 1) << device;
    EXPECT_EQ(c.output, "Can't open " + std::string(device) + "! a device\n");
  }
}

// Names that Windows refuses are lists that cannot be opened; the reply
// stays.
TEST_F(WindowsNode, IllegalListNames) {
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 a*b.lst gecho\n"
             "node=5020/78 what?.lst gecho\n");
  write_file(node + "/netmail/1.msg", build_msg(gecho_reply("+A  a\r")));
  MsgFields second = gecho_reply("+B  b\r");
  second.orig_node = 78;
  write_file(node + "/netmail/2.msg", build_msg(second));
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  const std::string invalid = windows_reason(ERROR_INVALID_NAME);
  EXPECT_EQ(r.output,
            "Can't open a*b.lst.jnl: " + invalid + "\nCan't open what?.lst.jnl: " + invalid + "\n");
  EXPECT_EQ(list_dir(node + "/netmail"),
            (std::vector<std::string>{"1.msg", "2.msg", "quorvex.lck"}));
}

// Hidden and system messages are passed over like POSIX dot files; a
// message with the read-only attribute is read-only; *.msg in any case.
TEST_F(WindowsNode, MessageAttributes) {
  write_file(node + "/quorvex.cfg", NODE_CONFIG);
  const char* const names[] = {"1.msg", "2.msg", "3.msg", "4.MSG", "5.Msg"};
  int i = 1;
  for (const char* name : names)
    write_file(node + "/netmail/" + name,
               build_msg(gecho_reply("+AREA" + std::to_string(i++) + "  x\r")));
  ASSERT_TRUE(set_attributes(node + "/netmail/1.msg", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(set_attributes(node + "/netmail/2.msg", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(set_attributes(node + "/netmail/3.msg", FILE_ATTRIBUTE_READONLY));
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_file(node + "/ge.lst"), crlf("AREA4 x\nAREA5 x\n"));
  EXPECT_EQ(list_dir(node + "/netmail"),
            (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "quorvex.lck"}));
}

// The dry run takes a list's path apart at either separator, as the run
// does: a list in a directory that is not there cannot be harvested into.
TEST_F(WindowsNode, DryRunSplitsAListPathAtABackslash) {
  write_file(node + "/quorvex.cfg",
             "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 gone\\ge.lst gecho\n");
  write_file(node + "/netmail/1.msg", build_msg(gecho_reply("+A  a\r")));
  RunResult preview = run({"-n"});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.output,
            "Can't open gone\\ge.lst.jnl: " + windows_reason(ERROR_FILE_NOT_FOUND) + "\n"
            "Nothing was changed: 0 messages to harvest, 1 to leave, 0 new areas\n");
  RunResult real = run();
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.output, "Can't open gone\\ge.lst.jnl: " + missing_dir_reason() + "\n");
  EXPECT_TRUE(file_exists(node + "/netmail/1.msg"));
}

// Standard output is binary: a message goes out with its LF alone.
TEST_F(WindowsNode, OutputIsBinary) {
  RunResult r = run({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
}

}  // namespace
