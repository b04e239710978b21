// list_merge.cc: merging the waiting replies into a list, each area once, and the gone areas.
#include "list_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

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

// The converted text of a split reply's parts, as the writer hands it over;
// what the merge has taken is dropped from its front, so that it holds
// about one part, however many there are. Offsets are the writer's.
struct PartText : ByteSink {
  bool write(const char* bytes, size_t size) override {
    if (pos + size > data.size()) data.resize(pos + size);
    std::memcpy(&data[pos], bytes, size);
    pos += size;
    return true;
  }
  bool seek(int64_t offset) override {
    if (offset < dropped) return false;
    pos = static_cast<size_t>(offset - dropped);
    if (pos > data.size()) data.resize(pos);
    return true;
  }
  void drop(size_t size) {
    data.erase(0, size);
    dropped += static_cast<int64_t>(size);
    pos -= size;
  }
  std::string data;
  int64_t dropped = 0;  // writer offset of data[0]
  size_t pos = 0;       // where the next byte goes in data
};

// The parts that a split answer may be made of: one robot's replies in a
// row since the last one that ended an answer, their texts one after
// another.
class OpenAnswer {
 public:
  static constexpr size_t NONE = SIZE_MAX;

  // Takes reply r, in which its rules found areas; carried_in: the first of
  // them is the one that the reply before it left open, which began there.
  // Returns the first reply of the whole answer that it ends (r itself for
  // an answer in one message), NONE when it ends none, as where a part is
  // missing.
  size_t add(const JournalReply& reply, size_t r, uint32_t areas, bool carried_in) {
    WholeTest whole = robot_rules(reply.kind).whole;
    if (!whole || reply.kind != kind_) clear();
    kind_ = reply.kind;
    if (!whole) return NONE;
    // An area begun before the answer's first part is none of its own.
    auto own = [](uint32_t n, bool carried) { return carried && n > 0 ? n - 1 : n; };
    if (whole(reply.text, own(areas, carried_in))) {
      clear();
      return r;
    }
    parts_.push_back({r, text_.size(), areas, carried_in});
    text_ += reply.text;
    // The parts before it, taken one more at a time, back to the first
    // that makes a whole answer with them.
    uint32_t sum = areas;
    for (size_t i = parts_.size() - 1; i-- > 0;) {
      sum += parts_[i].areas;
      if (whole(std::string_view(text_).substr(parts_[i].offset), own(sum, parts_[i].carried_in))) {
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
    bool carried_in;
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
  // that a part of a split reply leaves open runs on into the next part. The
  // parts of one split reply are written by one writer, so that a part may
  // carry on the line that the one before it wrote last (a description left
  // open, a line that the robot carried on): that line is taken only once
  // the next part can no longer touch it, as the area of the part it began in.
  std::vector<std::vector<size_t>> reply_areas(replies.size());
  size_t last_whole = replies.size();
  OpenAnswer answer;
  ReplyConversion conversion(list_kind);
  // The areas' text is at most about what the replies hold: room for it at
  // once, rather than twice its size while it grows.
  // Each area takes a line of its reply at least.
  size_t reply_bytes = 0;
  size_t reply_lines = 0;
  for (const JournalReply& reply : replies) {
    reply_bytes += reply.text.size();
    reply_lines += static_cast<size_t>(std::count(reply.text.begin(), reply.text.end(), '\n'));
  }
  text_.reserve(reply_bytes);
  areas_.reserve(reply_lines);
  PartText sink;
  std::optional<TextWriter> out;
  size_t taken = 0;        // sink.data up to here is taken
  size_t taken_owner = 0;  // the reply in which the line at taken began
  auto take_lines = [&](size_t end, size_t r) {
    std::string_view text = std::string_view(sink.data).substr(taken, end - taken);
    bool first = true;
    while (!text.empty()) {
      size_t nl = text.find('\n');
      std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
      text.remove_prefix(line.size());
      size_t owner = first ? taken_owner : r;
      first = false;
      std::string_view tag, description;
      split_line(line, tag, description);
      if (tag.empty()) continue;
      bool older = replies[owner].older;
      size_t i = find_area(tag, folded_tag_hash(tag));
      if (i == NO_AREA) {
        i = add_area(tag, description);
        areas_[i].from_older = older;
      } else if (!description.empty()) {
        // The newest description counts; an empty one takes none away.
        describe(i, description);
        areas_[i].from_older = older;
      }
      reply_areas[owner].push_back(i);
    }
    if (end > taken) taken_owner = r;
    sink.drop(end);
    taken = 0;
  };
  for (size_t r = 0; r < replies.size(); ++r) {
    const JournalReply& reply = replies[r];
    if (!out) {
      sink = PartText();
      taken = 0;
      out.emplace(sink, 16 * 1024);
    }
    if (taken == sink.data.size()) taken_owner = r;
    bool more_follows = r + 1 < replies.size() && replies[r + 1].kind == reply.kind;
    bool carried_in = conversion.holds_open_area();
    uint32_t count = conversion.convert(reply.kind, reply.text, *out, more_follows);
    out->flush();
    if (size_t first = answer.add(reply, r, count, carried_in); first != OpenAnswer::NONE) {
      // A whole list older than one the list holds already offers nothing
      // less: it was sent before the newer one.
      if (!reply.older) {
        last_whole = first;
        newest_whole_ = std::max(newest_whole_, reply.written);
      }
    }
    if (more_follows) {
      // The last line, ended or not, may still go on in the next part.
      std::string_view text = sink.data;
      size_t end = text.size();
      if (end > taken && text[end - 1] == '\n') --end;
      size_t nl = text.rfind('\n', end == 0 ? 0 : end - 1);
      size_t last_start = nl == std::string_view::npos || end == 0 ? 0 : nl + 1;
      take_lines(std::max(last_start, taken), r);
    } else {
      take_lines(sink.data.size(), r);
      out.reset();
    }
  }
  placed_.assign(areas_.size(), false);
  offered_.assign(areas_.size(), false);
  if (track_gone && last_whole < replies.size()) {
    // A whole list, and what came after it, is what the uplink offers now.
    whole_ = true;
    for (size_t r = last_whole; r < replies.size(); ++r)
      for (size_t i : reply_areas[r]) offered_[i] = true;
  }
}

void ListMerge::describe(size_t i, std::string_view description) {
  // A description renewed by a later reply is added behind the text: the
  // older one stays unused.
  areas_[i].description = text_.size();
  areas_[i].description_size = static_cast<uint32_t>(description.size());
  text_.append(description);
}

size_t ListMerge::find_area(std::string_view tag, uint64_t hash) const {
  if (slots_.empty()) return NO_AREA;
  uint64_t high = hash >> 32;
  size_t mask = slots_.size() - 1;
  for (size_t s = static_cast<size_t>(hash) & mask; slots_[s] != 0; s = (s + 1) & mask) {
    if (slots_[s] >> 32 != high) continue;
    size_t i = static_cast<size_t>(slots_[s] & 0xFFFFFFFFu) - 1;
    if (equals_ignoring_case(tag_of(i), tag)) return i;
  }
  return NO_AREA;
}

size_t ListMerge::add_area(std::string_view tag, std::string_view description) {
  size_t i = areas_.size();
  ReplyArea area;
  area.tag = text_.size();
  area.tag_size = static_cast<uint32_t>(tag.size());
  text_.append(tag);
  areas_.push_back(area);
  describe(i, description);
  // At most half the slots taken keeps the probes short.
  if (areas_.size() * 2 > slots_.size()) {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), 0);
    for (size_t k = 0; k < areas_.size(); ++k) {
      uint64_t hash = folded_tag_hash(tag_of(k));
      size_t s = static_cast<size_t>(hash) & (slots_.size() - 1);
      while (slots_[s] != 0) s = (s + 1) & (slots_.size() - 1);
      slots_[s] = (hash >> 32) << 32 | (k + 1);
    }
    return i;
  }
  uint64_t hash = folded_tag_hash(tag);
  size_t s = static_cast<size_t>(hash) & (slots_.size() - 1);
  while (slots_[s] != 0) s = (s + 1) & (slots_.size() - 1);
  slots_[s] = (hash >> 32) << 32 | (i + 1);
  return i;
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
  // Without replies, and once the doubles are no longer searched, there is
  // nothing to look the tag up in.
  bool searched = !old_seen_full_ && !each_area_once_;
  if (!searched && slots_.empty() && !whole_) {
    old_areas_++;
    if (counting) return true;
    written_++;
    return pass();
  }
  uint64_t hash = folded_tag_hash(tag);
  if (searched) {
    // A double that a list of an earlier version holds: its first line counts.
    if (!old_seen_.insert(tag, hash)) return true;
    old_seen_full_ = old_seen_.size() >= OLD_TAGS_KEPT;
  }
  size_t found = find_area(tag, hash);
  if (found != NO_AREA) {
    if (placed_[found]) return true;
    placed_[found] = true;
  }
  old_areas_++;
  if (is_gone(found)) {
    note_gone(tag);
    gone_old_++;
    if (pruning_) return true;
  }
  if (counting) return true;
  written_++;
  if (found != NO_AREA) {
    std::string_view renewed = description_of(found);
    if (!renewed.empty() && renewed != description &&
        !(areas_[found].from_older && !description.empty())) {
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
      if (!placed_[i] && !is_gone(i)) kept_new++;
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
    if (is_gone(i)) {
      note_gone(tag_of(i));
      if (pruning_) continue;
    }
    line = tag_of(i);
    if (areas_[i].description_size) {
      line += ' ';
      line += description_of(i);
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
