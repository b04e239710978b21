// driver_test.cc: the whole program, run as a process on nodes laid out in
// temporary directories.
#include "driver.h"

#include <gtest/gtest.h>

#include <fstream>

#include "msg_file.h"
#include "paths.h"
#include "test_util.h"

namespace {

// The addresses carry no zone, and the three uplinks use three tossers, so one configuration
// exercises every list format. The relative names are resolved against the configuration's own
// directory.
const char* const THREE_UPLINKS =
    "netmail=netmail\n"
    "sysop=John Doe\n"
    "address=5020/1042\n"
    "node=5020/52 fe.lst fastecho\n"
    "node=5020/77 ge.lst gecho\n"
    "node=463/1 sq.lst squish\n";

TEST_F(NodeTest, ConvertsEveryKindFromTheProgramsDirectory) {
  config(THREE_UPLINKS);
  // In FastEcho lines the two leading columns and the row of dots are dropped, and the "---" line
  // yields no area.
  file("fe.lst", crlf("* FIDO.SYSOP ..... Sysops\n  R50.HUMOR ...... Jokes\n--- FastEcho\n"));
  file("ge.lst", crlf("+SU.GENERAL    General\n-SU.OS2\tOS/2\n--- GEcho\n"));
  // The second line starts with 24 spaces and carries on the quoted description above it, so the
  // two must be joined with a single space and lose their quotes: "Sysops of Ukraine".
  file("sq.lst", crlf("List of existing areas:\nUA.SYSOP ....  \"Sysops of\n" +
                      std::string(24, ' ') + "Ukraine\"\n"));
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(file("fe.lst"), crlf("FIDO.SYSOP Sysops\nR50.HUMOR Jokes\n"));
  EXPECT_EQ(file("ge.lst"), crlf("SU.GENERAL General\nSU.OS2 OS/2\n"));
  EXPECT_EQ(file("sq.lst"), crlf("UA.SYSOP Sysops of Ukraine\n"));
  // The full listing shows what a run leaves behind: one .jnl file beside each converted list and
  // no other new files in the node's directory.
  EXPECT_EQ(list_dir(node),
            (std::vector<std::string>{"fe.lst", "fe.lst.jnl", "ge.lst", "ge.lst.jnl", "netmail",
                                      "quorvex.cfg", "sq.lst", "sq.lst.jnl"}));
}

TEST_F(NodeTest, ConfigOptionAndVerboseReport) {
  config(THREE_UPLINKS);
  file("ge.lst", crlf("+A  a\n+B  b\n"));
  MsgFields reply;
  reply.orig_net = 463, reply.orig_node = 1, reply.from = "SqaFix";
  reply.body = "C ....  \"c\"\r";
  msg("5.msg", reply);
  // Relative paths in the file are taken from the file's directory.
  RunResult r = run_quorvex({"-v", "-c", "node/quorvex.cfg"}, dir.dir);
  EXPECT_EQ(r.status, 0);
  // The order is fixed: the harvest comes first, so that sq.lst, which did not exist, is there to
  // be converted. The absent fe.lst gets no line. New areas are named for sq.lst only; A and B,
  // which stood in ge.lst as unconverted text, are not called new.
  EXPECT_EQ(r.output,
            "Harvested netmail" + std::string(1, DIRECTORY_SEPARATOR) + "5.msg from 463/1 -> sq.lst\n"
            "Converted ge.lst for 5020/77: 2 areas\n"
            "Converted sq.lst for 463/1: 1 area\n"
            "  New area C\n");
  EXPECT_EQ(file("sq.lst"), crlf("C c\n"));
  r = run_quorvex({"--config=" + node + "/quorvex.cfg"}, "/");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
}

TEST_F(NodeTest, CommandLine) {
  RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with the text. The same form is used further down.
  EXPECT_EQ(help.output.rfind("Usage: quorvex", 0), 0u);
  // The build tree's program reads the configuration beside it without -c.
  EXPECT_NE(help.output.find("(without -c: quorvex.cfg in the program's directory)"),
            std::string::npos)
      << help.output;
  RunResult version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "quorvex 1.0.0\n");
  // An unknown option and a stray word are treated alike: one line naming the argument, then
  // exactly the text of --help, but with status 1.
  for (const char* bad : {"-x", "extra"}) {
    RunResult r = run({bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.output, std::string("Unknown argument ") + bad + "\n" + help.output) << bad;
  }
}

TEST_F(NodeTest, ConfigurationErrorsEndTheRun) {
  file("ge.lst", crlf("+A  a\n"));
  // Each configuration breaks one rule: an address without a node number, a node= line without a
  // tosser, an unknown tosser, and a value of 100 characters. The output is compared whole, so
  // only that one message may appear, even though the last case, for example, also lacks a node=
  // line.
  struct Case {
    std::string cfg;
    std::string output;
  } cases[] = {
      {"address=5020\nnode=1/1 ge.lst gecho\n", "You must specify 2d-address!\n"},
      {"node=1/1 ge.lst gecho\nnode=1/2 x.lst\n", "Incorrect Node line:\nnode=1/2 x.lst\n"},
      {"node=1/1 ge.lst gecho\nnode=1/2 x.lst dbridge\n", "Unknown tosser dbridge!\n"},
      {"sysop=" + std::string(100, 'x') + "\n", "Value too long:\nsysop=" + std::string(100, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    config(c.cfg);
    RunResult r = run();
    EXPECT_EQ(r.status, 1) << c.cfg;
    EXPECT_EQ(r.output, c.output) << c.cfg;
    // ge.lst still has its leading "+", which conversion would remove, so the error must stop the
    // run before any list is touched, including one from a valid node= line above the bad one.
    EXPECT_EQ(file("ge.lst"), crlf("+A  a\n")) << "nothing converted: " << c.cfg;
  }
  std::remove((node + "/quorvex.cfg").c_str());
  RunResult r = run();
  EXPECT_EQ(r.status, 1);
  // Named with the program's directory, where it was looked for.
  EXPECT_EQ(r.output, "Can't open " + node + "/quorvex.cfg! " + host_reason(ENOENT) + "\n");
}

TEST_F(NodeTest, ConfigurationNamedAsTyped) {
  config(THREE_UPLINKS);
  file("ge.lst", crlf("+A  a\n"));
  // A directory that cannot be entered: the file of the same name in the
  // current directory must not stand in for it.
  for (const char* typed : {"ge.lst/quorvex.cfg", "nodir/quorvex.cfg", "netmail/quorvex.cfg"}) {
    // The current directory is the node, which holds a valid quorvex.cfg. Falling back to the bare
    // file name would therefore succeed and convert ge.lst, which the last check in the loop would
    // catch.
    RunResult r = run_quorvex({"-c", typed}, node);
    EXPECT_EQ(r.status, 1) << typed;
    EXPECT_EQ(r.output.rfind(std::string("Can't open ") + typed + "! ", 0), 0u) << r.output;
    if (!WINDOWS_HOST) {
      // The reason depends on the path: ge.lst is a file used as a directory, which gives ENOTDIR,
      // while the other two paths simply do not exist and give ENOENT. On Windows only the start
      // of the message is checked.
      EXPECT_EQ(r.output, std::string("Can't open ") + typed + "! " +
                              host_reason(typed[0] == 'g' ? ENOTDIR : ENOENT) + "\n");
    }
    EXPECT_EQ(file("ge.lst"), crlf("+A  a\n")) << typed;
  }
  config("sysop=J\naddress=1/1\n");
  // The name is repeated exactly as typed, "/./" included, rather than in a tidied or absolute
  // form.
  RunResult r = run_quorvex({"-c", "node/./quorvex.cfg"}, dir.dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "No node= line in node/./quorvex.cfg!\n");
  r = run_quorvex({"--config=" + node + "/quorvex.cfg"}, "/");
  EXPECT_EQ(r.output, "No node= line in " + node + "/quorvex.cfg!\n");
}

TEST_F(NodeTest, IgnoredLinesAndMissingLists) {
  // Two things must not stop the run: a line that is not understood, which is reported and
  // skipped, and a list that does not exist, which is passed over silently and not created. The
  // uplink after the missing list is still served.
  config("sysop=J\naddress=1/3\nbogus line\nnode=1/1 missing.lst gecho\nnode=1/2 ge.lst gecho\n");
  file("ge.lst", crlf("+A  a\n"));
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Incorrect line in config ignored:\nbogus line\n");
  EXPECT_EQ(file("ge.lst"), crlf("A a\n"));
  EXPECT_FALSE(file_exists(node + "/missing.lst"));
}

// Without a netmail= line and a base, the configuration's directory is the
// netmail directory: harvested as ever, and -v and the dry run say which it
// is; a quiet run says nothing, and a base stands in for the line.
TEST_F(NodeTest, WithoutANetmailLineTheConfigurationsDirectoryIsNamed) {
  const std::string lines = "sysop=John Doe\naddress=5020/1042\nnode=5020/77 ge.lst gecho\n";
  config(lines);
  MsgFields reply;
  reply.orig_node = 77, reply.from = "GEcho", reply.subject = "List request";
  reply.body = "+GE.NEW  new\r";
  // The reply is written straight into the node's directory, since without a netmail= line that is
  // where the program looks for messages.
  file("1.msg", build_msg(reply));
  age_file(at("1.msg"), 60);
  const std::string said = "No netmail= line: the netmail directory is " + shown_path(node) + "\n";
  // Starting from "/" keeps the current directory apart from the configuration's, so the output
  // shows which of the two was taken. The dry run must leave 1.msg in place for the quiet run to
  // harvest.
  RunResult dry = run_quorvex({"-n", "--config=" + node + "/quorvex.cfg"}, "/");
  EXPECT_EQ(dry.output.rfind(said + "Would harvest 1.msg -> ge.lst\n", 0), 0u) << dry.output;
  RunResult quiet = run_quorvex({"--config=" + node + "/quorvex.cfg"}, "/");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(file("ge.lst"), crlf("GE.NEW new\n"));
  RunResult verbose = run_quorvex({"-v", "--config=" + node + "/quorvex.cfg"}, "/");
  // The message was consumed by the quiet run and the list is already converted, so besides the
  // notice only an "unchanged" line is left.
  EXPECT_EQ(verbose.output, said + "Converted ge.lst for 5020/77: 1 area, unchanged\n");
  config(lines + "jam=netmail\n");
  verbose = run_quorvex({"-v", "--config=" + node + "/quorvex.cfg"}, "/");
  EXPECT_EQ(verbose.output.find("No netmail= line"), std::string::npos) << verbose.output;
}

// A list that is a directory is converted by no run: each run says so, the
// dry run too, and --strict counts it.
TEST_F(NodeTest, AListThatIsADirectoryIsNamedOnEveryRun) {
  // netmail=. names the node's directory outright, which keeps the notice about a missing netmail=
  // line out of the exact outputs below.
  config("netmail=.\nsysop=J\naddress=1/9\nnode=1/1 dir.lst gecho\n");
  ASSERT_TRUE(make_dir(at("dir.lst")));
  const std::string said = "Can't open dir.lst: a directory\n";
  // The second round shows that the first one left nothing behind that would silence the message.
  // Status 2 sets this apart from configuration errors, which end with 1.
  for (int round = 0; round < 2; ++round) {
    RunResult r = run({"--strict"});
    EXPECT_EQ(r.status, 2) << round;
    EXPECT_EQ(r.output, said) << round;
  }
  RunResult dry = run({"-n"});
  EXPECT_EQ(dry.output,
            said + "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas\n");
}

// b.lst stands before a.lst in the configuration, so the report shows that order counts and not
// the alphabet. For 1/3 the program reads the output it has just written for 1/2, and must find
// the same two areas and change nothing.
TEST_F(NodeTest, UplinksInConfigurationOrderAndAListNamedTwice) {
  // Two uplinks of one tosser share a list: it is converted for each.
  config("sysop=J\naddress=1/9\nnode=1/1 b.lst squish\nnode=1/2 a.lst gecho\n"
         "node=1/3 a.lst gecho\n");
  file("a.lst", crlf("+A.ONE   one\n+A.TWO ..... two\n"));
  file("b.lst", crlf("B ....  \"b\"\n"));
  RunResult r = run({"-v"});
  EXPECT_EQ(r.output,
            "No netmail= line: the netmail directory is " + shown_path(node) + "\n"
            "Converted b.lst for 1/1: 1 area\nConverted a.lst for 1/2: 2 areas\n"
            "Converted a.lst for 1/3: 2 areas, unchanged\n");
  // The dots after A.TWO survive under GEcho's rules, whereas FastEcho lines lose theirs. This is
  // the kind of difference that makes a list shared by two tossers ambiguous.
  EXPECT_EQ(file("a.lst"), crlf("A.ONE one\nA.TWO ..... two\n"));

  // Of two tossers, the second would read the first one's output by its own
  // rules: refused, and nothing is touched.
  config("sysop=J\naddress=1/9\nnode=1/2 a.lst gecho\nnode=1/3 a.lst fastecho\n");
  file("a.lst", crlf("+A.ONE   one\n"));
  r = run({"-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "List file used twice:\nnode=1/3 a.lst fastecho\n");
  EXPECT_EQ(file("a.lst"), crlf("+A.ONE   one\n"));
}

// A node in FidoNet, fsxNet and AmigaNet (a point there), an uplink in each;
// the FidoNet and AmigaNet uplinks are both 5020/52.
TEST_F(NodeTest, ThreeNetworks) {
  // Since two uplinks share 5020/52, net and node alone cannot tell them apart; the zone decides.
  // Only the fsxNet address has a name of its own, Jon Fsx.
  config("netmail=netmail\n"
         "sysop=John Doe\n"
         "address=2:5020/1042@fidonet\n"
         "aka=21:1/150@fsxnet Jon Fsx\n"
         "aka=39:5020/1042.1@amiganet\n"
         "node=2:5020/52@fidonet fido.lst fastecho\n"
         "node=21:1/100 fsx.lst gecho\n"
         "node=39:5020/52.0@amiganet amiga.lst squish\n");
  MsgFields fido;
  // The INTL line gives the destination first and then the origin, both with their zones. The
  // program needs it here to tell zone 2's 5020/52 from zone 39's.
  fido.body = "\x01INTL 2:5020/1042 2:5020/52\r\x01MSGID: 2:5020/52 1\r* FIDO.SYSOP ..... Sysops\r";
  msg("1.msg", fido);
  MsgFields fsx;
  fsx.orig_net = 1, fsx.orig_node = 100, fsx.dest_net = 1, fsx.dest_node = 150;
  fsx.from = "GEcho", fsx.to = "Jon Fsx";
  fsx.body = "\x01INTL 21:1/150 21:1/100\r+FSX_GEN   General\r";
  msg("2.msg", fsx);
  MsgFields amiga;
  amiga.from = "SqaFix";
  // TOPT 1 supplies the point number, so the destination becomes 39:5020/1042.1, which matches the
  // aka= line.
  amiga.body = "\x01INTL 39:5020/1042 39:5020/52\r\x01TOPT 1\rAMY.GENERAL ....  \"Amiga talk\"\r";
  msg("3.msg", amiga);
  // AmigaNet's robot writing to the node instead of the point; FidoNet's
  // robot to the fsxNet name; a reply from zone 3's 5020/52.
  MsgFields wrong_point = amiga;
  // This is the same message without TOPT: it is addressed to 39:5020/1042 itself, which is none
  // of the node's addresses, so it must stay.
  wrong_point.body = "\x01INTL 39:5020/1042 39:5020/52\rAMY.OTHER ....  \"x\"\r";
  msg("4.msg", wrong_point);
  MsgFields wrong_name = fido;
  wrong_name.to = "Jon Fsx";
  msg("5.msg", wrong_name);
  MsgFields other_zone = fido;
  // The origin is 3:5020/52. Its net and node match two uplinks, but its zone matches neither, so
  // the message is not harvested.
  other_zone.body = "\x01INTL 2:5020/1042 3:5020/52\r* Z3.AREA ..... x\r";
  msg("6.msg", other_zone);

  RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0);
  const std::string sep(1, DIRECTORY_SEPARATOR);
  // All harvesting comes before any conversion, and the conversions follow the order of the node=
  // lines. Addresses are shown as the configuration writes them: with a domain, without one, or
  // with ".0". At -v nothing is said of the three messages left behind.
  EXPECT_EQ(r.output,
            "Harvested netmail" + sep + "1.msg from 2:5020/52@fidonet -> fido.lst\n"
            "Harvested netmail" + sep + "2.msg from 21:1/100 -> fsx.lst\n"
            "Harvested netmail" + sep + "3.msg from 39:5020/52.0@amiganet -> amiga.lst\n"
            "Converted fido.lst for 2:5020/52@fidonet: 1 area\n"
            "  New area FIDO.SYSOP\n"
            "Converted fsx.lst for 21:1/100: 1 area\n"
            "  New area FSX_GEN\n"
            "Converted amiga.lst for 39:5020/52.0@amiganet: 1 area\n"
            "  New area AMY.GENERAL\n");
  EXPECT_EQ(file("fido.lst"), crlf("FIDO.SYSOP Sysops\n"));
  EXPECT_EQ(file("fsx.lst"), crlf("FSX_GEN General\n"));
  EXPECT_EQ(file("amiga.lst"), crlf("AMY.GENERAL Amiga talk\n"));
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"4.msg", "5.msg", "6.msg", "quorvex.lck"}));
}

TEST_F(NodeTest, SecondRunChangesNothing) {
  config(THREE_UPLINKS);
  std::string forty(40, ' ');
  MsgFields fe;
  // The body mixes area lines with a control line, a heading, a blank line and a closing "---"
  // line. The line of forty spaces continues the description above, so R50.HUMOR becomes "Jokes
  // and more".
  fe.body = "\x01MSGID: 1\rAvailable areas for you\r\r* FIDO.SYSOP ..... Sysops\r  R50.HUMOR ... Jokes\r" +
            forty + "and more\r--- FE\r";
  msg("1.msg", fe);
  MsgFields ge;
  ge.orig_node = 77, ge.from = "GEcho", ge.subject = "List request";
  ge.body = "+SU.GENERAL   General\r--- GEcho\r";
  msg("2.msg", ge);
  MsgFields sq;
  sq.orig_net = 463, sq.orig_node = 1, sq.from = "SqaFix";
  sq.body = "UA.SYSOP ....  \"Sysops\"\r";
  msg("3.msg", sq);
  // It differs from the first reply only in its attribute, and that alone keeps it in the
  // directory through both runs.
  MsgFields stays = fe;
  stays.attribute = 0x0100;
  msg("4.msg", stays);

  ASSERT_EQ(run().status, 0);
  std::vector<std::string> after_first;
  for (const char* name : {"fe.lst", "ge.lst", "sq.lst"}) after_first.push_back(file(name));
  EXPECT_EQ(after_first[0], crlf("FIDO.SYSOP Sysops\nR50.HUMOR Jokes and more\n"));
  EXPECT_EQ(after_first[1], crlf("SU.GENERAL General\n"));
  EXPECT_EQ(after_first[2], crlf("UA.SYSOP Sysops\n"));
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"4.msg", "quorvex.lck"}));

  // The lists now hold converted text and the harvested messages are gone. A run that read its own
  // output differently, or took 4.msg after all, would show up in the contents or in the directory
  // listing.
  RunResult second = run();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, "");
  std::vector<std::string> after_second;
  for (const char* name : {"fe.lst", "ge.lst", "sq.lst"}) after_second.push_back(file(name));
  EXPECT_EQ(after_second, after_first);
  EXPECT_EQ(list_dir(node + "/netmail"), (std::vector<std::string>{"4.msg", "quorvex.lck"}));
}

