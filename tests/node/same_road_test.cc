// same_road_test.cc: the dry run and the run on twin nodes: the same decisions and, byte for byte, the same lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base_files.h"
#include "config.h"
#include "msg_file.h"
#include "preview.h"
#include "test_util.h"

namespace {

// What a dry run said and the lists it would leave, run in this process.
struct DryRun {
  std::string output;
  std::vector<std::string> lists;  // per uplink, empty where it converts none
  std::vector<std::string> names;  // the uplinks' lists as configured
};

// Enters the node's directory, because the configuration and the lists are named relative to it,
// and goes back before returning: the working directory belongs to the whole process. The checks
// are EXPECT because a fatal ASSERT needs a function that returns void.
DryRun dry_run(const TestNode& node) {
  DryRun dry;
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(node.node);
  CapturePlatform platform;
  Config config;
  EXPECT_EQ(read_config(platform, "quorvex.cfg", "quorvex.cfg", config), 0) << platform.output;
  std::vector<std::string> list_paths(config.uplink_count);
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    // list_paths shares its index with config.uplinks and has to be filled while the working
    // directory is still the node's.
    EXPECT_TRUE(platform.real_path(config.uplinks[i].path, list_paths[i]));
    // The configured name is kept beside the resolved path, which would lead into the dry twin:
    // expect_same_road looks the same name up in the other twin.
    dry.names.push_back(config.uplinks[i].path);
  }
  EXPECT_EQ(preview_forecast(platform, config), -1);
  // The same platform goes through all the calls, so what the configuration and the forecast print
  // through it ends up in output too.
  EXPECT_EQ(preview_run(platform, config, list_paths, 1, &dry.lists), 0);
  std::filesystem::current_path(cwd);
  dry.output = platform.output;
  return dry;
}

// Keeps empty lines and drops text after the last newline: "a\n\nb" gives "a" and "", as the
// search from 3 finds no further newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The messages taken, "NAME -> LIST", and the lists converted, "LIST: N
// areas[, unchanged]", with their new areas, in the order said; the
// problems as they are.
struct Said {
  std::vector<std::string> taken, converted, problems;
};

// Strips both 14-character openings to leave the wording shared with the run. Lines that tell what
// would be left, or that nothing was changed, are dropped and never compared; whatever else is not
// recognised counts as a problem, so new wording in the output shows up as a difference.
Said said_by_dry_run(const std::string& output) {
  Said said;
  for (const std::string& line : lines_of(output)) {
    if (line.rfind("Would harvest ", 0) == 0)
      said.taken.push_back(line.substr(14));
    else if (line.rfind("Would convert ", 0) == 0)
      said.converted.push_back(line.substr(14));
    else if (line.rfind("  ", 0) == 0)
      said.converted.push_back(line);
    else if (line.rfind("Would leave ", 0) != 0 && line.rfind("Nothing was changed", 0) != 0)
      said.problems.push_back(line);
  }
  return said;
}

// Brings the run's lines to the dry run's form by cutting out what only the run says. Both
// openings are 10 characters long.
Said said_by_run(const std::string& output) {
  Said said;
  for (const std::string& line : lines_of(output)) {
    if (line.rfind("Harvested ", 0) == 0) {
      std::string rest = line.substr(10);
      size_t from = rest.find(" from ");
      size_t arrow = rest.find(" -> ");
      // "1.msg from HUB -> fe.lst" becomes "1.msg -> fe.lst". A line without the arrow makes
      // substr throw, since npos lies past the end of the string.
      said.taken.push_back(rest.substr(0, from) + rest.substr(arrow));
    } else if (line.rfind("Converted ", 0) == 0) {
      std::string rest = line.substr(10);
      size_t for_at = rest.find(" for ");
      // The search needs the space after the colon, as an address may hold a colon itself: "fe.lst
      // for 2:5020/52: 3 areas" becomes "fe.lst: 3 areas".
      size_t colon = rest.find(": ", for_at);
      said.converted.push_back(rest.substr(0, for_at) + rest.substr(colon));
    } else if (line.rfind("  ", 0) == 0) {
      said.converted.push_back(line);
    } else {
      said.problems.push_back(line);
    }
  }
  return said;
}

