// list_merge.h: a list and the replies that wait for it made one list, each area once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "journal.h"
#include "quorvex.h"
#include "tag_set.h"
#include "text_stream.h"

// How many gone tags a report names before it says how many more there are.
constexpr size_t GONE_AREAS_SHOWN = 20;

// The areas that a whole reply no longer offers.
struct GoneAreas {
  std::vector<std::string> shown;  // the first GONE_AREAS_SHOWN, in list order
  size_t count = 0;
  bool pruned = false;
  // Why they stay although pruning is on: nullptr when they went or when
  // pruning is off.
  const char* kept_because = nullptr;
};

// "  Gone area TAG" lines, "  and N more gone areas", and why they stay.
std::string gone_area_lines(const GoneAreas& gone);

// The tag of a converted line: its bytes up to the first blank, compared as
// the tossers compare tags, ASCII letters without regard to case.
std::string fold_tag(std::string_view tag);

// Folded tags are looked up by a view of a reused buffer, without a string
// made for each line.
struct FoldedTagHash {
  using is_transparent = void;
  size_t operator()(std::string_view tag) const { return std::hash<std::string_view>{}(tag); }
};
using FoldedTagSet = std::unordered_set<std::string, FoldedTagHash, std::equal_to<>>;

// One area of a reply, as its robot's rules wrote it.
struct ReplyArea {
  std::string tag;
  std::string description;  // empty: the area has none
  // The description came from a reply older than the list's newest whole
  // one: it describes a new area but replaces no line's own.
  bool from_older = false;
};

// The replies converted, each by its robot's rules, and folded into one set
// of areas: the first reply that names a tag places it, the newest one that
// gives it a description describes it. A set of the replies' tags is all that
// is held: the list itself is streamed against it.
class ListMerge {
 public:
  // prune and prune_over_half as the uplink's settings say; without
  // track_gone, no reply counts as whole. list_kind is the uplink's kind,
  // whose written form the replies' areas are written in.
  ListMerge(const std::vector<JournalReply>& replies, bool prune, bool prune_over_half,
            bool track_gone = true, TosserKind list_kind = TOSSER_AUTO);

  // Whether a first pass over the list must count its areas before the
  // conversion may leave the gone ones out.
  bool needs_count_pass() const { return prune_ && whole_; }
  // That pass: the list's converted lines, which go nowhere else.
  ByteSink& counting_sink() { return counter_; }
  // Decides, after the counting pass, whether the gone areas go.
  void decide_pruning();

  // The sink that the list's converted lines go to on their way to next:
  // doubles dropped, descriptions renewed, gone areas left out where they go.
  ByteSink& filter(ByteSink& next);
  // Hands the list's last line to next once the list's conversion ended;
  // false when writing failed.
  bool end_old();
  // Then writes the replies' areas that the list did not hold, behind it.
  // Returns the areas of the new list; failed() tells whether all went out.
  uint32_t append_new();
  bool failed() const { return filter_.failed; }

  bool has_replies() const { return !areas_.empty(); }
  bool has_whole_reply() const { return whole_; }
  // The date of the newest whole reply among them, 0 where none has one.
  int64_t newest_whole() const { return newest_whole_; }
  const GoneAreas& gone() const { return gone_; }

 private:
  // Takes the converted list's lines, one at a time; the last one is held
  // until the next begins, as the writer may step back over its line end
  // to carry it on.
  struct LineSink : ByteSink {
    explicit LineSink(ListMerge& merge, bool counting) : merge(merge), counting(counting) {}
    bool write(const char* data, size_t size) override;
    bool seek(int64_t offset) override;
    bool flush_held(bool all);
    ListMerge& merge;
    bool counting;
    ByteSink* next = nullptr;
    std::string held;
    int64_t held_start = 0;  // input position of held[0]
    bool failed = false;
  };

  // What becomes of one line of the old list; false when writing failed.
  bool take_old_line(std::string_view line, bool counting, ByteSink* next);
  bool is_gone(std::string_view folded) const;
  void note_gone(std::string_view tag);

  std::vector<ReplyArea> areas_;                     // in the order they were first named
  std::unordered_map<std::string, size_t, FoldedTagHash, std::equal_to<>> index_;  // -> areas_
  std::vector<bool> placed_;                         // the list held it already
  FoldedTagSet offered_;                             // folded tags of the whole reply and later ones
  bool whole_ = false;
  int64_t newest_whole_ = 0;
  bool prune_ = false;
  bool prune_over_half_ = false;
  bool pruning_ = false;  // the gone areas go in this conversion

  // The old list's tags seen so far, to drop the doubles that lists of
  // earlier versions hold; kept up to OLD_TAGS_KEPT, so that memory stays
  // bounded however long the list is (beyond it, only doubles of tags that
  // the replies name are dropped).
  static constexpr size_t OLD_TAGS_KEPT = 200000;
  TagSet old_seen_;
  std::string folded_;  // the tag of the old line being taken, folded
  bool old_seen_full_ = false;
  uint32_t old_areas_ = 0;   // the list's areas before this run, each once
  uint32_t written_ = 0;     // area lines of the new list
  size_t gone_old_ = 0;      // gone areas that the list held
  GoneAreas gone_;

  LineSink counter_{*this, true};
  LineSink filter_{*this, false};
};
