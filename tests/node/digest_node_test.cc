// digest_node_test.cc: report=netmail on a node: one digest per change, none twice, killed at every step.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "base_files.h"
#include "digest.h"
#include "msg_file.h"
#include "request.h"
#include "step_platform.h"
#include "test_util.h"

namespace {

// hpt's whole %LIST answer with these tags, each described "About TAG".
std::string hpt_body(const std::vector<std::string>& tags) {
  std::string text = "Available areas for 2:5020/1042\r\r";
  for (const std::string& tag : tags) {
    std::string description = "\"About " + tag + "\"";
    // The dots pad every area line to one width: A.ONE has 5 characters and its quoted description
    // 13, so 70 - 18 leaves 52 dots. The subtraction is unsigned, so a tag of more than 31
    // characters would wrap round to a huge length instead of giving no dots.
    text += "*S   " + tag + " " + std::string(70 - tag.size() - description.size(), '.') + " " +
            description + "\r";
  }
  text += "\r'*' = area is active\r'S' = area is rescanable\r\r";
  text += " " + std::to_string(tags.size()) + " area(s) available, 0 area(s) linked\r\r";
  text += "Following is the original message text\r" + std::string(38, '-') + "\r%LIST\r\r" +
          std::string(38, '-') + "\r\r--- hpt/lnx 1.9 2024-03-02 areafix\r";
  return text;
}

// Only the subject and body are set. Names and addresses keep the MsgFields defaults, and the
// tests rely on those to pass as mail from the uplink 2:5020/52.
MsgFields hpt_reply(const std::vector<std::string>& tags) {
  MsgFields m;
  m.subject = "Areafix reply: list request";
  m.body = hpt_body(tags);
  return m;
}

// A list as it stands after conversion: tag, space, description without dots or quotes, then \r\n.
// It serves both as the starting hub.lst and as the expected result, so the starting list is
// already in its final form.
std::string converted(const std::vector<std::string>& tags) {
  std::string text;
  for (const std::string& tag : tags) text += tag + " About " + tag + "\r\n";
  return text;
}

// It has no netmail= or jam= line, so each test adds the one it needs. With prune on the uplink
// line, an area missing from a new reply leaves hub.lst; without it the area is kept.
const char CONFIG[] =
    "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 hub.lst hpt\n"
    "uplink=2:5020/52 prune\nreport=netmail\n";

// Against the three areas put into hub.lst here, a reply naming A.ONE, A.THREE and B.NEW makes
// exactly one new area, B.NEW, and one gone area, A.TWO. The expected counts below rest on that.
struct DigestNode : NodeTest {
  void SetUp() override {
    make_dir(at("netmail"));  // where the node has none yet
    config(std::string("netmail=netmail\n") + CONFIG);
    file("hub.lst", converted({"A.ONE", "A.TWO", "A.THREE"}));
  }
  // The digests in the netmail directory, by file name.
  std::vector<std::string> digests() const {
    std::vector<std::string> found;
    for (const std::string& name : list_dir(at("netmail"))) {
      if (!message_number(name.c_str())) continue;
      std::string bytes = file("netmail/" + name);
      // The header takes 190 bytes, with the subject at offset 72. The size is tested first
      // because compare throws when its offset lies past the end. The terminating zero is compared
      // too, so a longer subject that only begins like the digest's does not match.
      if (bytes.size() > 190 && bytes.compare(72, sizeof DIGEST_SUBJECT, std::string(DIGEST_SUBJECT) + '\0') == 0)
        found.push_back(name);
    }
    return found;
  }
};

TEST_F(DigestNode, OneDigestPerChangeOverThreeRuns) {
  msg("2.msg", hpt_reply({"A.ONE", "A.THREE", "B.NEW"}));
  // The dry run must leave both the reply and hub.lst alone, since the real run after it has to
  // find the same change and report the same counts.
  RunResult preview = run({"-n"});
  EXPECT_NE(preview.output.find("Would report 1 new and 1 gone areas to John Doe\n"
                                "Nothing was changed"),
            std::string::npos)
      << preview.output;
  EXPECT_EQ(digests(), std::vector<std::string>{});
  RunResult first = run({"-v"});
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.output.find("Reported 1 new and 1 gone areas to John Doe: netmail" +
                              std::string(1, DIRECTORY_SEPARATOR) + "2.msg\n"),
            std::string::npos)
      << first.output;
  // The reply's number is free again: the digest takes it.
  ASSERT_EQ(digests(), std::vector<std::string>{"2.msg"});
  std::string bytes = file("netmail/2.msg");
  // From the program, to the sysop at the own address, Private, Local, Sent.
  EXPECT_EQ(bytes.substr(0, 8), std::string("quorvex\0", 8));
  EXPECT_EQ(bytes.substr(36, 9), std::string("John Doe\0", 9));
  // Header numbers are stored low byte first: 1042 is 4 * 256 + 18, so the bytes are 18 and 4. The
  // casts keep a byte above 127 from becoming negative before the two are joined. Offset 166 holds
  // the destination node and 168 the origin node, here the same.
  EXPECT_EQ(static_cast<unsigned char>(bytes[166]) | static_cast<unsigned char>(bytes[167]) << 8, 1042);
  EXPECT_EQ(static_cast<unsigned char>(bytes[168]) | static_cast<unsigned char>(bytes[169]) << 8, 1042);
  EXPECT_EQ(static_cast<unsigned char>(bytes[186]) | static_cast<unsigned char>(bytes[187]) << 8,
            FTS_PRIVATE | FTS_LOCAL | FTS_SENT);  // and Sent: no tosser sends it
  std::string body = bytes.substr(190);
  EXPECT_EQ(body.substr(0, body.find("\x01MSGID")), "\x01INTL 2:5020/1042 2:5020/1042\r");
  EXPECT_NE(body.find("\x01PID: quorvex 1.0.0\r"), std::string::npos);
  // The comparison runs to the last byte of the file, so nothing may follow the closing line but
  // one zero. If the heading were missing, npos + 1 would wrap to 0 and the whole body would be
  // compared and shown in the failure.
  EXPECT_EQ(body.substr(body.find("\rNew and gone") + 1),
            std::string("New and gone areas in the uplinks' lists: 1 new area, 1 gone area.\r"
                        "\r"
                        "2:5020/52, hub.lst:\r"
                        "  New area B.NEW About B.NEW\r"
                        "  Gone area A.TWO (pruned)\r"
                        "--- quorvex 1.0.0\r") +
                '\0');
  EXPECT_EQ(file("hub.lst"), converted({"A.ONE", "A.THREE", "B.NEW"}));