// Runs the dry run on one twin and the run on the other, and compares.
void expect_same_road(const TestNode& dry_twin, const TestNode& run_twin) {
  DryRun dry = dry_run(dry_twin);
  // The run names what it harvested and converted only when verbose; without -v there would be
  // nothing to compare with the dry run.
  RunResult run = run_twin.run({"-v"});
  ASSERT_EQ(run.status, 0) << run.output;
  Said would = said_by_dry_run(dry.output);
  Said did = said_by_run(run.output);
  EXPECT_EQ(would.taken, did.taken) << dry.output << "----\n" << run.output;
  EXPECT_EQ(would.converted, did.converted) << dry.output << "----\n" << run.output;
  EXPECT_EQ(would.problems, did.problems) << dry.output << "----\n" << run.output;
  // Fatal, because the loop below uses one index for both vectors.
  ASSERT_EQ(dry.lists.size(), dry.names.size());
  for (size_t i = 0; i < dry.names.size(); ++i) {
    SCOPED_TRACE(dry.names[i]);
    std::string list = run_twin.file(dry.names[i]);
    // A list that the run never created equals an empty preview, as for an uplink that sent
    // nothing. Only the truth of the comparison is reported, so the trace above tells which list
    // differs.
    EXPECT_TRUE(dry.lists[i] == (list == "<missing>" ? std::string() : list));
  }
}

// One uplink for each list format, one set to auto, and one whose list gets no message at all.
// Uplink 4 has prune set, so its existing list matters as well.
const char* const MANY_KINDS =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
    "node=5020/1 fe.lst fastecho\n"
    "node=5020/2 ge.lst gecho\n"
    "node=5020/3 sq.lst squish\n"
    "node=5020/4 hpt.lst hpt\n"
    "node=5020/5 sbbs.lst sbbsecho\n"
    "node=5020/13 auto.lst auto\n"
    "node=5020/14 none.lst fastecho\n"
    "uplink=5020/4 prune\n";

// Replies of several robots, split ones among them, with what stays: a
// receipt, a reply without areas, a letter.
void lay_out_many_kinds(TestNode& n) {
  n.config(MANY_KINDS);
  // OLD.HPT is absent from the hub's answer, which gives prune something to decide, and H.ONE
  // comes back with another description.
  n.file("hpt.lst", crlf("OLD.HPT Written before\nH.ONE Old description\n"));
  n.file("ge.lst", crlf("GE.ONE One\n"));
  int count = 0;
  auto msg = [&](const std::string& from, uint16_t uplink, const std::string& subject,
                 const std::string& body) {
    // Files are numbered in the order of the calls, so the parts of a split reply must be laid out
    // one after the other.
    n.msg(std::to_string(++count) + ".msg", robot_message(from, uplink, subject, body));
  };
  std::string forty(40, ' ');
  msg("AreaFix", 1, "List of areas available ",
      "Available areas for John Doe\n\n* FE.ONE ..... One\n[continued]\n");
  // A line with nothing in the tag column carries on the description above it, so FE.TWO reads
  // "Two more".
  msg("AreaFix", 1, "List of areas available ", "  FE.TWO ..... Two\n" + forty + "more\n");
  msg("GEcho", 2, "List request", "+GE.ONE   One\n+GE.TWO   Two\n--- GEcho\n");
  msg("SqaFix", 3, "List request", "List of existing areas:\nSQ.ONE ....  \"One\"\n");
  msg("SqaFix", 3, "List request", "Your request was not understood.\n");
  msg("AreaFix", 4, "Areafix reply: list request (1)",
      "Available areas for 2:5020/1042\n\n*S   H.ONE ...................... \"One\"\n"
      "--- hpt areafix\n");
  // This part has only the legend and the count; it belongs to the part before it, whose single
  // area, H.ONE, matches the count of 1.
  msg("AreaFix", 4, "Areafix reply: list request (2)",
      "\n'*' = area is active\n 1 area(s) available, 1 area(s) linked\n\n--- hpt areafix\n");
  msg("AreaFix", 4, "Areafix reply: list request", "Hello, this is no list.\n");
  // This body has CR LF line ends where the others have a bare LF.
  msg("SBBSecho", 5, "List of Available Areas",
      "S.ONE    One\r\nS.TWO    Two\r\n--- SBBSecho 3.37-Linux\r\n");
  msg("SBBSecho", 5, "Area Management Request", "S.ONE added.\r\n");
  msg("GEcho", 13, "List request", "+AUTO.ONE   One\n--- GEcho\n");
  MsgFields letter = robot_message("Jane Roe", 1, "Hello", "Hello John\n");
  n.msg(std::to_string(++count) + ".msg", letter);
}

