// new_areas_test.cc: the tags that a conversion adds to a list.
#include "new_areas.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "convert.h"
#include "test_util.h"

namespace {

// Converts text holding the new-text line, through a writer whose small
// buffer hands a continued line to the sink in pieces.
NewAreas areas_of(TosserKind kind, const std::string& text, size_t writer_buffer) {
  StringSource source(text);
  TextReader in(source);
  NewAreas areas;
  TagSink tags(nullptr, areas);
  TextWriter out(tags, writer_buffer);
  convert_stream(kind, in, out, WHOLE_FILE, &areas.new_text_start);
  out.flush();
  tags.finish();
  return areas;
}

TEST(NewAreas, OnlyTagsThatTheOldListLacks) {
  std::string marker = std::string(NEW_TEXT_MARKER) + "\r\n";
  std::string forty(40, ' ');
  struct Case {
    TosserKind kind;
    std::string text;
    std::vector<std::string> shown;
    std::vector<std::string> old_tags;
  } cases[] = {
      // An old list in the robot's own layout has old tags as well.
      {TOSSER_FASTECHO,
       "* OLD.ONE ... one\r\n" + marker + "* OLD.ONE ... one\r\n* NEW.ONE ... new\r\n" +
           forty + "carried on\r\n* NEW.ONE ... twice\r\n",
       {"NEW.ONE"}, {"OLD.ONE"}},
      // A continuation of the old list's last line is no area of its own.
      {TOSSER_FASTECHO, "OLD.ONE one\r\n" + marker + forty + "more\r\n", {}, {"OLD.ONE"}},
      // Without the new-text line everything is the old list.
      {TOSSER_GECHO, "+A  a\r\n+B  b\r\n", {}, {"A", "B"}},
      {TOSSER_SQAFIX, marker + "C ....  \"c\"\r\n", {"C"}, {}},
      // Two replies: the second's tags are new once.
      {TOSSER_GECHO, "A a\r\n" + marker + "+B  b\r\n" + marker + "+B  b\r\n+A  a\r\n", {"B"}, {"A"}},
  };
  for (const Case& c : cases) {
    for (size_t buffer : {size_t{16}, size_t{17}, size_t{19}, STREAM_BLOCK}) {
      NewAreas areas = areas_of(c.kind, c.text, buffer);
      EXPECT_EQ(areas.shown, c.shown) << c.text << " buffer " << buffer;
      std::vector<std::string> old_tags(areas.old_tags.begin(), areas.old_tags.end());
      std::sort(old_tags.begin(), old_tags.end());
      EXPECT_EQ(old_tags, c.old_tags) << c.text << " buffer " << buffer;
    }
  }
}

}  // namespace
