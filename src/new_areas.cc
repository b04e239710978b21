// new_areas.cc: collecting the tags that a conversion adds to a list.
#include "new_areas.h"

#include <cstring>

// Sorts the first word of each list line into old or new by the offset where the line starts, and
// passes the bytes on unchanged. Partial tags carry over between writes, so finish() has to follow
// the last one. After clear(), each line counts as old until new_text_start is set.
void NewAreas::clear() {
  new_text_start = INT64_MAX;
  old_tags.clear();
  new_tags.clear();
  shown.clear();
}

void TagSink::take_tag() {
  in_tag = false;
  if (tag.empty()) return;
  // Old lines must come first: a tag in new text is new only if old_tags lacks it by then.
  if (line_start < areas.new_text_start) {
    areas.old_tags.insert(tag);
  } else if (!areas.old_tags.count(tag) && areas.new_tags.insert(tag).second &&
             areas.shown.size() < NEW_AREAS_SHOWN) {
    areas.shown.push_back(tag);
  }
  tag.clear();
}

bool TagSink::write(const char* data, size_t size) {
  for (size_t i = 0; i < size;) {
    if (at_line_start) {
      at_line_start = false;
      in_tag = true;
      line_start = position + static_cast<int64_t>(i);
    }
    if (in_tag) {
      size_t run = i;
      while (run < size && data[run] != ' ' && data[run] != '\r' && data[run] != '\n') ++run;
      tag.append(data + i, run - i);
      i = run;
      // With "AB" ending one buffer and "C " opening the next, the tag stays open and becomes
      // "ABC".
      if (i < size) take_tag();
      continue;
    }
    const void* nl = std::memchr(data + i, '\n', size - i);
    if (!nl) break;
    i = static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
    at_line_start = true;
  }
  position += static_cast<int64_t>(size);
  return !next || next->write(data, size);
}

bool TagSink::seek(int64_t offset) {
  // The writer steps back only to carry a line on: what follows continues
  // that line and is no line of its own.
  if (in_tag) take_tag();
  // Only offset 0 starts a line afresh.
  at_line_start = offset == 0;
  position = offset;
  return !next || next->seek(offset);
}

void TagSink::finish() {
  if (in_tag) take_tag();
}

std::string new_area_lines(const NewAreas& areas) {
  std::string text;
  for (const std::string& tag : areas.shown) text += "  New area " + tag + "\n";
  if (areas.count() > areas.shown.size())
    text += "  and " + std::to_string(areas.count() - areas.shown.size()) + " more new areas\n";
  return text;
}