  // The same list again: nothing new, nothing gone, no digest; the digest
  // itself stays for the sysop.
  msg("4.msg", hpt_reply({"A.ONE", "A.THREE", "B.NEW"}));
  RunResult second = run({"-vv"});
  EXPECT_EQ(second.output.find("Reported"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("Left netmail" + std::string(1, DIRECTORY_SEPARATOR) + "2.msg: "),
            std::string::npos)
      << second.output;
  EXPECT_EQ(digests(), std::vector<std::string>{"2.msg"});

  // A change again: one more; gone areas kept where pruning is off.
  config(std::string("netmail=netmail\n") +
         "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 hub.lst hpt\nreport=netmail\n"
         "log=quorvex.log\n");
  // The list now holds A.ONE, A.THREE and B.NEW, so this reply adds C.NEW and lacks A.THREE. The
  // new configuration has no prune, hence "(kept)" in the digest. With 2.msg still occupied by the
  // first digest, the new one becomes 3.msg.
  msg("5.msg", hpt_reply({"A.ONE", "B.NEW", "C.NEW"}));
  RunResult third = run();
  EXPECT_EQ(third.output, "");
  ASSERT_EQ(digests(), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_NE(file("quorvex.log").find(" reported 1 new and 1 gone areas to John Doe: netmail" +
                                     std::string(1, DIRECTORY_SEPARATOR) + "3.msg\n"),
            std::string::npos)
      << file("quorvex.log");
  std::string last = file("netmail/3.msg");
  EXPECT_NE(last.find("2:5020/52, hub.lst:\r  New area C.NEW About C.NEW\r"
                      "  Gone area A.THREE (kept)\r--- "),
            std::string::npos)
      << last;
}

TEST_F(DigestNode, OffByDefaultAndOnlyKnownWords) {
  config("netmail=netmail\nsysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 hub.lst hpt\n");
  msg("2.msg", hpt_reply({"A.ONE", "B.NEW"}));
  // B.NEW is new here and A.TWO and A.THREE are gone, so there is a change to report, and only the
  // absence of a report= line keeps both runs silent about it.
  EXPECT_EQ(run({"-n"}).output.find("Would report"), std::string::npos);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(digests(), std::vector<std::string>{});
  // CONFIG already holds a valid report=netmail, so the unknown word must end the run even after a
  // good line.
  config(std::string("netmail=netmail\n") + CONFIG + "report=mail\n");
  RunResult bad = run();
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.output, "Incorrect Report line:\nreport=mail\n");
}

#ifndef _WIN32
// Killed at every step of a run that converts and then writes its digest,
// in a directory and in a JAM base: the next run never writes a second
// digest of the same change, and a base stays sound.
TEST_F(DigestNode, KilledAtEveryStepNeverTwice) {
  for (bool jam : {false, true}) {
    SCOPED_TRACE(jam ? "JAM" : "directory");
    int finished_steps = 0, none = 0;
    // Each step gets a fresh node, so nothing left by an earlier kill can influence it. The loop
    // ends at the first step the run outlives; 400 is only a cap, and reaching it fails the
    // finished_steps check below.
    for (int step = 1; step < 400; ++step) {
      TempDir fresh;
      std::string node_dir = fresh.path("node");
      ASSERT_TRUE(make_dir(node_dir));
      ASSERT_TRUE(make_dir(node_dir + "/netmail"));
      write_file(node_dir + "/hub.lst", converted({"A.ONE", "A.TWO", "A.THREE"}));
      std::string base = node_dir + "/netmail/netmail";
      if (jam) {
        TestMessage reply;
        reply.from = "AreaFix";
        reply.subject = "Areafix reply: list request";
        reply.text = hpt_body({"A.ONE", "A.THREE", "B.NEW"});
        write_jam(base, {reply});
        write_file(node_dir + "/quorvex.cfg", std::string(CONFIG) + "jam=" + base + "\n");
      } else {
        write_file(node_dir + "/netmail/2.msg", build_msg(hpt_reply({"A.ONE", "A.THREE", "B.NEW"})));
        write_file(node_dir + "/quorvex.cfg", std::string("netmail=netmail\n") + CONFIG);
      }
      bool finished = run_killed_at(
          step, [&](Platform& platform) { return run_in_process(platform, node_dir); });
      // The second run is not killed. It has to pick up whatever state the kill left, and the
      // checks below look at the result of both runs together.
      CapturePlatform next;
      run_in_process(next, node_dir);
      size_t count = 0;
      if (jam) {
        JamFindings found = read_jam(base);
        EXPECT_EQ(found.problem, "") << "step " << step << ": " << next.output;
        for (const std::string& subject : found.live_subjects) count += subject == DIGEST_SUBJECT;
      } else {
        for (const std::string& name : list_dir(node_dir + "/netmail")) {
          if (!message_number(name.c_str())) continue;
          std::string bytes = read_file(node_dir + "/netmail/" + name);
          count += bytes.size() > 190 && bytes.compare(72, sizeof DIGEST_SUBJECT - 1, DIGEST_SUBJECT) == 0;
        }
      }
      EXPECT_LE(count, 1u) << "step " << step;
      // Unlike the digest, the conversion may not be lost: wherever the first run died, the list
      // must be complete after the second.
      EXPECT_EQ(read_file(node_dir + "/hub.lst"), converted({"A.ONE", "A.THREE", "B.NEW"}))
          << "step " << step;
      if (count == 0) ++none;
      if (finished) {
        // An unkilled run has written its digest, and the run after it must not add another, so
        // the count is exactly one.
        EXPECT_EQ(count, 1u) << "step " << step;
        ++finished_steps;
        break;
      }
    }
    EXPECT_EQ(finished_steps, 1) << "the run never finished";
    // A kill between the lists' conversion and the digest loses it: never
    // a second one.
    EXPECT_GT(none, 0);
  }
}
#endif

}  // namespace
