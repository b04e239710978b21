// list_merge.cc: merging the waiting replies into a list, each area once, and the gone areas.
#include "list_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "convert.h"
#include "robots/robots.h"

namespace {

// A converted line's tag and description: "TAG description" or "TAG", its
// line end left out.
void split_line(std::string_view line, std::string_view& tag, std::string_view& description) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t blank = line.find(' ');
  tag = line.substr(0, blank);
  description = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

// The parts that a split answer may be made of: one robot's replies in a
// row since the last one that ended an answer, their texts one after
// another.
class OpenAnswer {
 public:
  static constexpr size_t NONE = SIZE_MAX;

  // Takes reply r, in which its rules found areas. Returns the first reply of
  // the whole answer that it ends (r itself for an answer in one message),
  // NONE when it ends none, as where a part is missing.
  size_t add(const JournalReply& reply, size_t r, uint32_t areas) {
    WholeTest whole = robot_rules(reply.kind).whole;
    if (!whole || reply.kind != kind_) clear();
    kind_ = reply.kind;
    if (!whole) return NONE;
    if (whole(reply.text, areas)) {
      clear();
      return r;
    }
    parts_.push_back({r, text_.size(), areas});
    text_ += reply.text;
    // The parts before it, taken one more at a time, back to the first
    // that makes a whole answer with them.
    uint32_t sum = areas;
    for (size_t i = parts_.size() - 1; i-- > 0;) {
      sum += parts_[i].areas;
      if (whole(std::string_view(text_).substr(parts_[i].offset), sum)) {
        size_t first = parts_[i].reply;
        clear();
        return first;
      }
    }
    return NONE;
  }

 private:
  struct Part {
    size_t reply;
    size_t offset;  // where its text begins in text_
    uint32_t areas;
  };
  void clear() {
    parts_.clear();
    text_.clear();
  }

  TosserKind kind_ = TOSSER_AUTO;
  std::vector<Part> parts_;
  std::string text_;
};

}  // namespace

namespace {

void fold_into(std::string& folded, std::string_view tag) {
  folded.assign(tag);
  for (char& c : folded) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
}

}  // namespace

std::string fold_tag(std::string_view tag) {
  std::string folded;
  fold_into(folded, tag);
  return folded;
}

std::string gone_area_lines(const GoneAreas& gone) {
  // Each line says what became of the area: taken out of the list, or
  // still in it (no prune, a guard, a shared list).
  const char* fate = gone.pruned ? ", pruned\n" : ", kept\n";
  std::string text;
  for (const std::string& tag : gone.shown) text += "  Gone area " + tag + fate;
  if (gone.count > gone.shown.size())
    text += "  and " + std::to_string(gone.count - gone.shown.size()) + " more gone areas" + fate;
  if (gone.count && gone.kept_because)
    text += std::string("  Gone areas kept: ") + gone.kept_because + "\n";
  return text;
}

ListMerge::ListMerge(const std::vector<JournalReply>& replies, bool prune, bool prune_over_half,
                     bool track_gone, TosserKind list_kind)
    : prune_(prune), prune_over_half_(prune_over_half) {
  // Each reply by its robot's rules, in the order of arrival; only an area
  // that a part of a split reply leaves open runs on into the next part.
  std::vector<std::vector<size_t>> reply_areas(replies.size());
  size_t last_whole = replies.size();
  OpenAnswer answer;
  ReplyConversion conversion(list_kind);
  for (size_t r = 0; r < replies.size(); ++r) {
    const JournalReply& reply = replies[r];
    StringSink sink;
    TextWriter out(sink);
    bool more_follows = r + 1 < replies.size() && replies[r + 1].kind == reply.kind;
    uint32_t count = conversion.convert(reply.kind, reply.text, out, more_follows);
    out.flush();
    if (size_t first = answer.add(reply, r, count); first != OpenAnswer::NONE) {
      // A whole list older than one the list holds already offers nothing
      // less: it was sent before the newer one.
      if (!reply.older) {
        last_whole = first;
        newest_whole_ = std::max(newest_whole_, reply.written);
      }
    }
    std::string_view text = sink.data;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
      text.remove_prefix(line.size());
      std::string_view tag, description;
      split_line(line, tag, description);
      if (tag.empty()) continue;
      std::string folded = fold_tag(tag);
      auto [it, added] = index_.emplace(folded, areas_.size());
      if (added) {
        areas_.push_back({std::string(tag), std::string(description), reply.older});
      } else if (!description.empty()) {
        // The newest description counts; an empty one takes none away.
        areas_[it->second].description = description;
        areas_[it->second].from_older = reply.older;
      }
      reply_areas[r].push_back(it->second);
    }
  }
  placed_.assign(areas_.size(), false);
  if (track_gone && last_whole < replies.size()) {
    // A whole list, and what came after it, is what the uplink offers now.
    whole_ = true;
    for (size_t r = last_whole; r < replies.size(); ++r)
      for (size_t i : reply_areas[r]) offered_.insert(fold_tag(areas_[i].tag));
  }
}

bool ListMerge::is_gone(std::string_view folded) const {
  return whole_ && offered_.find(folded) == offered_.end();
}

void ListMerge::note_gone(std::string_view tag) {
  gone_.count++;
  if (gone_.shown.size() < GONE_AREAS_SHOWN) gone_.shown.emplace_back(tag);
}

