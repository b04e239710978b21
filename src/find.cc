// find.cc: the search of the uplinks' lists for an area, by tag pattern or by description.
#include "find.h"

#include <algorithm>
#include <vector>

#include "paths.h"
#include "text_stream.h"

namespace {

struct Found {
  std::string folded;  // the tag as it is sorted
  std::string tag, description;
  uint32_t uplink = 0;
  uint64_t line = 0;  // its place in the list, which keeps a list's own order
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Calls take for every line of the open list, without its line end; false
// when a read failed.
template <typename Take>
bool each_line(Platform& platform, int fd, Take take) {
  StreamBuffer block(STREAM_BLOCK);
  std::string carry;  // the line that the last block cut
  auto line_of = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
  };
  for (;;) {
    int64_t n = platform.read(fd, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    std::string_view data(block.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = data.find('\n', start)) != std::string_view::npos; start = end + 1) {
      if (carry.empty()) {
        line_of(data.substr(start, end - start));
      } else {
        carry.append(data.substr(start, end - start));
        line_of(carry);
        carry.clear();
      }
    }
    carry.append(data.substr(start));
  }
  // A DOS end-of-file mark ends the text.
  if (!carry.empty() && carry.back() == CTRL_Z) carry.pop_back();
  if (!carry.empty()) line_of(carry);
  return true;
}

std::string folded(std::string_view tag) {
  std::string out;
  out.reserve(tag.size());
  for (char c : tag) out += static_cast<char>(fold_case(static_cast<unsigned char>(c)));
  return out;
}

// Takes the areas of one list that a word fits into found. False when the
// list could not be read to its end (said).
bool search_list(Platform& platform, const Config& config, uint32_t uplink, const std::string& path,
                 FindField field, const std::vector<std::string>& words,
                 std::vector<Found>& found) {
  const char* name = config.uplinks[uplink].path;
  int fd = platform.open_read(path.c_str());
  if (fd < 0) {
    std::string reason = platform.error_reason();
    FileInfo info = platform.stat(path.c_str());
    // An uplink whose first reply has not come yet has no list.
    if (!info.exists) return true;
    // Said alike on every host: Windows gives no reason of its own for it.
    if (info.is_dir) reason = "a directory";
    platform.print("Can't read " + shown_path(name) + ": " + reason + "\n");
    return false;
  }
  uint64_t number = 0;
  bool ok = each_line(platform, fd, [&](std::string_view line) {
    std::string_view tag, description;
    ++number;
    if (!split_list_line(line, tag, description)) return;
    bool fits = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
      return field == FindField::TAG ? tag_matches(word, tag) : holds_phrase(description, word);
    });
    if (!fits) return;
    Found area;
    area.tag = tag;
    area.description = description;
    area.folded = folded(tag);
    area.uplink = uplink;
    area.line = number;
    found.push_back(std::move(area));
  });
  if (!ok) platform.print("Can't read " + shown_path(name) + ": " + platform.error_reason() + "\n");
  platform.close(fd);
  return ok;
}

}  // namespace

bool tag_matches(std::string_view pattern, std::string_view tag) {
  // The classic walk with one way back: to just behind the last '*'.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < tag.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold_case(static_cast<unsigned char>(pattern[p])) ==
                                         fold_case(static_cast<unsigned char>(tag[t])))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool holds_phrase(std::string_view text, std::string_view phrase) {
  if (phrase.size() > text.size()) return false;
  for (size_t i = 0; i + phrase.size() <= text.size(); ++i)
    if (begins_ignoring_case(text.substr(i), phrase)) return true;
  return false;
}

bool split_list_line(std::string_view line, std::string_view& tag, std::string_view& description) {
  size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  if (end == 0) return false;
  tag = line.substr(0, end);
  size_t start = end;
  while (start < line.size() && is_blank(line[start])) ++start;
  size_t stop = line.size();
  while (stop > start && is_blank(line[stop - 1])) --stop;
  description = line.substr(start, stop - start);
  return true;
}

int find_areas(Platform& platform, const Config& config, const std::vector<std::string>& list_paths,
               FindField field, const std::vector<std::string>& words) {
  std::vector<Found> found;
  bool failed = false;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    if (list_paths[i].empty()) {
      failed = true;  // refused, and said
      continue;
    }
    failed = !search_list(platform, config, i, list_paths[i], field, words, found) || failed;
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    if (a.uplink != b.uplink) return a.uplink < b.uplink;
    return a.line < b.line;
  });
  std::string out;
  for (const Found& area : found) {
    const UplinkEntry& uplink = config.uplinks[area.uplink];
    out += shown_text(area.tag) + "  " + uplink.address_text + "  " + shown_path(uplink.path);
    if (!area.description.empty()) out += "  " + shown_text(area.description);
    out += "\n";
    if (out.size() >= STREAM_BLOCK) {
      platform.report(out);
      out.clear();
    }
  }
  if (!out.empty()) platform.report(out);
  if (failed) return 2;
  return found.empty() ? 1 : 0;
}

bool describe_areas(Platform& platform, const std::string& path,
                    const std::vector<std::string>& tags, std::vector<std::string>& descriptions) {
  descriptions.assign(tags.size(), std::string());
  if (tags.empty()) return true;
  int fd = platform.open_read(path.c_str());
  if (fd < 0) return false;
  bool ok = each_line(platform, fd, [&](std::string_view line) {
    std::string_view tag, description;
    if (!split_list_line(line, tag, description)) return;
    for (size_t i = 0; i < tags.size(); ++i)
      if (tags[i] == tag) descriptions[i] = description;
  });
  platform.close(fd);
  return ok;
}
