// list_merge.h: a list and the replies that wait for it made one list, each area once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// One area of a reply, as its robot's rules wrote it: where its tag and its
// description (empty: it has none) stand in the merge's text.
struct ReplyArea {
  size_t tag = 0;
  size_t description = 0;
  uint32_t tag_size = 0;
  uint32_t description_size = 0;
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

  // The list is one that this program wrote and nobody changed since: it
  // holds each area once, and its tags are not remembered to find doubles.
  void take_as_each_area_once() { each_area_once_ = true; }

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
  // Whether the area at areas_[i] (NO_AREA: a tag that no reply names) is
  // gone from what the uplink offers.
  bool is_gone(size_t i) const { return whole_ && (i == NO_AREA || !offered_[i]); }
  void note_gone(std::string_view tag);
  // The replies' tags, looked up by a view of the line that names one: an
  // open-addressed table of areas_ positions.
  static constexpr size_t NO_AREA = SIZE_MAX;
  size_t find_area(std::string_view tag, uint64_t hash) const;
  size_t add_area(std::string_view tag, std::string_view description);

  std::string_view tag_of(size_t i) const { return {text_.data() + areas_[i].tag, areas_[i].tag_size}; }
  std::string_view description_of(size_t i) const {
    return {text_.data() + areas_[i].description, areas_[i].description_size};
  }
  void describe(size_t i, std::string_view description);

  std::vector<ReplyArea> areas_;  // in the order they were first named
  std::string text_;              // their tags and descriptions, one behind the other
  // 0: empty; otherwise the top 32 bits of the tag's hash above its areas_
  // position plus one.
  std::vector<uint64_t> slots_;
  std::vector<bool> placed_;   // the list held it already
  std::vector<bool> offered_;  // named by the whole reply or a later one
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
  bool old_seen_full_ = false;
  bool each_area_once_ = false;  // the list holds no doubles
  uint32_t old_areas_ = 0;   // the list's areas before this run, each once
  uint32_t written_ = 0;     // area lines of the new list
  size_t gone_old_ = 0;      // gone areas that the list held
  GoneAreas gone_;

  LineSink counter_{*this, true};
  LineSink filter_{*this, false};
};
