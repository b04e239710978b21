// operator_test.cc: what a sysop meets: options, names, code pages, why messages stay, the default configuration.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver.h"
#include "msg_file.h"
#include "paths.h"
#include "base_files.h"
#include "test_util.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace {

// Every entry ends in a newline, so a test can append further keys directly. The sysop name, the
// node's address and the one uplink match what gecho() puts in a message, so an unmodified gecho()
// reply is one that gets harvested.
const char* const GECHO_CONFIG =
    "netmail=netmail\n"
    "sysop=John Doe\n"
    "address=2:5020/1042\n"
    "node=2:5020/77 ge.lst gecho\n";

// Builds a reply from the uplink 2:5020/77. Only the fields that tie it to GECHO_CONFIG are set;
// the rest keep the defaults of MsgFields. A test that wants a message to be left changes a single
// field of the result, so that just one reason applies.
MsgFields gecho(const std::string& body, const std::string& to = "John Doe") {
  MsgFields m;
  m.from = "GEcho";
  m.to = to;
  m.orig_net = 5020;
  m.orig_node = 77;
  m.body = body;
  return m;
}

// The expected output with the netmail directory's separator of the host,
// which the run adds behind "netmail=netmail".
std::string on_host(std::string text) {
  // The separator is the eighth character of "netmail/", hence at + 7, and the search resumes
  // behind it at at + 8. For "netmail/1.msg" found at 0, index 7 is replaced and "1.msg" is kept.
  for (size_t at = text.find("netmail/"); at != std::string::npos;
       at = text.find("netmail/", at + 8))
    text[at + 7] = DIRECTORY_SEPARATOR;
  return text;
}

// The usage text is taken from the program itself, so a change of its wording does not break the
// tests that expect it behind an error.
std::string usage_of(const NodeTest& t) { return t.run({"--help"}).output; }

struct OperatorNode : NodeTest {};

TEST_F(OperatorNode, OptionsByTheStandardRules) {
  config(GECHO_CONFIG);
  file("ge.lst", crlf("+SU.OS2  OS/2\n"));
  // Fetched once, before the runs, because each refused command line below must print exactly this
  // text after its message.
  std::string usage = usage_of(*this);
  // Bundled flags, and --wait with its value in the next word or after '='.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-vn"}, {"-nv"}, {"-n", "-v"}, {"--wait", "2", "-vn"},
        {"--wait=2", "-vn"}, {"--strict", "-nv"}, {"--dry-run", "--verbose"}}) {
    // Each spelling includes the dry run flag, so ge.lst stays unconverted and the next one meets
    // the same state. That is why a single expected text fits all seven.
    RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.output,
              "Would convert ge.lst: 1 area\n"
              "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas\n")
        << args[0];
  }
  // One refused command line and the first line it prints. A flag that needs a value fails when it
  // ends its bundle with no word after it, as in "-vc", and an empty value after '=' counts as
  // missing. In "-vx" only the unknown letter is named.
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"-c"}, "option requires an argument -- 'c'"},
      {{"-vc"}, "option requires an argument -- 'c'"},
      {{"--config"}, "option '--config' requires an argument"},
      {{"--config="}, "option '--config' requires an argument"},
      {{"--wait"}, "option '--wait' requires an argument"},
      {{"--wait", "soon"}, "Invalid --wait: soon (whole seconds, up to 999999)"},
      {{"-vx"}, "Unknown argument -x"},
      {{"--bogus=1"}, "Unknown argument --bogus=1"},
      {{"-v", "extra"}, "Unknown argument extra"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.said;
    // The whole output is compared, so nothing may be printed between the message and the usage,
    // or after it.
    EXPECT_EQ(r.output, c.said + "\n" + usage) << c.said;
  }
  // Checked once at the end: neither the dry runs nor the refused command lines may have converted
  // the list.
  EXPECT_EQ(file("ge.lst"), crlf("+SU.OS2  OS/2\n")) << "a bad command line does nothing";
}

