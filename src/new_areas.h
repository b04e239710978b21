// new_areas.h: the tags that a conversion adds to a list.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "text_stream.h"

// How many new tags a report names before it says how many more there are:
// about a screenful.
constexpr size_t NEW_AREAS_SHOWN = 20;

// What a conversion learns about its list's tags. The tags of the old list
// are kept in a set, one entry per area: this is the one part of a run
// whose memory grows with a list.
struct NewAreas {
  // Where the conversion's output of text behind the first new-text line
  // begins; lines that begin before it came from the old list. Set by
  // convert_stream.
  int64_t new_text_start = INT64_MAX;
  std::unordered_set<std::string> old_tags;
  std::unordered_set<std::string> new_tags;
  std::vector<std::string> shown;  // the first NEW_AREAS_SHOWN new tags, in list order

  size_t count() const { return new_tags.size(); }
  void clear();
};

// Watches the converted list on its way to the next sink and collects the
// tag of each line: the bytes up to its first blank.
struct TagSink : ByteSink {
  TagSink(ByteSink* next, NewAreas& areas) : next(next), areas(areas) {}
  bool write(const char* data, size_t size) override;
  bool seek(int64_t offset) override;
  // Takes the last line when the output did not end it.
  void finish();

  ByteSink* next;  // nullptr: the bytes go nowhere
  NewAreas& areas;
  int64_t position = 0;
  int64_t line_start = 0;
  bool at_line_start = true;
  bool in_tag = false;
  std::string tag;

 private:
  void take_tag();
};

// "  New area TAG" lines for the tags shown, and "  and N more new areas".
std::string new_area_lines(const NewAreas& areas);