TEST(SameRoad, ManyKindsThenNothingNew) {
  TestNode dry_twin, run_twin;
  lay_out_many_kinds(dry_twin);
  lay_out_many_kinds(run_twin);
  expect_same_road(dry_twin, run_twin);
  // Both twins as the run left them: nothing new to take.
  ASSERT_EQ(dry_twin.run().status, 0);
  // The second round starts from converted lists and the messages that stayed, so both sides must
  // again agree on what is left alone.
  expect_same_road(dry_twin, run_twin);
}

// Fields not set here keep the defaults of TestMessage. The text needs CR line ends, unlike the LF
// bodies given to robot_message.
TestMessage base_reply(const std::string& orig, const std::string& from,
                       const std::string& subject, const std::string& text) {
  TestMessage m;
  m.orig = orig;
  m.from = from;
  m.subject = subject;
  m.text = text;
  return m;
}

// Replies in a JAM and a Squish base beside the directory's, and one that
// waits in a journal from a run that ended before its conversion.
void lay_out_bases(TestNode& n) {
  // Each list gets areas from two sources: fe.lst from its journal and the JAM base, ge.lst from
  // the Squish base and the message directory.
  n.config("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\n"
           "node=2:5020/52 fe.lst fastecho\nnode=2:5020/77 ge.lst gecho\n"
           "jam=base/netmail\nsquish=base/other\n");
  ASSERT_TRUE(make_dir(n.at("base")));
  n.file("fe.lst", crlf("FE.OLD Old\n"));
  // The journal sits beside its list under the list's name plus .jnl, and its NEW line names the
  // robot format of the reply. The hex escape ends before the Q only because Q is no hex digit; a
  // letter from A to F there would be read into it.
  n.file("fe.lst.jnl", std::string("\x01QUORVEX NEW fastecho\r\n* FE.WAITING ..... Waited\r\n") +
                           "\x01QUORVEX END 1 2 3 4\r\n");
  TestMessage letter;
  letter.from = "Jane Roe";
  letter.subject = "Hello";
  letter.text = "Hello John\r";
  write_jam(n.at("base/netmail"),
            {letter, base_reply("2:5020/52", "AreaFix", "List of areas available ",
                                "Available areas\r\r* FE.JAM ..... From JAM\r\r--- FastEcho\r")});
  // The second reply has a robot's sender and subject but no areas, so the subject alone cannot
  // decide what is taken.
  write_squish(n.at("base/other"),
               {base_reply("2:5020/77", "GEcho", "List request",
                           "+GE.SQUISH     From Squish\r--- GEcho\r"),
                base_reply("2:5020/77", "GEcho", "List request", "Nothing here.\r")});
  MsgFields stored = robot_message("GEcho", 77, "List request", "+GE.MSG  From a file\n--- GEcho\n");
  n.msg("1.msg", stored);
}

TEST(SameRoad, BasesAndAWaitingJournal) {
  TestNode dry_twin, run_twin;
  lay_out_bases(dry_twin);
  lay_out_bases(run_twin);
  expect_same_road(dry_twin, run_twin);
  ASSERT_EQ(dry_twin.run().status, 0);
  expect_same_road(dry_twin, run_twin);
}

// The bundled example node: its configuration, lists and messages.
void lay_out_example(TestNode& n) {
  // The macro must expand to a string literal, as it is joined to the next one at compile time.
  const std::string example = PROJECT_SOURCE_DIR "/examples/node";
  for (const char* name : {"quorvex.cfg", "fastecho.lst", "gecho.lst"})
    n.file(name, read_file(example + "/" + name));
  for (int i = 1; i <= 8; ++i) {
    MsgFields fields;
    std::string error;
    ASSERT_TRUE(parse_msg_description(
        read_file(example + "/netmail-src/" + std::to_string(i) + ".txt"), fields, error))
        << error;
    // Each message keeps the number of its description, so a name in a failure leads back to its
    // source text.
    n.msg(std::to_string(i) + ".msg", fields);
  }
}

TEST(SameRoad, TheExampleNode) {
  TestNode dry_twin, run_twin;
  lay_out_example(dry_twin);
  lay_out_example(run_twin);
  expect_same_road(dry_twin, run_twin);
  ASSERT_EQ(dry_twin.run().status, 0);
  expect_same_road(dry_twin, run_twin);
}

}  // namespace
