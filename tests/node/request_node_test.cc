// request_node_test.cc: --request on a node: numbers, serials, passwords, faults, two runs at once.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base_files.h"
#include "driver.h"
#include "request.h"
#include "paths.h"
#include "test_util.h"

namespace {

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
  // What a tosser that keeps what it sent does: the Sent bit on every
  // message, so that no request waits any more.
  void mark_sent() {
    for (const std::string& name : messages()) {
      std::string bytes = read_file(netmail + "/" + name);
      bytes[186] = static_cast<char>(bytes[186] | FTS_SENT);
      write_file(netmail + "/" + name, bytes);
    }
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

// A request to an uplink in another FidoNet zone comes from the node's own
// address: INTL tells the zones; one into another network is refused.
TEST(RequestRun, AnotherZoneOfTheNetwork) {
  Node node;
  node.configure("node=1:153/757@fidonet a.lst hpt\nuplink=1:153/757@fidonet password=Sekr1t\n"
                 "node=21:1/100 b.lst hpt\nuplink=21:1/100 password=Other9\n");
  RunResult r = node.run({"--request", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "No request to 21:1/100: no own address in zone 21\n"
                      "Requested the list from 1:153/757@fidonet to AreaFix: " +
                          node.shown("2.msg") + "\n");
  std::string bytes = read_file(node.netmail + "/2.msg");
  EXPECT_NE(bytes.find("\x01INTL 1:153/757 2:5020/1042\r"), std::string::npos);
  EXPECT_NE(bytes.find("\x01MSGID: 2:5020/1042 "), std::string::npos);
  EXPECT_EQ(node.messages(), std::vector<std::string>{"2.msg"});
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
  // Upper-case digits, as another program or an editor may write them.
  node.mark_sent();
  write_file(node.netmail + "/" + SERIAL_FILE_NAME, "FFFFFFF4\n");
  ASSERT_EQ(node.run({"--request"}).status, 0);
  EXPECT_EQ(serial_of(read_file(node.netmail + "/4.msg")), "fffffff5");
  EXPECT_EQ(read_file(node.netmail + "/" + SERIAL_FILE_NAME), "fffffff6\n");
  for (const char* name : {"/4.msg", "/5.msg"}) std::remove((node.netmail + name).c_str());
  // Where no serial is left, nothing is written.
  node.mark_sent();
  write_file(node.netmail + "/" + SERIAL_FILE_NAME, "ffffffff\n");
  RunResult r = node.run({"--request"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "Can't write " + node.shown(SERIAL_FILE_NAME) + ": no serial number is left\n");
  EXPECT_EQ(node.messages().size(), 2u);
  // A serial file that says no serial is not counted from the clock again:
  // that could give out one of the serials it held.
  for (const char* text : {"", "garbage\n", "0000012\n", "0000001x\n"}) {
    SCOPED_TRACE(text);
    write_file(node.netmail + "/" + SERIAL_FILE_NAME, text);
    r = node.run({"--request"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              "Can't read " + node.shown(SERIAL_FILE_NAME) + ": it holds no serial number\n");
    EXPECT_EQ(node.messages().size(), 2u);
    EXPECT_EQ(read_file(node.netmail + "/" + SERIAL_FILE_NAME), text);
  }
}

// A request that an earlier run wrote and the tosser has not sent yet is not
// written again, in a dry run either; one to another robot, another address
// or with another password is no such request; once sent (the Sent bit, or
// the message gone), the next run asks again.
TEST(RequestRun, ARequestStillWaitingIsNotWrittenAgain) {
  Node node;
  std::string log = node.tmp.path("quorvex.log");
  node.configure(std::string(TWO_UPLINKS) + "log=" + log + "\n");
  ASSERT_EQ(node.run({"--request"}).status, 0);
  ASSERT_EQ(node.messages(), (std::vector<std::string>{"2.msg", "3.msg"}));
  const std::string first = shown_path(node.netmail + "/2.msg");
  const std::string second = shown_path(node.netmail + "/3.msg");
  const std::string waits = "Request to 2:5020/52 still waits in " + first +
                            ": not written again\n"
                            "Request to 2:5020/77 still waits in " + second +
                            ": not written again\n";
  RunResult dry = node.run({"--request", "-n"});
  EXPECT_EQ(dry.output, waits);
  RunResult quiet = node.run({"--request", "--strict"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  RunResult verbose = node.run({"--request", "-v"});
  EXPECT_EQ(verbose.output, waits);
  EXPECT_EQ(node.messages().size(), 2u);
  EXPECT_NE(read_file(log).find("Request to 2:5020/52 still waits in"), std::string::npos);
  // Another password: the waiting one is no longer this uplink's request.
  node.configure("node=2:5020/52 a.lst crashmail\nnode=2:5020/77 b.lst hpt\n"
                 "uplink=2:5020/52 password=Sekr1t\nuplink=2:5020/77 password=Changed\n");
  RunResult changed = node.run({"--request", "-v"});
  EXPECT_EQ(changed.output.rfind("Request to 2:5020/52 still waits in " + first +
                                     ": not written again\nRequested the list from 2:5020/77",
                                 0),
            0u)
      << changed.output;
  EXPECT_EQ(node.messages().size(), 3u);
  // Sent, or gone: asked again.
  node.mark_sent();
  std::remove((node.netmail + "/4.msg").c_str());
  ASSERT_EQ(node.run({"--request"}).status, 0);
  EXPECT_EQ(node.messages().size(), 4u);
}

// A node whose netmail is only in a base: a request that still waits there
// unsent is not written again either.
TEST(RequestRun, ARequestStillWaitingInTheBaseIsNotWrittenAgain) {
  for (bool squish : {false, true}) {
    SCOPED_TRACE(squish ? "Squish" : "JAM");
    TempDir dir;
    std::string base = dir.path("netmail");
    if (squish)
      write_squish(base, {});
    else
      write_jam(base, {});
    std::string cfg = dir.path("quorvex.cfg");
    write_file(cfg, "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe.lst fastecho\n"
                    "uplink=2:5020/52 password=Sekr1t\n" +
                        std::string(squish ? "squish=" : "jam=") + base + "\n");
    if (!WINDOWS_HOST) std::filesystem::permissions(cfg, std::filesystem::perms(0600));
    ASSERT_EQ(run_quorvex({"-c", cfg, "--request"}, dir.dir).status, 0);
    RunResult again = run_quorvex({"-c", cfg, "--request", "-v"}, dir.dir);
    EXPECT_EQ(again.status, 0);
    const std::string said = "Request to 2:5020/52 still waits in " + shown_path(dir.path(""));
    EXPECT_EQ(again.output.rfind(said, 0), 0u)
        << again.output;
    size_t requests = 0;
    for (const std::string& subject :
         squish ? read_squish(base).subjects : read_jam(base).live_subjects)
      requests += subject == "Sekr1t";
    EXPECT_EQ(requests, 1u);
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
       "Unknown uplink setting *:\nuplink=2:5020/52 password=* *\n"},
      {"uplink=2:5020/52 PASSWORD=\"Sekr1t", "Incorrect Uplink line:\nuplink=2:5020/52 PASSWORD=*\n"},
      {"uplink=2:5020/53 password=Sekr1t",
       "No node= line for the Uplink line:\nuplink=2:5020/53 password=*\n"},
      {"uplink=2:5020/52 password=" + std::string(72, 'S'),
       "Value too long:\nuplink=2:5020/52 password=*\n"},
      // A password written wrongly: without its name, after a blank or a
      // ':', under a misspelt name, in quotes as a whole.
      {"uplink=2:5020/52 Sekr1t", "Unknown uplink setting *:\nuplink=2:5020/52 *\n"},
      {"uplink=2:5020/52 prune Sekr1t", "Unknown uplink setting *:\nuplink=2:5020/52 prune *\n"},
      {"uplink=2:5020/52 password Sekr1t",
       "Incorrect Uplink line:\nuplink=2:5020/52 password *\n"},
      {"uplink=2:5020/52 password:Sekr1t", "Unknown uplink setting *:\nuplink=2:5020/52 *\n"},
      {"uplink=2:5020/52 pasword=Sekr1t",
       "Unknown uplink setting pasword:\nuplink=2:5020/52 pasword=*\n"},
      {"uplink=2:5020/52 \"password=Sekr1t\"",
       "Unknown uplink setting \"password:\nuplink=2:5020/52 \"password=*\n"},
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

// However a line with a password is written, and whatever its key, no output
// of any kind shows the password: not the console of a run, of -v, of the
// dry run or of --request, not the log, not the journal's stream.
TEST(RequestRun, NoOutputShowsAPasswordHoweverWritten) {
  const std::string lines[] = {
      "uplink=2:5020/52password=Sekr1t",
      "uplink=2:5020/52,password=Sekr1t",
      "uplink=2:5020/52\xA0password=Sekr1t",
      "uplink=2:5020/52\xC2\xA0password=Sekr1t",
      "uplink =2:5020/52 password=Sekr1t",
      "uplink 2:5020/52 password=Sekr1t",
      "uplinks=2:5020/52 password=Sekr1t",
      " uplink=2:5020/52 password=Sekr1t",
      "\tUPLINK=2:5020/52 PASSWORD=\"Sekr1t x\"",
      "uplink=2:5020/52 password = Sekr1t",
      "uplink=2:5020/52 prune,password=Sekr1t",
      "uplink=2:5020/52 password:\"Sekr1t x\"",
      "password=Sekr1t",
      "Password: Sekr1t",
      "uplink:2:5020/52 password Sekr1t",
      "node=2:5020/52 password=Sekr1t hpt",
      "node=2:5020/52 a.lst password=Sekr1t",
      "sysop=John password=Sekr1t",
      "log=password=Sekr1t",
      "aka=2:5020/1043 John password=Sekr1t",
      "netmail=password,Sekr1t",
      "uplink=2:5020/52 robot=\"password: Sekr1t\"",
      "uplink=2:5020/52 robot=password=Sekr1t",
  };
  const std::vector<std::vector<std::string>> runs = {
      {}, {"-v"}, {"-vv"}, {"-n"}, {"-n", "-v"}, {"--request"}, {"--request", "-n"}, {"--strict"}};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Node node;
    std::string log = node.tmp.path("quorvex.log");
    node.configure("log=" + log + "\nnode=2:5020/52 a.lst hpt\n" + line + "\n");
    bool shown = false;
    for (const std::vector<std::string>& args : runs) {
      RunResult r = node.run(args);
      EXPECT_EQ(r.output.find("Sekr1t"), std::string::npos) << r.output;
      shown = shown || r.output.find('*') != std::string::npos;
    }
    // The line is shown, with its password masked.
    EXPECT_TRUE(shown);
    if (file_exists(log)) {
      EXPECT_EQ(read_file(log).find("Sekr1t"), std::string::npos) << read_file(log);
    }
#ifndef _WIN32
    std::string out = node.tmp.path("journal.out");
    write_file(out, "");
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    std::string command = "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" +
                          std::to_string(st.st_ino) + " '" + QUORVEX_BINARY + "' -v -c '" +
                          node.tmp.path("quorvex.cfg") + "' >> '" + out + "'";
    EXPECT_NE(std::system(command.c_str()), -1);  // the shell ran; the output tells the rest
    std::string stream = read_file(out);
    EXPECT_NE(stream.find('<'), std::string::npos);
    EXPECT_EQ(stream.find("Sekr1t"), std::string::npos) << stream;
#endif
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

// Permission bits, umasks and access lists are POSIX's.
#ifndef _WIN32
TEST(RequestRun, RequestFileModeIsLessTheUmask) {
  struct Case {
    unsigned umask;
    unsigned mode;
  } cases[] = {{022, 0640}, {077, 0600}, {002, 0660}, {0, 0660}, {027, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
    Node node;
    node.configure("node=2:5020/52 a.lst hpt\nuplink=2:5020/52 password=Sekr1t\n");
    mode_t before = ::umask(c.umask);
    RunResult r = node.run({"--request"});
    ::umask(before);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> written = node.messages();
    ASSERT_EQ(written.size(), 1u);
    struct stat st;
    ASSERT_EQ(::stat((node.netmail + "/" + written[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// Sets the file's extended access list, as setfacl does: the owner's,
// group's and others' entries from bits, then named entries, then the mask.
// False where the file system keeps no access lists.
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};
bool set_access_list(const std::string& path, unsigned bits, const std::vector<AclEntry>& named,
                     unsigned mask) {
  std::vector<AclEntry> entries = {{0x01, static_cast<uint16_t>(bits >> 6 & 7), 0xffffffff}};
  for (const AclEntry& e : named)
    if (e.tag == 0x02) entries.push_back(e);
  entries.push_back({0x04, static_cast<uint16_t>(bits >> 3 & 7), 0xffffffff});
  for (const AclEntry& e : named)
    if (e.tag == 0x08) entries.push_back(e);
  entries.push_back({0x10, static_cast<uint16_t>(mask), 0xffffffff});
  entries.push_back({0x20, static_cast<uint16_t>(bits & 7), 0xffffffff});
  std::string blob;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>(v >> (8 * i) & 0xff);
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return ::setxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0) == 0;
}

TEST(RequestRun, PasswordsReadableThroughAnAccessListAreRefused) {
  struct Case {
    const char* what;
    std::vector<AclEntry> named;
    unsigned mask;
    int status;
  } cases[] = {
      {"another user may read", {{0x02, 4, 4242}}, 6, 1},
      {"another group may read", {{0x08, 4, 4243}}, 4, 1},
      {"another user may only write", {{0x02, 2, 4242}}, 6, 0},
      {"the mask takes the read away", {{0x02, 6, 4242}}, 2, 0},
      {"the owning group named", {{0x08, 4, static_cast<uint32_t>(::getgid())}}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.configure(TWO_UPLINKS, 0600);
    if (!set_access_list(node.tmp.path("quorvex.cfg"), 0600, c.named, c.mask))
      GTEST_SKIP() << "the file system here keeps no access lists: " << std::strerror(errno);
    RunResult r = node.run({"--request"});
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status) {
      EXPECT_EQ(r.output,
                node.tmp.path("quorvex.cfg") + " holds passwords and is readable by others\n");
    }
    EXPECT_EQ(r.output.find("Sekr1t"), std::string::npos);
  }
}
#endif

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
    // The run that came second found the first one's requests waiting.
    EXPECT_EQ(node.messages().size(), 8u * (round + 1)) << round;
    node.mark_sent();
  }
  std::vector<std::string> names = node.messages();
  ASSERT_EQ(names.size(), 40u);
  std::set<std::string> serials;
  std::set<uint32_t> numbers;
  for (const std::string& name : names) {
    numbers.insert(message_number(name.c_str()));
    serials.insert(serial_of(read_file(node.netmail + "/" + name)));
  }
  EXPECT_EQ(serials.size(), 40u);
  EXPECT_EQ(*numbers.begin(), 2u);
  EXPECT_EQ(*numbers.rbegin(), 41u);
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
  EXPECT_EQ(run_in_process(tosser, {"-c", cfg.c_str(), "--request"}), 0) << tosser.output;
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
    EXPECT_EQ(run_in_process(faults, {"-c", cfg.c_str(), "--request"}), 1);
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
  std::set<std::string> serials;
  size_t written = 0;
  for (int fail_at = 1;; ++fail_at) {
    SCOPED_TRACE(fail_at);
    FaultPlatform faults;
    faults.fail_at = fail_at;
    int status = run_in_process(faults, {"-c", cfg.c_str(), "--request"});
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
