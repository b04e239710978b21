// convert_test.cc: the conversion frame: safe staging, and the lines that
// earlier runs wrote.
#include "convert.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "robots/robots.h"
#include "test_util.h"

namespace {

// The list rewritten in place by the rules of kind, its first old_part bytes
// taken as old text; areas, when given, receives the number of areas.
int convert_file(Platform& platform, TosserKind kind, const char* temp_path,
                 const char* list_path, uint64_t old_part = WHOLE_FILE,
                 uint32_t* areas = nullptr) {
  ListJob job;
  job.kind = kind;
  job.path = list_path;
  job.temp_path = temp_path;
  job.old_part = old_part;
  ListOutcome outcome;
  int result = convert_list(platform, job, outcome);
  if (result == 0 && areas) *areas = outcome.areas;
  return result;
}

struct FrameTest : ::testing::Test {
  TempDir dir;
  std::string list = dir.path("uplink.lst");
  std::string temp = dir.path("uplink.$$$");
  CapturePlatform platform;
};

TEST_F(FrameTest, RewritesTheListAndLeavesNoTemporaryFile) {
  write_file(list, crlf("+FIDO.TEST   Test area\nnoise\n"));
  uint32_t areas = 0;
  EXPECT_EQ(convert_file(platform, TOSSER_GECHO, temp.c_str(), list.c_str(), 0, &areas), 0);
  EXPECT_EQ(read_file(list), crlf("FIDO.TEST Test area\n"));
  EXPECT_EQ(areas, 1u);
  EXPECT_EQ(list_dir(dir.dir), std::vector<std::string>{"uplink.lst"});
  EXPECT_EQ(platform.output, "");
}

TEST_F(FrameTest, EmptyListStaysEmpty) {
  write_file(list, "");
  EXPECT_EQ(convert_file(platform, TOSSER_SQAFIX, temp.c_str(), list.c_str()), 0);
  EXPECT_EQ(read_file(list), "");
  EXPECT_FALSE(file_exists(temp));
}

TEST_F(FrameTest, MissingListChangesNothingAndSaysNothing) {
  EXPECT_NE(convert_file(platform, TOSSER_FASTECHO, temp.c_str(), list.c_str()), 0);
  EXPECT_TRUE(list_dir(dir.dir).empty());
  EXPECT_EQ(platform.output, "");
}

TEST_F(FrameTest, LeftoverTemporaryFileIsReplaced) {
  write_file(list, crlf("+A  a\n"));
  write_file(temp, "half-written output of an interrupted run");
  EXPECT_EQ(convert_file(platform, TOSSER_GECHO, temp.c_str(), list.c_str(), 0), 0);
  EXPECT_EQ(read_file(list), crlf("A a\n"));
  EXPECT_FALSE(file_exists(temp));
}

TEST_F(FrameTest, ListNamedLikeItsTemporaryFile) {
  std::string odd = dir.path("uplink.$$$");
  write_file(odd, crlf("+A  a\n"));
  EXPECT_NE(convert_file(platform, TOSSER_GECHO, odd.c_str(), odd.c_str(), 0), 0);
  EXPECT_EQ(read_file(odd), crlf("+A  a\n"));
  EXPECT_EQ(platform.output,
            "Can't write " + shown_path(odd) + ": it has the temporary file's name\n");
}

TEST_F(FrameTest, KeepsTheListsPermissions) {
  if (WINDOWS_HOST) GTEST_SKIP() << "permission bits are a POSIX host's";
  namespace fs = std::filesystem;
  write_file(list, crlf("+A  a\n"));
  fs::permissions(list, fs::perms(0640));
  EXPECT_EQ(convert_file(platform, TOSSER_GECHO, temp.c_str(), list.c_str(), 0), 0);
  EXPECT_EQ(fs::status(list).permissions() & fs::perms::all, fs::perms(0640));
}

TEST_F(FrameTest, CarriedOnLineStepsBackInTheRealFile) {
  std::string forty(40, ' ');
  write_file(list, crlf(forty + "first\nA ... 1\n" + forty + "more\n"));
  EXPECT_EQ(convert_file(platform, TOSSER_FASTECHO, temp.c_str(), list.c_str()), 0);
  EXPECT_EQ(read_file(list), crlf(" first\nA 1 more\n"));
}

// Every operation of a conversion failing in turn: the list stays as it was,
// the temporary file goes, and the message names the list.
TEST_F(FrameTest, AnyFailedOperationLeavesTheListAsItWas) {
  std::string before = crlf("+A  a\n+B  b\n" + std::string(600000, '-') + "\n+C  c\n");
  struct Case {
    const char* op;
    int nth;
    const char* message;
  } cases[] = {
      {"open", 1, "Can't read "},  // the list itself: nothing happens, and it says why
      {"open", 2, "Can't open "},
      {"read", 1, "Can't read "},
      {"read", 2, "Can't read "},
      {"write", 1, "Can't write "},
      {"sync", 1, "Can't write "},
      {"close", 1, "Can't write "},
      {"rename", 1, "Can't write "},
  };
  for (const Case& c : cases) {
    write_file(list, before);
    FaultPlatform faulty;
    faulty.only = c.op;
    faulty.fail_at = c.nth;
    EXPECT_NE(convert_file(faulty, TOSSER_GECHO, temp.c_str(), list.c_str(), 0), 0) << c.op << c.nth;
    EXPECT_EQ(faulty.failed_op, c.op);
    EXPECT_EQ(read_file(list), before) << c.op << c.nth;
    EXPECT_FALSE(file_exists(temp)) << c.op << c.nth;
    std::string expected =
        *c.message ? c.message + shown_path(list) + ": " + INJECTED_REASON + "\n" : "";
    EXPECT_EQ(faulty.output, expected) << c.op << c.nth;
  }
}

TEST_F(FrameTest, FullDiskLeavesTheListAsItWas) {
  std::string fs = dir.path("small");
  ASSERT_TRUE(make_dir(fs));
  if (!mount_tmpfs(fs, "64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string small_list = fs + "/big.lst";
  std::string small_temp = fs + "/big.$$$";
  // 40 KB of list: the new list does not fit beside the old one.
  std::string before;
  for (int i = 0; before.size() < 40000; ++i)
    before += "+AREA" + std::to_string(i) + "   Description " + std::to_string(i) + "\r\n";
  write_file(small_list, before);
  CapturePlatform p;
  EXPECT_NE(convert_file(p, TOSSER_GECHO, small_temp.c_str(), small_list.c_str(), 0), 0);
  std::string after = read_file(small_list);
  bool temp_left = file_exists(small_temp);
  unmount(fs);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(temp_left);
  EXPECT_EQ(p.output, "Can't write " + small_list + ": No space left on device\n");
}

// The lines that an earlier run wrote pass through; the text that this run's
// harvest appended goes through the robot's rules.
struct OldPartCase {
  TosserKind kind;
  std::string reply;
  std::string converted;
};

std::vector<OldPartCase> old_part_cases() {
  std::string forty(40, ' ');
  return {
      {TOSSER_FASTECHO,
       "Available areas for 2:5020/1042\n\n'*' - area active\n\n"
       "* FIDO.SYSOP ........ Sysops of FidoNet\n"
       "  R50.HUMOR ......... Jokes and stories that go on\n" +
           forty + "and on\n\n1 areas available\n--- FastEcho\n",
       "FIDO.SYSOP Sysops of FidoNet\nR50.HUMOR Jokes and stories that go on and on\n"},
      {TOSSER_GECHO,
       "Areas\n\n+FIDO.SYSOP    Sysops of FidoNet\n R50.HUMOR\tJokes and stories\n"
       "-R50.NO-DESC\n--- GEcho\n",
       "FIDO.SYSOP Sysops of FidoNet\nR50.HUMOR Jokes and stories\nR50.NO-DESC\n"},
      {TOSSER_SQAFIX,
       "List of existing areas:\n\nFIDO.SYSOP ......  \"Sysops of FidoNet\"\n"
       "R50.HUMOR .......  \"Jokes and\n" +
           std::string(24, ' ') + "stories\"\nEMPTY.ONE ....  \"\"\n--- SqaFix\n",
       "FIDO.SYSOP Sysops of FidoNet\nR50.HUMOR Jokes and stories\nEMPTY.ONE \n"},
  };
}

TEST(OldPart, ConvertingAConvertedListChangesNothing) {
  for (const OldPartCase& c : old_part_cases()) {
    std::string once = convert_text(c.kind, crlf(c.reply), 0);
    EXPECT_EQ(once, crlf(c.converted)) << int(c.kind);
    EXPECT_EQ(convert_text(c.kind, once, WHOLE_FILE), once) << int(c.kind);
  }
}

TEST(OldPart, ReplyAppendedBehindAConvertedList) {
  for (const OldPartCase& c : old_part_cases()) {
    std::string old_list = crlf("OLD.AREA An area from last week\nZZ.LAST Z\n");
    std::string input = old_list + crlf(c.reply);
    EXPECT_EQ(convert_text(c.kind, input, old_list.size()), old_list + crlf(c.converted))
        << int(c.kind);
  }
}

TEST(OldPart, TextBehindTheOldPartFollowsTheRules) {
  // "NOTE: x" has the written form, but this run's harvest brought it.
  std::string old_list = crlf("OLD.AREA x\n");
  std::string input = old_list + crlf("NOTE: x\n");
  EXPECT_EQ(convert_text(TOSSER_GECHO, input, old_list.size()), old_list);
  EXPECT_EQ(convert_text(TOSSER_SQAFIX, input, old_list.size()), old_list);
  EXPECT_EQ(convert_text(TOSSER_GECHO, input, WHOLE_FILE), input);
  // A line that straddles the boundary is new text.
  EXPECT_EQ(convert_text(TOSSER_GECHO, input, old_list.size() + 3), old_list);
}

TEST(OldPart, OldLinesThatAreNotInTheWrittenFormFollowTheRules) {
  struct Case {
    TosserKind kind;
    const char* old_line;
    const char* output;
  } cases[] = {
      // A tag of small letters is one the rule wrote: it stays.
      {TOSSER_GECHO, "low.case x\n", "low.case x\n"},
      {TOSSER_GECHO, "4 areas\n", ""},  // the robot's count line
      {TOSSER_GECHO, "-DASH.FIRST x\n", "DASH.FIRST x\n"},  // the robot's marker
      {TOSSER_GECHO, "TWO.BLANKS  x\n", ""},  // not one blank
      {TOSSER_GECHO, " LEADING x\n", "LEADING x\n"},
      {TOSSER_SQAFIX, "low.case x\n", ""},
      {TOSSER_SQAFIX, "QUOTED \"x\"\n", ""},
      // A tag alone is what the merge writes for an area without a description.
      {TOSSER_SQAFIX, "NO.BLANK\n", "NO.BLANK\n"},
      {TOSSER_SQAFIX, "---TEAR x\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_text(c.kind, crlf(c.old_line), WHOLE_FILE), crlf(c.output))
        << c.old_line;
}

TEST(OldPart, OldLineEndsAnOpenDescription) {
  std::string old_list = crlf("OLD.AREA x\n");
  // An open description in the new part, then (oddly) old text: the open
  // line is ended before the old line goes out.
  std::string input = crlf("NEW ....  \"open\n") + old_list;
  EXPECT_EQ(convert_text(TOSSER_SQAFIX, input, WHOLE_FILE),
            crlf("NEW open\nOLD.AREA x\n"));
}

TEST(OldPart, LongOldLinesPassThroughWhole) {
  std::string description(3000, 'd');
  std::string list = crlf("LONG.AREA " + description + "\nNEXT x\n");
  EXPECT_EQ(convert_text(TOSSER_GECHO, list, WHOLE_FILE), list);
  EXPECT_EQ(convert_text(TOSSER_SQAFIX, list, WHOLE_FILE), list);
}

// A line whose tag fills a whole piece of the reader (and more) is a long
// line like any other: every list form passes it through, on every
// conversion.
TEST(OldPart, TagsThatFillAWholePiecePassThrough) {
  for (size_t tag_size : {LINE_CAPACITY - 1, LINE_CAPACITY, LINE_CAPACITY + 500}) {
    for (const std::string& line : {std::string(tag_size, 'T') + " Long tag\n",
                                    std::string(tag_size, 'T') + "\n"}) {
      std::string list = crlf("FIRST.AREA x\n" + line + "LAST.AREA y\n");
      for (TosserKind kind : {TOSSER_GECHO, TOSSER_SQAFIX}) {
        std::string once = convert_text(kind, list, WHOLE_FILE);
        EXPECT_EQ(once, list) << robot_rules(kind).word << " " << tag_size;
        EXPECT_EQ(convert_text(kind, once, WHOLE_FILE), list) << robot_rules(kind).word;
      }
    }
  }
}

TEST(OldPart, RealEchoListPassesThroughEveryConverter) {
  std::string list = crlf(read_file(QUORVEX_TEST_DATA "/samples/fidonet.na"));
  ASSERT_GT(list.size(), 1000u);
  EXPECT_EQ(convert_text(TOSSER_GECHO, list, WHOLE_FILE), list);
  EXPECT_EQ(convert_text(TOSSER_SQAFIX, list, WHOLE_FILE), list);
  EXPECT_EQ(convert_text(TOSSER_FASTECHO, list, WHOLE_FILE), list);
}

}  // namespace

namespace {

FileInfo stat_of(const std::string& path) { return HostPlatform().stat(path.c_str()); }

// A list that is already what its conversion makes is left alone: same
// inode, same time, no temporary file, no write at all.
TEST_F(FrameTest, UnchangedListIsNotWritten) {
  std::string converted;
  for (int i = 0; converted.size() < 3 * STREAM_BLOCK; ++i)
    converted += "AREA" + std::to_string(i) + " Area number " + std::to_string(i) + "\r\n";
  for (TosserKind kind : {TOSSER_GECHO, TOSSER_SQAFIX}) {
    write_file(list, converted);
    age_file(list, 100);
    FileInfo before = stat_of(list);
    FaultPlatform watching;
    watching.only = "write";  // counted, never failed
    ListJob job;
    job.kind = kind;
    job.path = list.c_str();
    job.temp_path = temp.c_str();
    ListOutcome outcome;
    EXPECT_EQ(convert_list(watching, job, outcome), 0);
    EXPECT_TRUE(outcome.unchanged);
    EXPECT_GT(outcome.areas, 1000u);
    EXPECT_EQ(watching.count, 0) << "bytes written";
    FileInfo after = stat_of(list);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mtime_ns, before.mtime_ns);
    EXPECT_EQ(list_dir(dir.dir), std::vector<std::string>{"uplink.lst"});
    EXPECT_EQ(watching.output, "");
  }
}

// A difference anywhere is found, and the new list is exactly the conversion
// of the old one: the equal part in front of it copied, the rest written.
TEST_F(FrameTest, DifferenceAnywhereRewritesExactly) {
  std::string converted;
  for (int i = 0; converted.size() < 5 * STREAM_BLOCK; ++i)
    converted += "AREA" + std::to_string(i) + " Area number " + std::to_string(i) + "\r\n";
  size_t middle = converted.find("\r\n", converted.size() / 2) + 2;
  struct Case {
    const char* name;
    std::string list;
  } cases[] = {
      {"first byte", "+" + converted},
      {"last byte", converted.substr(0, converted.size() - 2) + "\n"},
      {"middle", converted.substr(0, middle) + "+NEW.AREA   new\r\n" + converted.substr(middle)},
      {"cut short", converted + "--- tear line\r\n"},
      {"ctrl-z at the end", converted + "\x1A"},
      {"no line end at the end", converted.substr(0, converted.size() - 2)},
  };
  for (const Case& c : cases) {
    write_file(list, c.list);
    FileInfo before = stat_of(list);
    ListJob job;
    job.kind = TOSSER_GECHO;
    job.path = list.c_str();
    job.temp_path = temp.c_str();
    job.old_part = 0;
    ListOutcome outcome;
    EXPECT_EQ(convert_list(platform, job, outcome), 0) << c.name;
    EXPECT_FALSE(outcome.unchanged) << c.name;
    EXPECT_EQ(read_file(list), convert_text(TOSSER_GECHO, c.list, 0)) << c.name;
    EXPECT_NE(stat_of(list).inode, before.inode) << c.name;
    EXPECT_EQ(list_dir(dir.dir), std::vector<std::string>{"uplink.lst"}) << c.name;
  }
}

// The same for a difference late in a large list, where the equal part is
// copied from the list: every operation on the way failing in turn.
TEST_F(FrameTest, FailureWhileCopyingTheEqualPart) {
  std::string converted;
  for (int i = 0; converted.size() < 3 * STREAM_BLOCK; ++i)
    converted += "AREA" + std::to_string(i) + " Area\r\n";
  std::string before = converted + "+LATE.AREA   late\r\n";
  for (const char* op : {"open", "read", "write", "sync", "close", "rename"}) {
    for (int nth = 1; nth <= 6; ++nth) {
      write_file(list, before);
      FaultPlatform faulty;
      faulty.only = op;
      faulty.fail_at = nth;
      int result = convert_file(faulty, TOSSER_GECHO, temp.c_str(), list.c_str());
      SCOPED_TRACE(std::string(op) + " " + std::to_string(nth));
      EXPECT_FALSE(file_exists(temp));
      if (faulty.failed_op.empty()) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(read_file(list), converted + "LATE.AREA late\r\n");
        break;
      }
      if (result == 0) {
        // Only the directory's sync behind the rename failed: the list is new.
        EXPECT_EQ(read_file(list), converted + "LATE.AREA late\r\n");
        continue;
      }
      EXPECT_EQ(read_file(list), before);
      if (!(std::string(op) == "open" && nth == 1)) {
        EXPECT_NE(faulty.output, "");
      }
    }
  }
}

// The harvest's marker: what stands in front of the first one passes
// through as converted text, what stands behind goes through the rules, and
// the markers themselves go.
TEST(Frame, NewTextBehindTheMarker) {
  const std::string NEW = std::string(NEW_TEXT_MARKER) + "\n";
  struct Case {
    TosserKind kind;
    std::string input;
    std::string output;
  } cases[] = {
      // GEcho's count line is dropped as new text.
      {TOSSER_GECHO, "OLD.ONE old\n" + NEW + "+NEW.ONE  new\n4 areas\n", "OLD.ONE old\nNEW.ONE new\n"},
      {TOSSER_GECHO, "OLD.ONE old\n" + NEW + "+A  a\n" + NEW + "+B  b\n", "OLD.ONE old\nA a\nB b\n"},
      {TOSSER_SQAFIX, "OLD.SQ old\n" + NEW + "SQ.NEW ....  \"new\"\n", "OLD.SQ old\nSQ.NEW new\n"},
      {TOSSER_FASTECHO, NEW + "* FE.NEW ..... new\n", "FE.NEW new\n"},
      // An old last line of exactly one and two full pieces, without its end.
      {TOSSER_GECHO, "SU.ONE first\nSU.BBS " + std::string(1016, 'x'),
       "SU.ONE first\nSU.BBS " + std::string(1016, 'x') + "\n"},
      {TOSSER_SQAFIX, "SU.BBS " + std::string(2039, 'x'), "SU.BBS " + std::string(2039, 'x') + "\n"},
      // No marker: all of it is old text.
      {TOSSER_GECHO, "ALL.OLD x\n", "ALL.OLD x\n"},
      // A marker inside a line is text like any other.
      {TOSSER_GECHO, "OLD x" + NEW, "OLD x" + NEW},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_text(c.kind, crlf(c.input), WHOLE_FILE), crlf(c.output)) << c.input;
}

// Behind the tear line of a reply that an earlier version appended to the
// list, a line in the list's own form is one that the sysop added: it stays,
// whatever the reply left open, however long it is.
TEST(Frame, HandAddedLinesBehindAnAppendedReply) {
  const std::string NEW = std::string(NEW_TEXT_MARKER) + "\n";
  const std::string LONG = "MY.LONG " + std::string(2500, 'd');
  struct Case {
    const char* what;
    TosserKind kind;
    std::string input;
    std::string output;
  } cases[] = {
      {"an open description", TOSSER_SQAFIX,
       "OLD.SQ old\n" + NEW + "SQ.NEW ....  \"Open\n--- SqaFix\nMY.OWN Mine\n",
       "OLD.SQ old\nSQ.NEW Open\nMY.OWN Mine\n"},
      {"a closed description", TOSSER_SQAFIX,
       "OLD.SQ old\n" + NEW + "SQ.NEW ....  \"Closed\"\n--- SqaFix\nMY.OWN Mine\n",
       "OLD.SQ old\nSQ.NEW Closed\nMY.OWN Mine\n"},
      {"a long line", TOSSER_SQAFIX,
       NEW + "SQ.NEW ....  \"Closed\"\n--- SqaFix\n" + LONG + "\nMY.OWN Mine\n",
       "SQ.NEW Closed\n" + LONG + "\nMY.OWN Mine\n"},
      {"a long line behind an open description", TOSSER_SQAFIX,
       NEW + "SQ.NEW ....  \"Open\n--- SqaFix\n" + LONG + "\n",
       "SQ.NEW Open\n" + LONG + "\n"},
      {"a long last line without its end", TOSSER_SQAFIX,
       NEW + "SQ.NEW ....  \"Open\n--- SqaFix\n" + LONG, "SQ.NEW Open\n" + LONG + "\n"},
      {"a long line behind a GEcho reply", TOSSER_GECHO,
       NEW + "+G.NEW  new\n--- GEcho\n" + LONG + "\nMY.OWN Mine\n",
       "G.NEW new\n" + LONG + "\nMY.OWN Mine\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert_text(c.kind, crlf(c.input), WHOLE_FILE), crlf(c.output)) << c.what;
}

}  // namespace
