// list_merge_lines_test.cc: the merge's line sink, whatever pieces the writer hands it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "list_merge.h"
#include "test_util.h"

namespace {

// The list's converted text handed over in pieces of one size: the merge's
// output is the same for every size, and is the text with each tag once
// (its first line), including a last line without a line end.
std::string merged_in_pieces(const std::string& text, size_t piece) {
  ListMerge merge({}, false, false);
  StringSink out;
  ByteSink& filter = merge.filter(out);
  for (size_t at = 0; at < text.size(); at += piece)
    EXPECT_TRUE(filter.write(text.data() + at, std::min(piece, text.size() - at)));
  EXPECT_TRUE(merge.end_old());
  return out.data;
}

TEST(ListMergeLines, SameOutputWhateverThePieces) {
  std::string text, expected;
  std::set<int> seen;
  for (int i = 0; i < 3000; ++i) {
    int area = i % 1700;
    std::string line = (i % 2 ? "AREA." : "area.") + std::to_string(area) + " Description " +
                       std::string(static_cast<size_t>(i % 97), 'x') + "\r\n";
    // An empty line is no area: it passes as it is.
    if (i % 500 == 0) line = "\r\n";
    text += line;
    if (i % 500 == 0 || seen.insert(area).second) expected += line;
  }
  text += "LAST.AREA no line end";
  expected += "LAST.AREA no line end";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1000},
                       size_t{65536}, text.size()}) {
    SCOPED_TRACE(piece);
    std::string merged = merged_in_pieces(text, piece);
    EXPECT_TRUE(merged == expected) << merged.size() << " bytes, " << expected.size() << " expected";
  }
}

// The writer steps back over the line end of the line it wrote last, to
// carry it on: that line is still held, whichever way it arrived.
TEST(ListMergeLines, StepBackOverTheLastLineEnd) {
  for (size_t first : {size_t{0}, size_t{5}}) {
    SCOPED_TRACE(first);
    ListMerge merge({}, false, false);
    StringSink out;
    ByteSink& filter = merge.filter(out);
    std::string head = "ONE First\r\nTWO Second\r\n";
    if (first) {
      EXPECT_TRUE(filter.write(head.data(), first));
      EXPECT_TRUE(filter.write(head.data() + first, head.size() - first));
    } else {
      EXPECT_TRUE(filter.write(head.data(), head.size()));
    }
    EXPECT_TRUE(filter.seek(static_cast<int64_t>(head.size()) - 2));
    std::string rest = " and more\r\nTHREE Third\r\n";
    EXPECT_TRUE(filter.write(rest.data(), rest.size()));
    EXPECT_TRUE(merge.end_old());
    EXPECT_EQ(out.data, "ONE First\r\nTWO Second and more\r\nTHREE Third\r\n");
  }
}

}  // namespace
