// robots_test.cc: today's robots' list layouts, their written form, and the
// tests that tell their list answers apart from their other replies.
#include "robots/robots.h"

#include <gtest/gtest.h>

#include "msg_file.h"
#include "test_util.h"

namespace {

// Fills up with blanks on the right but never cuts: text at or above width comes back whole. Cases
// with overlong tags depend on that, since such a tag pushes the rest of its row to the right
// instead of losing characters.
std::string pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
// A run of n blanks, for the indents of continuation lines. The count stands in the code, so an
// indent such as FMail's 28 or BBBS's 32 can be read without counting characters in a literal.
std::string blanks(size_t n) { return std::string(n, ' '); }

// CrashMail's area line: marker, tag in 28, two blanks, description in 33,
// two blanks, KB right-aligned in 8.
std::string crashmail_row(char marker, const std::string& tag, const std::string& description,
                          const std::string& kb) {
  // The description is cut to 33 characters before it is padded, while the tag is only padded.
  // "FidoNet test echo and malfunction conference" therefore ends after "malfunction", exactly 33
  // characters, which is why that case expects no "conference". kb must have at most 8 characters:
  // the subtraction is unsigned and would wrap to a huge count. An empty tag gives the row that
  // carries the description of a tag standing on the line before.
  return std::string(1, marker) + pad(tag, 28) + "  " + pad(description.substr(0, 33), 33) +
         "  " + blanks(8 - kb.size()) + kb + "\n";
}

// One real reply with the kind whose rules must read it. A new sample needs a row in the table and
// both of its files on disk.
struct Sample {
  TosserKind kind;
  // The base name of two files: samples/NAME.txt is the input and robots-expected/NAME.lst the
  // list that must come out of it. It is also printed when a check fails.
  const char* reply;  // tests/data/samples/, the robot's own text
};

// Real replies, as their robots wrote them, converted in the list form.
TEST(Robots, RealSamples) {
  const Sample samples[] = {
      {TOSSER_HPT, "hpt-list-reply-lovlynet"},
      {TOSSER_SBBSECHO, "sbbsecho-list-reply-cheesenet"},
      {TOSSER_MYSTIC, "mystic-list-reply-tqwnet"},
      {TOSSER_MYSTIC, "mystic-list-reply-spooknet"},
      {TOSSER_MBSE, "areamgr-table-reply-agoranet"},
      {TOSSER_BBBS, "bbbs-list-reply-1-153-757-excerpt"},
  };
  for (const Sample& s : samples) {
    std::string reply = read_file(QUORVEX_TEST_DATA "/samples/" + std::string(s.reply) + ".txt");
    std::string expected =
        read_file(QUORVEX_TEST_DATA "/robots-expected/" + std::string(s.reply) + ".lst");
    // The sample goes through crlf() first, as a message body has CR LF line ends. The expected
    // file does not: it is compared as read, so it must already hold the exact bytes that the
    // converter writes.
    std::string converted = convert_text(s.kind, crlf(reply));
    // EXPECT and not ASSERT, so one sample that differs does not hide the results of the samples
    // after it.
    EXPECT_EQ(converted, expected) << s.reply;
    // Converted again as an earlier run's list: nothing changes.
    EXPECT_EQ(convert_text(s.kind, converted, WHOLE_FILE), converted) << s.reply;
    // No marker line names a robot in this text, so the auto kind has only the form of the lines
    // to go by and must still return every one unchanged.
    EXPECT_EQ(convert_text(TOSSER_AUTO, converted, WHOLE_FILE), converted) << s.reply;
  }
}

// One layout rule as a small reply and the list it must give. Both texts are written with a bare
// \n, and the loop turns them into CR LF.
struct RuleCase {
  TosserKind kind;
  // Only a label for the failure message; it has no part in the conversion.
  const char* rule;
  // A std::string, as many inputs are joined at run time from blanks(), pad() and crashmail_row().
  std::string input;
  // The complete list, not an excerpt: an extra line fails the case just as a missing one does. An
  // empty string means that nothing in the input may be taken for an area.
  std::string output;
};

// Each case is converted on its own, with no state carried over from the case before, so an input
// must hold all the context its rule needs. The conversion runs without WHOLE_FILE: the input has
// no marker line and is read as a robot's reply from its first line. Cases that expect an empty
// list matter as much as the others, because they hold the headings, legends, counts and receipts
// that look most like area lines.
TEST(Robots, LayoutRules) {
  // Several inputs repeat a tag where it must not count. In Mystic's first case SYS_GEN stands
  // under %LIST and under %LINKED but comes out once. In BBBS's second case ECHOLIST is both an
  // echo and a file area, and only the echo's description stays; the size behind the address, as
  // in "(1:153/757, 3kB)", gives a file area away even without its banner. For binkterm-php,
  // EXACTLY_TWENTY_CHARS fills the 20 columns, so "FidoNet" follows with no blank and the row has
  // to be divided after character 20.
  const RuleCase cases[] = {
      // hpt
      {TOSSER_HPT, "flags, dots, quotes",
       "*S   FIDOTEST ..................... \"FidoNet test echo\"\n", "FIDOTEST FidoNet test echo\n"},
      {TOSSER_HPT, "every flag column", " S M R50.SYSOP ...... \"Sysops\"\n*SR  RO ..... \"Read\"\n",
       "R50.SYSOP Sysops\nRO Read\n"},
      {TOSSER_HPT, "no description", "*    NODESC.AREA\n", "NODESC.AREA\n"},
      {TOSSER_HPT, "first word on the tag line, the rest right-aligned",
       "     LONG.DESC ................................ \"This\n" + blanks(2) +
           "description is much longer than the line so it wraps\"\n",
       "LONG.DESC This description is much longer than the line so it wraps\n"},
      {TOSSER_HPT, "whole description on the next line",
       "     A_VERY_LONG_AREA_TAG_NAME\n" + blanks(14) + "\"Supercalifragilistic word ok\"\n" +
           "*    NEXT ..... \"Next\"\n",
       "A_VERY_LONG_AREA_TAG_NAME Supercalifragilistic word ok\nNEXT Next\n"},
      {TOSSER_HPT, "inner quotes stay", "*    Q.AREA ..... \"The \"best\" area\"\n",
       "Q.AREA The \"best\" area\n"},
      {TOSSER_HPT, "a line of dots, then no quote: the remainder that overwrote it",
       "*    LONGER .......xxxx yyyy\"\n", "LONGER xxxx yyyy\n"},
      {TOSSER_HPT, "tag without dots is no area line", "*    TAG description\n", ""},
      {TOSSER_HPT, "heading, legend, counts, limit, group heading, tear, origin",
       "Available areas for 2:5020/9999.1\n\n'*' = area is active\n'S' = area is rescanable\n\n"
       " 6 area(s) available, 3 area(s) linked\nYour limit is 5 areas for subscription\n"
       "*** Other areas\n--- hpt/lnx 1.9 2024-03-02 areafix\n * Origin: Areafix robot (2:5020/9999)\n",
       ""},
      {TOSSER_HPT, "the quoted original request",
       "*    A ... \"a\"\nFollowing is the original message text\n" + std::string(38, '-') +
           "\n%LIST BAR.*\n+FOO\nFOO\n*    BAR .... \"bar\"\n" + std::string(38, '-') +
           "\n\n--- hpt/lnx 1.9 areafix\n",
       "A a\n"},
      {TOSSER_HPT, "a second reply after the quoted original",
       "Following is the original message text\n*    X ... \"x\"\n--- hpt areafix\n"
       "Available areas for 2:5020/9999\n*    B ... \"b\"\n",
       "B b\n"},
      {TOSSER_HPT, "two parts, the footer only in the last",
       "Available areas for 2:5020/1\n\n*    A ... \"a\"\n--- hpt areafix\n*    B ... \"b\"\n\n"
       "'*' = area is active\n 2 area(s) available, 2 area(s) linked\n--- hpt areafix\n",
       "A a\nB b\n"},
      // SBBSecho
      {TOSSER_SBBSECHO, "the longest tag with one blank",
       "CHEESE_ADS        Advertisements\nCHEESE_HUMANSONLY Human posters only\n",
       "CHEESE_ADS Advertisements\nCHEESE_HUMANSONLY Human posters only\n"},
      {TOSSER_SBBSECHO, "empty description and padding", "NODESC.AREA                       \n",
       "NODESC.AREA\n"},
      {TOSSER_SBBSECHO, "CR LF body: an empty line between lines", "A  one\n\nB  two\n\n",
       "A one\nB two\n"},
      {TOSSER_SBBSECHO, "mixed-case tags keep their case", "Cheese_Ads   Ads\nfido.test x\n",
       "Cheese_Ads Ads\nfido.test x\n"},
      {TOSSER_SBBSECHO, "split marker, tear, empty list",
       "Continued in next message...\n--- SBBSecho 3.37-Linux\nNone.\n", ""},
      // CrashMail
      {TOSSER_CRASHMAIL, "connected, KB kept out",
       crashmail_row('*', "FIDOTEST", "FidoNet test echo and malfunction conference", "12"),
       "FIDOTEST FidoNet test echo and malfunction\n"},
      {TOSSER_CRASHMAIL, "unknown KB, feed marker, marks in the tag",
       crashmail_row(' ', "R50.SYSOP", "Sysop area of Region 50", "?") +
           crashmail_row('%', "WHAT'S_HOT!", "What's Hot / Latest News", "0") +
           crashmail_row(' ', "FWD.AREA", "", "?"),
       "R50.SYSOP Sysop area of Region 50\nWHAT'S_HOT! What's Hot / Latest News\nFWD.AREA\n"},
      {TOSSER_CRASHMAIL, "a tag longer than 28 on a line of its own",
       "*" + pad("A_VERY_LONG_AREA_TAG_NAME_OVER_28", 70) + "\n" +
           crashmail_row(' ', "", "Long tag example", "3") +
           crashmail_row(' ', "NEXT", "Next", "1"),
       "A_VERY_LONG_AREA_TAG_NAME_OVER_28 Long tag example\nNEXT Next\n"},
      {TOSSER_CRASHMAIL, "header, group, column heads, totals, legends, split notes",
       "This is a list of all available areas at 2:200/100.0:\n\n Group: FidoNet\n\n"
       " Tagname                       Description                         KB/week\n"
       " ----------------------------  ---------------------------------   -------\n\n"
       "Totally 4 areas, you are connected to 2 of them.\n"
       "A '*' means that you are connected to the area.\n"
       "A '%' means that you are the feed for the area.\n"
       "(Continued in next message)\n(Continued from previous message)\n",
       ""},
      {TOSSER_CRASHMAIL, "receipt lines", pad("%LIST", 30) + "Sending list of all areas\n"
                                             "FIDOTEST   Attached\n   Attached to FIDOTEST\n",
       ""},
      // MBSE
      {TOSSER_MBSE, "status letters, padded tag",
       "SR   FIDOTEST                  FidoNet test echo\n"
       "     R50.SYSOP                 Sysop area of Region 50\n"
       "SR P PAUSED.AREA               Paused for you\n",
       "FIDOTEST FidoNet test echo\nR50.SYSOP Sysop area of Region 50\nPAUSED.AREA Paused for you\n"},
      {TOSSER_MBSE, "a long tag pushes the description right",
       "S    A_VERY_LONG_AREA_TAG_NAME_OVER_25 Long tag\nSR   NODESC\n",
       "A_VERY_LONG_AREA_TAG_NAME_OVER_25 Long tag\nNODESC\n"},
      {TOSSER_MBSE, "group table, headings, counts, legend, welcome, oneliner",
       "Dear John Doe:\nGroup                Description\n"
       "-------------------- --------------------------------------------------\n"
       "SRC                  Short group\nFIDONET              FidoNet\nTotal: 1 group\n"
       " The following is a list of all message areas\n"
       "Group FIDONET - FidoNet echomail (2:280/2802@fidonet)\n"
       "Con  Message area              Description\n"
       "---- ------------------------- ---------------------------------------------\n" +
           std::string(77, '-') + "\n4 Available areas.\n4 Total Available areas.\nCon means:\n"
           " R  - You receive mail from my system\n C  - You are cutoff from this area\n"
           " You are welcome: Andrew Leary\n... So easy.\n(To be continued in next message...)\n"
           "--- MBSE BBS v1.0.8 (Linux-x86_64)\n",
       ""},
      // FMail
      {TOSSER_FMAIL, "markers, tag in 24, description from column 29",
       "* FIDOTEST                  FidoNet test echo\n  WHAT'S_HOT!               What's Hot\n"
       "+ MUST.STAY                 Mandatory\n- NO.ACCESS                 Closed\n",
       "FIDOTEST FidoNet test echo\nWHAT'S_HOT! What's Hot\nMUST.STAY Mandatory\nNO.ACCESS Closed\n"},
      {TOSSER_FMAIL, "a tag of 25 or more, its description indented 28",
       "* A_VERY_LONG_AREA_TAG_NAME_OVER_28\n" + blanks(28) + "Long tag example\n"
       "* A_SECOND_VERY_LONG_AREA_TAG_NAME\n  NEXT                      Next\n",
       "A_VERY_LONG_AREA_TAG_NAME_OVER_28 Long tag example\nA_SECOND_VERY_LONG_AREA_TAG_NAME\n"
       "NEXT Next\n"},
      {TOSSER_FMAIL, "header, group names, legend, count, continuation notes, false tear",
       "Available areas for 2:280/5555:\n\nFidoNet International Echoes\nGroup A\n"
       "* indicates that you are connected to this area.\n"
       "You are connected to 2 of 4 available areas.\n"
       "*** Listing is continued in the next message ***\n"
       "*** Following list is a continuation of the previous message ***\n"
       "--- You are not active for any areas ---\n=== There are no areas available to you ===\n",
       ""},
      // Mystic
      {TOSSER_MYSTIC, "only the %LIST block's areas",
       "Your AREAFIX request has been processed\n\nCommand: +SYS_GEN [R=100]\n"
       " Result: Echo will now be exported\n\nCommand: %LIST\n Result: List of all areas:\n"
       "  SYS_GEN                                  SysOp General Chat\n"
       "  SN_INVEST                                The Investor's Network (\n\n"
       "Command: %LINKED\n Result: List of all linked areas:\n"
       "  SYS_GEN                                  SysOp General Chat\n",
       "SYS_GEN SysOp General Chat\nSN_INVEST The Investor's Network (\n"},
      {TOSSER_MYSTIC, "a block ends at the next command; help text is no list",
       "Command: %LIST\n Result: List of all areas:\n   TQW_TEST   Test\nCommand: %HELP\n"
       " Result: Help included at end of message\n\n %LIST   Lists the areas\n",
       "TQW_TEST Test\n"},
      {TOSSER_MYSTIC, "a FileFix reply is no area list",
       "Your FILEFIX request has been processed\n\nCommand: %LIST\n Result: List of all areas:\n"
       "  FILES_A                                  Files\n",
       ""},
      // BBBS
      {TOSSER_BBBS, "continuation indented 32, beginning with '('",
       " List of all echo areas available for node 1:153/150.0.\n + = Area already connected\n\n"
       "+FIDONEWS                       (1:153/757) \"FidoNews weekly\n" +
           blanks(32) + "(Z1 in ZIP format)\"\n+WHAT'S_HOT!                    (1:153/757) \"Hot\"\n",
       "FIDONEWS FidoNews weekly (Z1 in ZIP format)\nWHAT'S_HOT! Hot\n"},
      {TOSSER_BBBS, "the file areas are dropped",
       " List of all echo areas available for node 1:153/150.0.\n"
       "+ECHOLIST                       (1:153/757) \"Echo list\"\n"
       " List of all file areas available for node 1:153/150.0.\n + = Area already connected\n"
       "+ECHOLIST                       (1:153/757, 12kB) \"Files of the echo list\"\n\n\n"
       "--- BBBS/Li6 v4.10 Toy-7\n",
       "ECHOLIST Echo list\n"},
      {TOSSER_BBBS, "a file area out of sight of its banner",
       "+RAR                            (1:153/757, 3kB) \"RAR files\"\n", ""},
      // jNode
      {TOSSER_JNODE, "fences, the first ' - ' divides, no description",
       "Legend: * - subscribed\n\n========== List of echoareas ==========\n"
       "* FIDOTEST - FidoNet test - and more\n  NODESC.AREA\n  lower.case - Tag as written\n"
       "========== List of echoareas ==========\n",
       "FIDOTEST FidoNet test - and more\nNODESC.AREA\nlower.case Tag as written\n"},
      {TOSSER_JNODE, "the quoted request and the file areas",
       "========== List of fileareas ==========\n  FILES - x\n"
       "========== List of fileareas ==========\n\n========== Original message ==========\n"
       "Subject: secretpw\n  QUOTED - x\n========== Original message ==========\n\n"
       "--- jNode ver. 1.x\n",
       ""},
      // binkterm-php
      {TOSSER_BINKTERM, "rows padded to 20",
       "> %LIST\n\nFIDOTEST            FidoNet test echo\nR50.SYSOP           Sysop area\n"
       "NODESC.AREA\n\n--- BinktermPHP v1.10.3\n",
       "FIDOTEST FidoNet test echo\nR50.SYSOP Sysop area\nNODESC.AREA\n"},
      {TOSSER_BINKTERM, "a tag of 20 or more glued to its description",
       "> %list\n\nA_VERY_LONG_AREA_TAG_NAME_OVER_28Long tag example\n"
       "EXACTLY_TWENTY_CHARSFidoNet\nLONG_TAG_WITHOUT_DESCRIPTION\n",
       "A_VERY_LONG_AREA_TAG_NAME_OVER_28 Long tag example\nEXACTLY_TWENTY_CHARS FidoNet\n"
       "LONG_TAG_WITHOUT_DESCRIPTION\n"},
      // A tag's first 20 characters may be digits and marks; the capitals'
      // run tells a long tag alone from one glued to a lower-case word.
      {TOSSER_BINKTERM, "a tag of 20 or more alone, or glued to a lower-case word",
       "> %LIST\n\nV5!6LF-!&JW'T4BMRXX8QKC!EZYNU\nV5!6LF-!&JW'T4BMRXX8qkC!EzYnU\n",
       "V5!6LF-!&JW'T4BMRXX8QKC!EZYNU\nV5!6LF-!&JW'T4BMRXX8 qkC!EzYnU\n"},
      {TOSSER_BINKTERM, "receipts and an empty list",
       "> +FIDOTEST\n\nFIDOTEST: added\n\n> %LIST\n\nNo areas available.\n\n"
       "> %QUERY\n\nFIDOTEST            FidoNet\n",
       ""},
  };
  for (const RuleCase& c : cases) {
    // Comparing the whole text also checks the order of the areas, the single blank between tag
    // and description, and the line ends.
    EXPECT_EQ(convert_text(c.kind, crlf(c.input)), crlf(c.output))
        << robot_rules(c.kind).word << ": " << c.rule;
  }
}

// Checks the test for a line that is already in the list's own form: a tag alone, or a tag,
// exactly one blank and a description. An earlier run's lines are told by this form, so a line
// wrongly refused would be an area lost, and one wrongly accepted would be robot chatter kept as
// an area.
TEST(Robots, WrittenForm) {
  // The accepted lines cover a missing description, small letters, the marks ' and !, a tag that
  // begins with digits, and a last line without a line end.
  for (const char* yes : {"FIDOTEST FidoNet test\n", "FIDOTEST\n", "Cheese_Ads Ads\n",
                          "WHAT'S_HOT! x\n", "10TH_AMD x\n", "fido.test x\n", "AREA x"})
    EXPECT_TRUE(is_robot_output_line(yes, std::strlen(yes))) << yes;
  // Near misses of the form. "TAG  two blanks", "TAG " and "TAG\tx" fail on the separator alone.
  // "123 areas available" has only digits where the tag would be, whereas 10TH_AMD above, with
  // letters after its digits, is a tag.
  for (const char* no :
       {"Legend: * - subscribed\n", "Continued in next message...\n", "None.\n",
        "Available areas for 1:2/3\n", "--- SBBSecho 3.37\n", "123 areas available\n",
        "9 Available areas.\n", "... So easy\n", "Dear John Doe:\n", "Command: %LIST\n",
        "TAG  two blanks\n", "TAG \n", " * Origin: x\n",
        "Total: 1 group\n", "*FIDOTEST x\n", "\n", "Group FIDONET - FidoNet\n",
        "+FIDOTEST x\n", "TAG\tx\n"})
    EXPECT_FALSE(is_robot_output_line(no, std::strlen(no))) << no;
  // Tags keep their case (linux, concord): a group heading of free text in
  // a pasted reply cannot be told from an area a person wrote by hand.
  const char* heading = "FidoNet International Echoes\n";
  // By form alone the first word passes as a tag and the rest as its description. The FMail rules
  // in LayoutRules do drop this same heading, because there it stands inside a reply whose layout
  // is known.
  EXPECT_TRUE(is_robot_output_line(heading, std::strlen(heading)));
}

// Two halves: a list with nothing new must pass unchanged whichever robot it is set to, and text
// behind marker lines must be converted by the robot each marker names, with the old lines before
// it left alone.
TEST(Robots, OldLinesPassAndNewTextFollows) {
  // The three written forms at once: capitals with a description, a mixed-case tag, and a tag
  // alone. The second half uses the same text as the start of its list.
  std::string old_list = crlf("OLD.ONE Written before\nOld_Case Kept\nOLD.TWO\n");
  // The old lines may come from a time when the list had another kind, so each kind listed here
  // has to accept them, not just the one that wrote them.
  for (TosserKind kind : {TOSSER_HPT, TOSSER_SBBSECHO, TOSSER_CRASHMAIL, TOSSER_MBSE,
                          TOSSER_FMAIL, TOSSER_MYSTIC, TOSSER_BBBS, TOSSER_JNODE, TOSSER_BINKTERM,
                          TOSSER_AUTO})
    EXPECT_EQ(convert_text(kind, old_list, WHOLE_FILE), old_list) << robot_rules(kind).word;

  // An auto list: old lines, then an hpt reply, an SBBSecho reply and a
  // jNode reply, each by its robot's rules.
  std::string hpt = crlf("Available areas for 2:5020/1042\n\n*    H.ONE ..... \"One\"\n"
                         "--- hpt areafix\n");
  // Two blanks after the tag, so this line is not in the written form; it comes out as "S.ONE One"
  // only if the SBBSecho rules are applied to it.
  std::string sbbs = crlf("S.ONE  One\n--- SBBSecho 3.37-Linux\n");
  // The area stands between two equal fences, and " - " divides it. Neither the fences nor the
  // dash may reach the list.
  std::string jnode = crlf("========== List of echoareas ==========\n  J.ONE - One\n"
                           "========== List of echoareas ==========\n");
  // Builds the line that opens new text. The word after the marker is the robot's name, and it
  // selects the rules for what follows, up to the next marker.
  auto marker = [](const char* word) { return std::string(NEW_TEXT_MARKER) + " " + word + "\r\n"; };
  // The old lines have to come before the first marker. The three replies then follow one another
  // directly, so state left over from one robot's reply would show in the next.
  std::string list = old_list + marker("hpt") + hpt + marker("sbbsecho") + sbbs +
                     marker("jnode") + jnode;
  // The stream form is used here instead of convert_text because the test also needs the count
  // that convert_stream returns.
  StringSource source(list);
  TextReader in(source);
  StringSink sink;
  TextWriter out(sink);
  // Six areas: the three old lines count as well as the one new area from each of the three
  // replies.
  EXPECT_EQ(convert_stream(TOSSER_AUTO, in, out, WHOLE_FILE), 6u);
  // Must come before sink.data is read, so that output the writer may still hold has reached the
  // sink.
  out.flush();
  // Old lines first and as they were, then the new areas in the order of their replies, with no
  // marker line left between them.
  EXPECT_EQ(sink.data, old_list + crlf("H.ONE One\nS.ONE One\nJ.ONE One\n"));
}

// Asks whether a message with these fields counts as a list answer from an uplink of this kind. It
// builds a real message and parses its header again, so the fields pass through their stored form
// as they would in a message file. An empty robot_name stands for an uplink with no name
// configured.
int matches(TosserKind kind, const MsgFields& fields, const char* robot_name = "") {
  std::string msg = build_msg(fields);
  UplinkEntry uplink;
  uplink.kind = kind;
  // snprintf ends the name with a zero byte and cuts one that is too long for the field.
  std::snprintf(uplink.robot_name, sizeof uplink.robot_name, "%s", robot_name);
  // The parser gets only a pointer and no length, so build_msg has to return at least a complete
  // header.
  return robot_header_matches(uplink,
                              parse_msg_header(reinterpret_cast<const unsigned char*>(msg.data())));
}

// The header's part in telling list answers from other mail. Without a configured name, hpt's From
// must be one of its usual names; a configured name replaces these, so "AreaFix" fails once
// "Robot" is set. Names compare without case. CrashMail takes anyone's From, as "Joe Hub" shows,
// and relies on the subject until a name is set. Similar subjects must not cross over: "AreaFix
// list" is jNode's, while "AreaFix list of areas" is CrashMail's and is refused for jNode.
TEST(Robots, FromAndSubject) {
  struct Case {
    TosserKind kind;
    const char* from;
    const char* subject;
    // The name configured for the uplink; empty leaves the kind's own rule for From in force.
    const char* robot_name;
    // True when the header alone lets the message pass as a list answer. For Mystic and BBBS that
    // says nothing about the subject, so the body still has to decide.
    bool list;
  } cases[] = {
      {TOSSER_HPT, "AreaFix", "Areafix reply: list request", "", true},
      {TOSSER_HPT, "hpt", "areafix reply: list request (2)", "", true},
      {TOSSER_HPT, "AreaMgr", "Areafix reply: list request (1 of 2)", "", false},
      {TOSSER_HPT, "AreaFix", "Areafix reply: node change request", "", false},
      {TOSSER_HPT, "AreaFix", "Areafix reply: linked request", "", false},
      {TOSSER_HPT, "AreaFix", "Areafix reply: security violation", "", false},
      {TOSSER_HPT, "Robot", "Areafix reply: list request", "", false},
      {TOSSER_HPT, "Robot", "Areafix reply: list request", "robot", true},
      {TOSSER_HPT, "AreaFix", "Areafix reply: list request", "Robot", false},
      {TOSSER_SBBSECHO, "SBBSecho", "List of Available Areas", "", true},
      {TOSSER_SBBSECHO, "SBBSecho", "List of Connected Areas", "", false},
      {TOSSER_SBBSECHO, "SBBSecho", "Area Management Request", "", false},
      {TOSSER_SBBSECHO, "AreaFix", "List of Available Areas", "", false},
      {TOSSER_CRASHMAIL, "Joe Hub", "AreaFix list of areas", "", true},
      {TOSSER_CRASHMAIL, "Sysop", "AreaFix list of areas (part 2)", "", true},
      {TOSSER_CRASHMAIL, "Sysop", "AreaFix response", "", false},
      {TOSSER_CRASHMAIL, "Joe Hub", "AreaFix list of areas", "Sysop", false},
      {TOSSER_MBSE, "Areamgr", "Areamgr LIST report", "", true},
      {TOSSER_MBSE, "Areamgr", "AreaMgr list", "", true},
      {TOSSER_MBSE, "Areamgr", "Areamgr QUERY report", "", false},
      {TOSSER_MBSE, "Filemgr", "FileMgr LIST report", "", false},
      {TOSSER_FMAIL, "FMail AreaMgr", "Available areas", "", true},
      {TOSSER_FMAIL, "FMail AreaMgr", "Available areas (continued)", "", true},
      {TOSSER_FMAIL, "FMail AreaMgr", "Areas available from uplinks", "", true},
      {TOSSER_FMAIL, "FMail AreaMgr", "FMail AreaMgr status report", "", false},
      {TOSSER_FMAIL, "FMail AreaMgr", "Active areas for 2:280/5555", "", false},
      {TOSSER_JNODE, "AreaFix", "AreaFix list", "", true},
      {TOSSER_JNODE, "AreaFix", "AreaFix query", "", false},
      {TOSSER_JNODE, "AreaFix", "AreaFix list of areas", "", false},
      {TOSSER_JNODE, "AreaManager", "AreaFix list", "AreaManager", true},
      {TOSSER_BINKTERM, "AreaFix", "AreaFix reply", "", true},
      {TOSSER_BINKTERM, "FileFix", "FileFix reply", "", false},
      // Told by the body alone, so the From must be a robot's: one of the
      // usual names, or the configured one instead.
      {TOSSER_MYSTIC, "anyone", "anything", "", false},
      {TOSSER_MYSTIC, "AreaFix", "anything", "", true},
      {TOSSER_MYSTIC, "areamgr", "AREAFIX response", "", true},
      {TOSSER_MYSTIC, "anyone", "anything", "AreaFix", false},
      {TOSSER_MYSTIC, "HubBot", "anything", "HubBot", true},
      {TOSSER_MYSTIC, "AreaFix", "anything", "HubBot", false},
      {TOSSER_BBBS, "anyone", "anything", "", false},
      {TOSSER_BBBS, "AreaFix", "Echo areas", "", true},
      {TOSSER_AUTO, "Hub Sysop", "Re: your uplink", "", false},
      {TOSSER_FASTECHO, "AreaFix", "List of areas available ", "", true},
      {TOSSER_FASTECHO, "SBBSecho", "List of Available Areas", "", false},
      {TOSSER_GECHO, "AreaFix", "Areafix reply: list request", "", false},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so that the fields not set here keep their defaults and nothing
    // stays from the case before.
    MsgFields fields;
    fields.from = c.from;
    fields.subject = c.subject;
    // An int is compared with a bool, so a match has to be exactly 1; another nonzero value would
    // fail.
    EXPECT_EQ(matches(c.kind, fields, c.robot_name), c.list)
        << robot_rules(c.kind).word << ": " << c.from << " / " << c.subject;
  }
}

// The word that names a robot in the configuration, with an optional ":name" for its From. The
// word is read without regard to case, but the name keeps its own. Refused are an unknown word, a
// colon with nothing behind it, and a name given to a kind that takes none, such as sbbsecho or
// fastecho.
TEST(Robots, TosserWords) {
  struct Case {
    const char* word;
    bool known;
    // Checked only in rows with known set; in the refused rows it is a filler, as is the empty
    // from.
    TosserKind kind;
    const char* from;
  } cases[] = {
      {"hpt", true, TOSSER_HPT, ""},
      {"HPT:AreaMgr", true, TOSSER_HPT, "AreaMgr"},
      {"jnode:Robot", true, TOSSER_JNODE, "Robot"},
      {"crashmail:Sysop", true, TOSSER_CRASHMAIL, "Sysop"},
      {"auto", true, TOSSER_AUTO, ""},
      {"SBBSecho", true, TOSSER_SBBSECHO, ""},
      {"mbse", true, TOSSER_MBSE, ""},
      {"fmail", true, TOSSER_FMAIL, ""},
      {"mystic", true, TOSSER_MYSTIC, ""},
      {"bbbs", true, TOSSER_BBBS, ""},
      {"binkterm", true, TOSSER_BINKTERM, ""},
      {"hpt:", false, TOSSER_FASTECHO, ""},
      {"sbbsecho:SBBSecho", false, TOSSER_FASTECHO, ""},
      {"fastecho:AreaFix", false, TOSSER_FASTECHO, ""},
      {"squish", true, TOSSER_SQAFIX, ""},
      {"husky", false, TOSSER_FASTECHO, ""},
  };
  for (const Case& c : cases) {
    // Starts as a kind that no accepted row expects. A parse that reported success without setting
    // kind would therefore fail the check below.
    TosserKind kind = TOSSER_FASTECHO;
    // A view that owns no text. If it points into the word it stays valid, as the words are string
    // literals.
    std::string_view from;
    EXPECT_EQ(parse_tosser_word(c.word, kind, from), c.known) << c.word;
    // After a refusal only the return value counts; what kind and from then hold is not checked.
    if (c.known) {
      EXPECT_EQ(kind, c.kind) << c.word;
      // Compares the characters, not the pointers, so a view that was never set equals the
      // expected "".
      EXPECT_EQ(from, c.from) << c.word;
    }
  }
}

}  // namespace