bool ListMerge::take_old_line(std::string_view line, bool counting, ByteSink* next) {
  std::string_view tag, description;
  split_line(line, tag, description);
  auto pass = [&] { return counting || next->write(line.data(), line.size()); };
  if (tag.empty()) return pass();  // no area: an empty line passes as it is
  if (!old_seen_full_) {
    // A double that a list of an earlier version holds: its first line counts.
    if (!old_seen_.insert(tag)) return true;
    old_seen_full_ = old_seen_.size() >= OLD_TAGS_KEPT;
  }
  // Without replies there is nothing to look the tag up in.
  bool looked_up = !index_.empty() || whole_;
  if (looked_up) fold_into(folded_, tag);
  std::string_view folded = folded_;
  auto found = looked_up ? index_.find(folded) : index_.end();
  if (found != index_.end()) {
    if (placed_[found->second]) return true;
    placed_[found->second] = true;
  }
  old_areas_++;
  if (is_gone(folded)) {
    note_gone(tag);
    gone_old_++;
    if (pruning_) return true;
  }
  if (counting) return true;
  written_++;
  if (found != index_.end()) {
    const ReplyArea& area = areas_[found->second];
    const std::string& renewed = area.description;
    if (!renewed.empty() && renewed != description && !(area.from_older && !description.empty())) {
      // The line keeps its place and its tag as the list wrote it.
      std::string out(tag);
      out += ' ';
      out += renewed;
      out += "\r\n";
      return next->write(out.data(), out.size());
    }
  }
  return pass();
}

bool ListMerge::LineSink::write(const char* data, size_t size) {
  if (failed) return false;
  if (!held.empty()) {
    // The held line is completed from data; when more follows it, it and
    // that line have a byte behind them and are taken.
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
    size_t part = nl ? static_cast<size_t>(nl - data) + 1 : size;
    held.append(data, part);
    data += part;
    size -= part;
    if (!flush_held(size > 0)) return false;
    if (size == 0) return true;
  }
  // The rest is taken where the writer holds it; only its last line, whole
  // or not, is kept back in held.
  size_t start = 0;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
    if (!nl) break;
    size_t end = static_cast<size_t>(nl - data) + 1;
    if (end == size) break;
    if (!merge.take_old_line(std::string_view(data + start, end - start), counting, next)) {
      failed = true;
      return false;
    }
    start = end;
  }
  held_start += static_cast<int64_t>(start);
  held.assign(data + start, size - start);
  return true;
}

bool ListMerge::LineSink::seek(int64_t offset) {
  // The writer steps back only over the line end of the line it wrote
  // last, to carry that line on: it is still held.
  if (offset < held_start || offset > held_start + static_cast<int64_t>(held.size())) {
    failed = true;
    return false;
  }
  held.resize(static_cast<size_t>(offset - held_start));
  return true;
}

bool ListMerge::LineSink::flush_held(bool all) {
  size_t start = 0;
  for (;;) {
    const char* nl = static_cast<const char*>(
        std::memchr(held.data() + start, '\n', held.size() - start));
    if (!nl) break;
    size_t end = static_cast<size_t>(nl - held.data()) + 1;
    // The last whole line waits for a byte behind it, unless all is asked.
    if (end == held.size() && !all) break;
    if (!merge.take_old_line(std::string_view(held).substr(start, end - start), counting, next)) {
      failed = true;
      return false;
    }
    start = end;
  }
  if (all && start < held.size()) {
    if (!merge.take_old_line(std::string_view(held).substr(start), counting, next)) {
      failed = true;
      return false;
    }
    start = held.size();
  }
  held.erase(0, start);
  held_start += static_cast<int64_t>(start);
  return true;
}

void ListMerge::decide_pruning() {
  counter_.flush_held(true);
  gone_.kept_because = nullptr;
  if (prune_ && whole_ && gone_.count > 0) {
    size_t kept_new = 0;
    for (size_t i = 0; i < areas_.size(); ++i)
      if (!placed_[i] && !is_gone(fold_tag(areas_[i].tag))) kept_new++;
    if (old_areas_ - gone_old_ + kept_new == 0)
      gone_.kept_because = "the list would be empty";
    else if (gone_old_ * 2 > old_areas_ && !prune_over_half_)
      gone_.kept_because = "more than half of the list (prune_over_half allows it)";
    else
      pruning_ = true;
  }
  // The conversion itself counts again.
  old_seen_.clear();
  old_seen_full_ = false;
  placed_.assign(areas_.size(), false);
  old_areas_ = 0;
  gone_old_ = 0;
  const char* why = gone_.kept_because;
  gone_ = GoneAreas();
  gone_.kept_because = why;
}

ByteSink& ListMerge::filter(ByteSink& next) {
  filter_.next = &next;
  return filter_;
}

bool ListMerge::end_old() { return filter_.flush_held(true); }

uint32_t ListMerge::append_new() {
  if (filter_.failed) return written_;
  ByteSink* next = filter_.next;
  std::string line;
  for (size_t i = 0; i < areas_.size(); ++i) {
    if (placed_[i]) continue;
    const ReplyArea& area = areas_[i];
    if (is_gone(fold_tag(area.tag))) {
      note_gone(area.tag);
      if (pruning_) continue;
    }
    line = area.tag;
    if (!area.description.empty()) {
      line += ' ';
      line += area.description;
    }
    line += "\r\n";
    if (!next->write(line.data(), line.size())) {
      filter_.failed = true;
      break;
    }
    written_++;
  }
  gone_.pruned = pruning_ && gone_.count > 0;
  if (!prune_ || gone_.pruned) gone_.kept_because = nullptr;
  return written_;
}
