// text_stream_test.cc: the reader's line conventions and the CR LF writer.
#include "text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvex.h"

namespace {

// Exercises the block reader and the CR LF writer against sources and sinks held in memory, so no
// file is touched. Reader tests mostly go through read_all, which drains a fresh reader until a
// read gives zero and returns the pieces for comparison as one vector. Writer tests write, step
// back with seek, then flush before looking at the bytes in the sink. Two doubles that fail on
// purpose show that an error is remembered after the call that met it.
std::vector<std::string> read_all(const std::string& input,
                                  CtrlZRule ctrl_z = CTRL_Z_DROPPED) {
  StringSource source(input);
  TextReader reader(source, STREAM_BLOCK, ctrl_z);
  // Each piece is built from the returned length, not up to a zero byte, so a nul in the input
  // survives into the comparison.
  std::vector<std::string> pieces;
  char line[LINE_CAPACITY];
  while (size_t n = reader.read_line(line)) pieces.emplace_back(line, n);
  return pieces;
}

struct ReadCase {
  const char* name;
  std::string input;
  std::vector<std::string> pieces;
};

TEST(TextReader, LineConventions) {
  const ReadCase cases[] = {
      {"crlf lines", "A\r\nB\r\n", {"A\n", "B\n"}},
      {"lf alone ends a line", "A\nB", {"A\n", "B"}},
      {"last line without newline", "A\r\nlast", {"A\n", "last"}},
      {"second of two CRs stays", "AB\r\r\n", {"AB\r\n"}},
      {"lone CR dropped", "A\rB\n", {"AB\n"}},
      {"CR at the very end", "AB\r", {"AB"}},
      {"ctrl-z first is dropped", "A\n\x1A" "B\n", {"A\n", "B\n"}},
      {"ctrl-z inside a line is dropped", "AB\x1A" "CD\n", {"ABCD\n"}},
      {"ctrl-z behind a CR is dropped", "AB\r\x1A" "CD\n", {"ABCD\n"}},
      {"ctrl-z at the end is dropped", "AB\r\n\x1A", {"AB\n"}},
      {"nul kept in the piece", std::string("A\0B\n", 4), {std::string("A\0B\n", 4)}},
      {"high bytes as they are", "\x8D\xFF\n", {"\x8D\xFF\n"}},
      {"empty input", "", {}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(read_all(c.input), c.pieces) << c.name;
}

// A Ctrl-Z ends the current read, not the reader. Inside a line it leaves "AB", and the next read
// goes on with "CD\n". As the first character it makes an empty read, which read_all takes for the
// end, so "B\n" is never asked for.
TEST(TextReader, CtrlZEndsWhereToldSo) {
  const ReadCase cases[] = {
      {"ctrl-z first ends the input", "A\n\x1A" "B\n", {"A\n"}},
      {"ctrl-z inside a line splits it", "AB\x1A" "CD\n", {"AB", "CD\n"}},
      {"ctrl-z behind a CR is not delivered", "AB\r\x1A" "CD\n", {"AB", "CD\n"}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(read_all(c.input, CTRL_Z_ENDS), c.pieces) << c.name;
}

TEST(TextReader, PiecesOfLongLines) {
  std::string a1023(1023, 'a');
  // A line of 1023 characters and its line end arrive as two reads.
  EXPECT_EQ(read_all(a1023 + "\r\n"), (std::vector<std::string>{a1023, "\n"}));
  // 1022 characters leave room for the newline.
  std::string a1022(1022, 'a');
  EXPECT_EQ(read_all(a1022 + "\r\n"), (std::vector<std::string>{a1022 + "\n"}));
  // Dropped CRs do not count toward the 1023.
  std::string with_crs;
  // 1022 pairs are 2044 bytes of input but only 1022 delivered characters, so the newline still
  // fits in the same piece.
  for (int i = 0; i < 1022; ++i) with_crs += "\ra";
  EXPECT_EQ(read_all(with_crs + "\r\n"), (std::vector<std::string>{a1022 + "\n"}));
  // 2500 characters: two full pieces and the rest.
  std::string long_line(2500, 'x');
  EXPECT_EQ(read_all(long_line + "\n"),
            (std::vector<std::string>{std::string(1023, 'x'), std::string(1023, 'x'),
                                      std::string(454, 'x') + "\n"}));
}

TEST(TextReader, LinesAcrossBlockBoundaries) {
  // Lines that straddle the reader's blocks, a CR LF split between two of them.
  std::string input;
  std::vector<std::string> expected;
  // The dashes vary the line length from line to line, so line ends fall at shifting places
  // relative to the block edges.
  for (int i = 0; input.size() < 3 * STREAM_BLOCK; ++i) {
    std::string line = "LINE" + std::to_string(i) + std::string(i % 37, '-');
    input += line + "\r\n";
    expected.push_back(line + "\n");
  }
  EXPECT_EQ(read_all(input), expected);
}

TEST(TextReader, CountsConsumedBytes) {
  StringSource source("AB\r\nC\x1A" "D");
  TextReader reader(source, STREAM_BLOCK, CTRL_Z_ENDS);
  char line[LINE_CAPACITY];
  reader.read_line(line);
  // Raw input is counted, not delivered text: "AB\r\n" is 4 bytes though the piece has 3, the C
  // with its Ctrl-Z makes 6, and D makes 7.
  EXPECT_EQ(reader.consumed(), 4u);
  reader.read_line(line);
  EXPECT_EQ(reader.consumed(), 6u);
  reader.read_line(line);
  EXPECT_EQ(reader.consumed(), 7u);
  EXPECT_FALSE(reader.failed());
}

// Gives "A\nB" on the first call and an error on every later one, so the failure comes in the
// middle of a line.
struct BrokenSource : ByteSource {
  int64_t read(char* buf, size_t size) override {
    if (calls++ > 0) return -1;
    std::string text = "A\nB";
    size_t n = std::min(size, text.size());
    std::copy(text.begin(), text.begin() + n, buf);
    return static_cast<int64_t>(n);
  }
  int calls = 0;
};

TEST(TextReader, ReadErrorEndsInputAndIsRemembered) {
  BrokenSource source;
  TextReader reader(source);
  char line[LINE_CAPACITY];
  EXPECT_EQ(reader.read_line(line), 2u);
  // The unfinished "B" read before the error is still delivered; only the read after it gives
  // zero.
  EXPECT_EQ(reader.read_line(line), 1u);
  EXPECT_EQ(reader.read_line(line), 0u);
  EXPECT_TRUE(reader.failed());
}

TEST(TextWriter, NewlinesBecomeCrLf) {
  StringSink sink;
  TextWriter out(sink);
  out.write("A\nB");
  out.write("\n\n");
  out.write(std::string_view("\r\x1A\0", 3));
  ASSERT_TRUE(out.flush());
  // The position counts stored bytes: 4 for "A\r\nB", 4 for the two newlines and 3 for the last
  // write, whose bare CR stays as it is.
  EXPECT_EQ(sink.data, std::string("A\r\nB\r\n\r\n\r\x1A\0", 11));
  EXPECT_EQ(out.position(), 11);
}

TEST(TextWriter, StepBackOverwrites) {
  StringSink sink;
  TextWriter out(sink);
  out.write("ONE x\n");
  // The step is in stored bytes, so -2 goes back over the whole CR LF and the next text continues
  // the line.
  ASSERT_TRUE(out.seek(-2));
  out.write(" more\n");
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.data, "ONE x more\r\n");
}

TEST(TextWriter, StepBackAcrossAFlushedBlock) {
  StringSink sink;
  TextWriter out(sink);
  std::string big(STREAM_BLOCK + 10, 'x');
  out.write(big + "\n");
  ASSERT_TRUE(out.flush());
  // The flush has already handed these two bytes to the sink, so stepping back must reach beyond
  // what the writer still buffers.
  ASSERT_TRUE(out.seek(-2));
  out.write("y\n");
  out.write("z\n");
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.data, big + "y\r\nz\r\n");
}

TEST(TextWriter, StepBackThenFlushKeepsTheTail) {
  StringSink sink;
  TextWriter out(sink);
  out.write("ABCDEF");
  // From 6 back to 2: x and y replace C and D, and the flush between them must neither cut off nor
  // move "EF".
  ASSERT_TRUE(out.seek(-4));
  out.write("x");
  ASSERT_TRUE(out.flush());
  out.write("y");
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.data, "ABxyEF");
}

TEST(TextWriter, StepBackBeforeTheStartFails) {
  StringSink sink;
  TextWriter out(sink);
  out.write("A");
  EXPECT_FALSE(out.seek(-2));
  EXPECT_TRUE(out.failed());
  // The failed step sticks, so the flush is refused too, although the "A" itself was valid.
  EXPECT_FALSE(out.flush());
}

// Refuses a write larger than the remaining room as a whole and leaves the room unchanged; it
// counts bytes and stores none.
struct FullSink : ByteSink {
  bool write(const char*, size_t size) override {
    if (size > room) return false;
    room -= size;
    return true;
  }
  bool seek(int64_t) override { return true; }
  size_t room = 10;
};

TEST(TextWriter, RemembersAFailedWrite) {
  FullSink sink;
  TextWriter out(sink);
  out.write(std::string(STREAM_BLOCK * 2, 'x'));
  // Checked before any flush: two blocks of text must reach the sink during write itself.
  EXPECT_TRUE(out.failed());
  EXPECT_FALSE(out.flush());
}

}  // namespace