TEST_F(NodeTest, ExampleNode) {
  // The bundled example: its configuration, lists and messages.
  const std::string example = PROJECT_SOURCE_DIR "/examples/node";
  // sqafix.lst is deliberately not among the copied files: it is compared at the end, so the run
  // has to create it from the messages.
  for (const char* name : {"quorvex.cfg", "fastecho.lst", "gecho.lst"})
    file(name, read_file(example + "/" + name));
  std::vector<std::string> sources;
  for (int i = 1; i <= 8; ++i) {
    MsgFields fields;
    std::string error;
    ASSERT_TRUE(parse_msg_description(
        read_file(example + "/netmail-src/" + std::to_string(i) + ".txt"), fields, error))
        << error;
    msg(std::to_string(i) + ".msg", fields);
  }
  RunResult r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  for (const char* name : {"fastecho.lst", "gecho.lst", "sqafix.lst"})
    EXPECT_EQ(file(name), read_file(QUORVEX_TEST_DATA "/example-expected/" + std::string(name)))
        << name;
  // Messages 1 to 4 are taken and 5 to 8 stay, so the example covers both outcomes. Changing a
  // file in examples/node also means updating the expected lists or this listing.
  EXPECT_EQ(list_dir(node + "/netmail"),
            (std::vector<std::string>{"5.msg", "6.msg", "7.msg", "8.msg", "quorvex.lck"}));
}

}  // namespace