TEST_F(OperatorNode, TrailingWhiteSpaceInNames) {
  // "sysop=NAME " and a blank before a comment: every reply is harvested.
  config("netmail=netmail\nsysop=John Doe   ; the sysop\naddress=2:5020/1042\n"
         "aka=21:1/150@fsxnet Jon Smith \t; there\n"
         "node=2:5020/77 ge.lst gecho\nnode=21:1/100@fsxnet fsx.lst gecho\n");
  msg("1.msg", gecho("+SU.OS2  OS/2\r"));
  // Here the blank is in the message's To field, while the configuration has its own blanks before
  // the comment sign. Both sides have to be trimmed for the names to match.
  msg("2.msg", gecho("+SU.GENERAL  General\r", "John Doe "));
  // The header fields set below hold only net and node. The INTL line supplies zone 21,
  // destination first and origin second, and that is what connects the reply with the fsxnet aka,
  // its own sysop name and the second uplink.
  MsgFields fsx = gecho("\x01INTL 21:1/150 21:1/100\r+FSX_GEN  General\r", "Jon Smith");
  fsx.orig_net = 1, fsx.orig_node = 100, fsx.dest_net = 1, fsx.dest_node = 150;
  msg("3.msg", fsx);
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  // Without -v a run that succeeds is silent, so an empty output also shows that no message raised
  // a problem.
  EXPECT_EQ(r.output, "");
  // Both replies end up in one list in the order of the messages, without the leading '+' and with
  // a single blank between the tag and the description.
  EXPECT_EQ(file("ge.lst"), crlf("SU.OS2 OS/2\nSU.GENERAL General\n"));
  EXPECT_EQ(file("fsx.lst"), crlf("FSX_GEN General\n"));
  // Harvested messages are deleted; the lock file is what remains in the directory after the run.
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

TEST_F(OperatorNode, NamesInTheMessagesCodePage) {
  // The configuration spells the name in UTF-8, with C3 B6 for the o umlaut. A message matches
  // when its own bytes, read in the code page of its CHRS line, give the same letter.
  config("netmail=netmail\nsysop=J\xC3\xB6rg Ulrich\naddress=2:5020/1042\n"
         "node=2:5020/77 ge.lst gecho\n");
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the C of CHRS is one. Byte 94 is the o umlaut in CP437 and in CP850, F6 is in Latin-1.
  msg("1.msg", gecho("\x01" "CHRS: CP437 2\r+A.CP437  a\r", "J\x94rg Ulrich"));
  msg("2.msg", gecho("\x01" "CHRS: LATIN-1 2\r+A.LATIN  b\r", "J\xF6rg Ulrich"));
  msg("3.msg", gecho("\x01" "CHRS: UTF-8 4\r+A.UTF8  c\r", "J\xC3\xB6rg Ulrich"));
  msg("4.msg", gecho("\x01" "CHRS: CP850 2\r+A.CP850  d\r", "J\x94rg Ulrich"));
  // In CP866 the byte is another letter; without a CHRS line the bytes are
  // compared as they are.
  msg("5.msg", gecho("\x01" "CHRS: CP866 2\r+A.CP866  e\r", "J\x94rg Ulrich"));
  // Byte 94 is compared with the configured bytes C3 B6 and differs, so this message stays
  // although the fifth and the first carry the same name bytes.
  msg("6.msg", gecho("+A.NONE  f\r", "J\x94rg Ulrich"));
  RunResult r = run({"-vv"});
  EXPECT_EQ(r.status, 0);
  // The name of a message that stays is printed with its original byte, not converted, so the
  // expected text holds \x94 as well.
  EXPECT_EQ(r.output, on_host(
            "Harvested netmail/1.msg from 2:5020/77 -> ge.lst\n"
            "Harvested netmail/2.msg from 2:5020/77 -> ge.lst\n"
            "Harvested netmail/3.msg from 2:5020/77 -> ge.lst\n"
            "Harvested netmail/4.msg from 2:5020/77 -> ge.lst\n"
            "Left netmail/5.msg: to another name (J\x94rg Ulrich)\n"
            "Left netmail/6.msg: to another name (J\x94rg Ulrich)\n"
            "Converted ge.lst for 2:5020/77: 4 areas\n"
            "  New area A.CP437\n  New area A.LATIN\n  New area A.UTF8\n  New area A.CP850\n"));
}

// Messages 1 to 7 each break one condition and 8 breaks none. The same directory is then read by a
// dry run, a full report and a short one, in that order, because only the dry run leaves message 8
// in place.
TEST_F(OperatorNode, WhyEachMessageStays) {
  config(GECHO_CONFIG);
  msg("1.msg", gecho("+A.ONE  one\r", "Jane Roe"));
  MsgFields other_node = gecho("+A.TWO  two\r");
  // The configured address ends in 1042, so this reply is meant for a neighbour.
  other_node.dest_node = 1043;
  msg("2.msg", other_node);
  MsgFields stranger = gecho("+A.THREE  three\r");
  stranger.orig_node = 78;
  msg("3.msg", stranger);
  MsgFields receipt = gecho("Your request was done\r");
  // The address is the uplink's, but neither the sender's name nor the subject is that of the
  // robot. Both are shown in the reason.
  receipt.from = "Someone";
  msg("4.msg", receipt);
  // The TOPT line adds point 7 to the destination. The net and node still match, so the point
  // alone keeps the message.
  msg("5.msg", gecho("\x01TOPT 7\r+A.FIVE  five\r"));
  MsgFields local = gecho("+A.SIX  six\r");
  // The attribute word alone makes this a local message; its addresses and names are those of a
  // valid reply.
  local.attribute = 0x0101;
  msg("6.msg", local);
  // FMPT needs the split literal, since F is a hex digit and would be read as part of \x01. TOPT
  // above does not, since T is none.
  msg("7.msg", gecho("\x01" "FMPT 3\r+A.SEVEN  seven\r"));
  msg("8.msg", gecho("+A.EIGHT  eight\r"));
  // The reasons without their verb, in message order, so that the dry run and the real run can be
  // checked against the same texts behind "Would leave " and "Left ".
  const char* const why[] = {
      "netmail/1.msg: to another name (Jane Roe)",
      "netmail/2.msg: not to the node",
      "netmail/3.msg: not from an uplink's address",
      "netmail/4.msg: not the robot's From or subject (Someone: List of areas available )",
      "netmail/5.msg: to a point (.7)",
      "netmail/6.msg: a local message (written here)",
      "netmail/7.msg: from a point (.3)",
  };
  std::string preview;
  for (const char* line : why) preview += std::string("Would leave ") + line + "\n";
  RunResult dry = run({"-n", "-vv"});
  EXPECT_EQ(dry.status, 0);
  // The dry run names the messages that stay before the one it would harvest; the real run further
  // down prints its harvest first.
  EXPECT_EQ(dry.output, on_host(preview +
                                    "Would harvest netmail/8.msg -> ge.lst\n"
                                    "Would convert ge.lst: 1 area\n"
                                    "  New area A.EIGHT\n"
                                    // The closing count agrees with the lines above it.
                                    "Nothing was changed: 1 message to harvest, 7 to leave, "
                                    "1 new area\n"));
  // One -v says nothing of them.
  std::string report;
  for (const char* line : why) report += std::string("Left ") + line + "\n";
  RunResult r = run({"-vv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, on_host("Harvested netmail/8.msg from 2:5020/77 -> ge.lst\n" + report +
                              "Converted ge.lst for 2:5020/77: 1 area\n  New area A.EIGHT\n"));
  r = run({"-v"});
  // Message 8 is gone and its area is in the list by now, so this run finds nothing to change.
  EXPECT_EQ(r.output, "Converted ge.lst for 2:5020/77: 1 area, unchanged\n");
}

TEST_F(OperatorNode, MissingNetmailDirectoryIsSaidOnEveryRunAndLogged) {
  // The directory's name is misspelt on purpose. The log file is set as well, because the problem
  // must reach it too and not only the output.
  config("netmail=netmal\nsysop=John Doe\naddress=2:5020/1042\nnode=2:5020/77 ge.lst gecho\n"
         "log=quorvex.log\n");
  file("ge.lst", crlf("+SU.OS2  OS/2\n"));
  const std::string said = "Can't read netmal" + std::string(1, DIRECTORY_SEPARATOR) + ": " +
                           host_reason(ENOENT) + "\n";
  // The lists are still converted, under their own locks.
  for (int i = 0; i < 2; ++i) {
    for (const char* option : {"", "-v"}) {
      // The empty option stands for a run without arguments; passing "" on would hand the program
      // an empty word instead.
      RunResult r = *option ? run({option}) : run();
      EXPECT_EQ(r.status, 0);
      // rfind with position 0 tests for a prefix. The problem must come first, while the lines
      // behind it depend on the option and on whether ge.lst was converted before.
      EXPECT_EQ(r.output.rfind(said, 0), 0u) << option << r.output;
    }
  }
  RunResult dry = run({"-n"});
  EXPECT_EQ(dry.status, 0);
  // The earlier runs have converted ge.lst already, hence "unchanged". The status stays 0 although
  // the directory could not be read.
  EXPECT_EQ(dry.output, said + "Would convert ge.lst: 1 area, unchanged\n"
                               "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas\n");
  std::string log = file("quorvex.log");
  size_t lines = 0;
  for (size_t at = log.find("Can't read netmal"); at != std::string::npos;
       at = log.find("Can't read netmal", at + 1))
    ++lines;
  // Two rounds of two options make four lines. The dry run said the same on its output but added
  // nothing to the log.
  EXPECT_EQ(lines, 4u) << log;
  // No lock file anywhere else.
  EXPECT_FALSE(file_exists(at("quorvex.lck")));
}

// The program as installed with a default configuration: without -c it reads
// that file, from its directory, and names it when it cannot.
TEST_F(OperatorNode, DefaultConfigurationPath) {
  ASSERT_TRUE(make_dir(at("etc")));
  // The paths in the file are relative to the directory it lies in: "../netmail" leads from etc
  // back to the node's netmail, and ge.lst is created inside etc.
  write_file(at("etc/quorvex.cfg"),
             "netmail=../netmail\nsysop=John Doe\naddress=2:5020/1042\nnode=2:5020/77 ge.lst gecho\n");
  msg("1.msg", gecho("+SU.OS2  OS/2\r"));
  // quorvex_main runs inside the test process and can leave it in another directory, so the
  // starting directory is kept and restored after each call.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::string config_path = at("etc/quorvex.cfg");
  // The program is called by a bare name and by a full path. The path must not lead it to a
  // configuration beside the program while a default is given.
  for (const std::string& program : {std::string("quorvex"), at("quorvex")}) {
    std::vector<std::string> args = {program, "-v"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must neither change nor go away before the
    // call returns. The null behind the last pointer is not counted in the 2 passed as argc.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    CapturePlatform platform;
    int status = quorvex_main(2, argv.data(), platform, config_path.c_str());
    std::filesystem::current_path(cwd);
    EXPECT_EQ(status, 0) << program;
    // The first pass harvests the message and the second finds the list up to date, so the
    // expected output depends on the order of the two names.
    EXPECT_EQ(platform.output, program == "quorvex"
                                   ? "Harvested " + shown_path("../netmail/1.msg") +
                                         " from 2:5020/77 -> ge.lst\n"
                                         "Converted ge.lst for 2:5020/77: 1 area\n  New area SU.OS2\n"
                                   : "Converted ge.lst for 2:5020/77: 1 area, unchanged\n")
        << program;
  }
  EXPECT_EQ(read_file(at("etc/ge.lst")), crlf("SU.OS2 OS/2\n"));
  // A missing one is named as it was looked for, with the reason.
  std::string missing = at("etc/none.cfg");
  std::string program = "quorvex";
  char* argv[] = {program.data(), nullptr};
  CapturePlatform platform;
  int status = quorvex_main(1, argv, platform, missing.c_str());
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(platform.output, "Can't open " + missing + "! " + host_reason(ENOENT) + "\n");
  // Without a default, the program's directory, named in the message.
  std::remove(at("quorvex.cfg").c_str());
  RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Can't open " + at("quorvex.cfg") + "! " + host_reason(ENOENT) + "\n");
}

#ifndef _WIN32
// The dry run's status is the run's under the same conditions: a netmail
// directory where the lock file cannot be made, and a read-only reply.
TEST_F(OperatorNode, DryRunAndRunAgreeOnWhatCannotBeDone) {
  config(GECHO_CONFIG);
  file("ge.lst", crlf("+SU.OS2  OS/2\n"));
  msg("1.msg", gecho("+A.ONE  one\r"));
  // A reply that cannot be written is left alone, not harvested, since harvesting ends with
  // deleting the message.
  ASSERT_EQ(::chmod(at("netmail/1.msg").c_str(), 0444), 0);
  RunResult dry = run({"-n"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.output, "Would leave netmail/1.msg: read-only\n"
                        "Would convert ge.lst: 1 area\n"
                        "Nothing was changed: 0 messages to harvest, 1 to leave, 0 new areas\n");
  RunResult r = run({"-vv"});
  EXPECT_EQ(r.status, 0);
  // Without message 1 the list is still converted, so both runs count one area and end with status
  // 0.
  EXPECT_EQ(r.output, "Left netmail/1.msg: read-only\nConverted ge.lst for 2:5020/77: 1 area\n");

  std::remove(at("netmail/quorvex.lck").c_str());
  // The tmpfs covers the directory and hides message 1. Mounting needs rights that a test run may
  // not have, so a refusal skips the test instead of failing it.
  if (!mount_tmpfs(at("netmail"), "1m")) GTEST_SKIP() << "mounting a tmpfs is refused here";
  // Written while the mount still accepts files; after the remount this would fail.
  msg("2.msg", gecho("+A.TWO  two\r"));
  bool read_only = remount_tmpfs(at("netmail"), "1m", true);
  if (!read_only) {
    // The skip returns from the test at once, so the mount has to be taken off first or it would
    // outlive the test.
    unmount(at("netmail"));
    GTEST_SKIP() << "remounting read-only is refused here";
  }
  dry = run({"-n"});
  r = run();
  // Both runs are done, so the mount goes before the checks, whatever they find.
  unmount(at("netmail"));
  const std::string said = "Can't open netmail/quorvex.lck: Read-only file system\n";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, said);
  // The dry run must fail too, rather than promise a harvest that the real run refuses to start.
  EXPECT_EQ(dry.status, r.status);
  EXPECT_EQ(dry.output, said);
}
#endif


TEST_F(OperatorNode, StrictMakesAProblemTheExitStatus) {
  // The second uplink's list lies in a directory that does not exist. This does no harm until a
  // reply for it arrives, as the first strict run shows with status 0.
  const std::string base = std::string(GECHO_CONFIG) + "node=2:463/1 gone/sq.lst squish\n";
  config(base);
  file("ge.lst", crlf("+SU.OS2  OS/2\n"));
  RunResult clean = run({"--strict"});
  EXPECT_EQ(clean.status, 0) << clean.output;
  // An ignored configuration line counts: the run did not do all that the
  // configuration asked; a mistyped key is one such line.
  for (const char* ignored_line : {"bogus line", "netmial=netmail", " netmail=netmail"}) {
    // Each round starts from the base again, so exactly one line is ignored. The leading blank in
    // the last case is enough to keep a valid key from being recognised.
    config(base + ignored_line + "\n");
    RunResult ignored = run({"--strict"});
    EXPECT_EQ(ignored.status, 2) << ignored.output;
    EXPECT_EQ(ignored.output,
              std::string("Incorrect line in config ignored:\n") + ignored_line + "\n");
    // The same ignored line leaves the status at 0 without --strict.
    EXPECT_EQ(run().status, 0);
  }
  config(base);
  // A reply whose list cannot be written: the run goes on, but says so.
  MsgFields sq;
  // This comes from the second uplink, so its areas would have to go to the list in the missing
  // directory.
  sq.orig_net = 463, sq.orig_node = 1, sq.from = "SqaFix", sq.body = "UA.SYSOP ....  \"Sysops\"\r";
  msg("1.msg", sq);
  const std::string said =
      "Can't open gone" + std::string(1, DIRECTORY_SEPARATOR) + "sq.lst: " + host_reason(ENOENT) + "\n";
  RunResult dry = run({"-n", "--strict"});
  EXPECT_EQ(dry.status, 2) << dry.output;
  RunResult plain = run();
  EXPECT_EQ(plain.status, 0);
  // The reply was not consumed by the plain run, so the strict one meets the same problem. The
  // output has to be equal: the option changes the status and nothing else.
  RunResult strict = run({"--strict"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(strict.output, plain.output);
  // A reply without areas, and a log that cannot be written.
  std::remove(at("netmail/1.msg").c_str());
  // The reply is removed first, so the log in a missing directory is the one problem left to raise
  // the status.
  config(std::string(GECHO_CONFIG) + "log=nowhere/q.log\n");
  EXPECT_EQ(run({"--strict"}).status, 2);
  config(GECHO_CONFIG);
  msg("2.msg", gecho("Nothing here\r"));
  RunResult no_areas = run({"--strict"});
  EXPECT_EQ(no_areas.status, 2);
  EXPECT_EQ(no_areas.output, "No areas in netmail" + std::string(1, DIRECTORY_SEPARATOR) + "2.msg\n");
  EXPECT_EQ(run().status, 0);
}

TEST_F(OperatorNode, LogLevels) {
  struct Case {
    const char* line;  // the loglevel= line, if any
    // The first character of each expected log line, in order: '!' marks a problem, '+' a change
    // and '-' the rest, which appears only at the highest level.
    std::vector<char> marks;
  } cases[] = {
      {"", {'!', '+', '+'}},
      {"loglevel=changes\n", {'!', '+', '+'}},
      {"loglevel=problems\n", {'!'}},
      {"loglevel=ALL\n", {'!', '+', '+', '-'}},
  };
  for (const Case& c : cases) {
    // The log, the lists and the messages are set up anew for each case, so the marks are those of
    // one run and do not depend on the cases before.
    std::remove(at("quorvex.log").c_str());
    config(std::string(GECHO_CONFIG) + "node=2:5020/52 fe.lst fastecho\nlog=quorvex.log\n" + c.line);
    file("ge.lst", crlf("+SU.OS2  OS/2\n"));
    file("fe.lst", crlf("FIDO.SYSOP Sysops\n"));
    msg("1.msg", gecho("+SU.GENERAL  General\r"));
    msg("2.msg", gecho("Nothing here\r"));
    run();
    std::vector<char> marks;
    std::string log = file("quorvex.log");
    // Steps from line start to line start and relies on a newline ending the last line. For
    // "!a\n+b\n" the positions are 0 and 3; the next is 6, the size, which ends the loop.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) marks.push_back(log[at]);
    EXPECT_EQ(marks, c.marks) << c.line << log;
    // A reply without areas is not deleted by the run, unlike message 1.
    std::remove(at("netmail/2.msg").c_str());
  }
  config(std::string(GECHO_CONFIG) + "loglevel=some\n");
  RunResult bad = run();
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output, "Incorrect Loglevel line:\nloglevel=some\n");
}

// Every key takes a line of up to 1023 characters and no longer: a longer
// one is refused whole, whichever key it has; a line that no key begins is
// ignored. A 17th message base is ignored, and --strict counts it.
TEST_F(OperatorNode, KeysRefuseLongLinesAndCountIgnoredBases) {
  // Values of 1100 characters exceed the limit, and the status tells the two outcomes apart: 1
  // when the configuration is refused, 0 when the line is merely ignored. "logfile" begins like
  // "log" but is not that key, so its length does not matter.
  struct Case {
    std::string line;
    int status;
    std::string first;  // the output's first line
  } cases[] = {
      {"log=" + std::string(1100, 'l'), 1, "Value too long:"},
      {"loglevel=" + std::string(1100, 'l'), 1, "Value too long:"},
      {"netmail=" + std::string(1100, 'n'), 1, "Value too long:"},
      {"silent_after=" + std::string(1100, '1'), 1, "Value too long:"},
      {"report=" + std::string(1100, 'n'), 1, "Value too long:"},
      {"logfile=" + std::string(1100, 'l'), 0, "Incorrect line in config ignored:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 12));
    config(std::string(GECHO_CONFIG) + c.line + "\n");
    RunResult r = run();
    EXPECT_EQ(r.status, c.status);
    // Only the first line is compared, because the long line itself is part of the message.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.first);
  }
  std::string bases;
  for (int i = 0; i < 17; ++i) {
    // The base is created before it is configured, so a missing base cannot be the reason for a
    // status of 2.
    write_jam(at("base" + std::to_string(i)), {});
    // At this point bases holds base0 to base15. This strict run proves that sixteen are accepted;
    // the line for base16 is added afterwards.
    if (i == 16) {
      config(std::string(GECHO_CONFIG) + bases);
      EXPECT_EQ(run({"--strict"}).status, 0);
    }
    bases += "jam=base" + std::to_string(i) + "\n";
  }
  config(std::string(GECHO_CONFIG) + bases);
  RunResult r = run({"--strict"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("Too many message bases, line ignored:\njam=base16\n"), std::string::npos);
}

// A list named like its own temporary file could never be replaced: the
// configuration refuses it, and no reply is taken for it.
TEST_F(OperatorNode, ListNamedLikeItsTemporaryFileIsRefused) {
  config("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\nnode=2:5020/77 ge.$$$ gecho\n");
  msg("1.msg", gecho("+SU.GENERAL  General\r"));
  RunResult r = run();
  EXPECT_EQ(r.status, 1);
  // The name ge.$$$ is also the name of the list's temporary file, so the check for duplicates
  // finds it with a single node line. Status 1 means that nothing was read or written, and the
  // reply is still there.
  EXPECT_EQ(r.output, "List file used twice:\nnode=2:5020/77 ge.$$$ gecho\n");
  EXPECT_TRUE(file_exists(at("netmail/1.msg")));
  EXPECT_FALSE(file_exists(at("ge.$$$")));
}

#ifndef _WIN32
// Under systemd, standard output is the journal's stream, which JOURNAL_STREAM
// names: every line carries its priority. Written to another file, nothing.
TEST_F(OperatorNode, PrioritiesForTheJournal) {
  config(std::string(GECHO_CONFIG) + "node=2:463/1 gone/sq.lst squish\n");
  // The three messages give one line of each kind: a harvest, a reply without areas, which is a
  // warning, and a list that cannot be written, which is an error.
  msg("1.msg", gecho("+SU.GENERAL  General\r"));
  msg("2.msg", gecho("Nothing here\r"));
  MsgFields sq;
  sq.orig_net = 463, sq.orig_node = 1, sq.from = "SqaFix", sq.body = "UA.SYSOP ....  \"Sysops\"\r";
  msg("3.msg", sq);
  std::string out = dir.path("journal.out");
  // The file must exist before stat, since JOURNAL_STREAM consists of its device and inode
  // numbers, joined by a colon. The shell then opens this same file as standard output, so the
  // numbers agree.
  write_file(out, "");
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::string command = "cd '" + node + "' && JOURNAL_STREAM=" + stream + " '" + QUORVEX_BINARY +
                        "' -v -c quorvex.cfg >> '" + out + "'";
  // Without --strict the two problems do not change the exit status, so 0 is expected here.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(out),
            "<4>No areas in netmail/2.msg\n"
            "<3>Can't open gone/sq.lst.jnl: No such file or directory\n"
            "<6>Harvested netmail/1.msg from 2:5020/77 -> ge.lst\n"
            "<6>Converted ge.lst for 2:5020/77: 1 area\n"
            "<6>  New area SU.GENERAL\n");
  // The stream of another file: no prefix.
  std::string other = dir.path("other.out");
  command = "cd '" + node + "' && JOURNAL_STREAM=" + stream + " '" + QUORVEX_BINARY +
            "' -v -c quorvex.cfg > '" + other + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Messages 2 and 3 were left by the first run and raise their problems again; message 1 is gone
  // and the list is unchanged.
  EXPECT_EQ(read_file(other), "No areas in netmail/2.msg\n"
                              "Can't open gone/sq.lst.jnl: No such file or directory\n"
                              "Converted ge.lst for 2:5020/77: 1 area, unchanged\n");
}

// A configuration line ignored is a warning by its kind, whatever its text;
// a refused one an error.
TEST_F(OperatorNode, ConfigurationProblemsHaveTheirPriority) {
  std::string out = dir.path("journal.out");
  struct Case {
    // The line is added to a valid configuration, so it is the only cause of output. Its text is
    // echoed on a second line, which must carry the same priority as the first.
    std::string line;
    std::string expected;
  } cases[] = {
      {"nonsense", "<4>Incorrect line in config ignored:\n<4>nonsense\n"},
      {"jam=", "<4>Incorrect line in config ignored:\n<4>jam=\n"},
      {"loglevel=some", "<3>Incorrect Loglevel line:\n<3>loglevel=some\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    config(std::string(GECHO_CONFIG) + c.line + "\n");
    // Emptied for each case, because the command appends and the comparison covers the whole file.
    write_file(out, "");
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    std::string command = "cd '" + node + "' && JOURNAL_STREAM=" + std::to_string(st.st_dev) +
                          ":" + std::to_string(st.st_ino) + " '" + QUORVEX_BINARY +
                          "' -c quorvex.cfg >> '" + out + "'";
    EXPECT_NE(std::system(command.c_str()), -1);  // the shell ran; the output tells the rest
    EXPECT_EQ(read_file(out), c.expected);
  }
}
#endif

}  // namespace
