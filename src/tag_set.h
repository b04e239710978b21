// tag_set.h: a set of area tags, compared without regard to the case of A to Z, held in one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A hash of a tag that a tag and its copy in any letter case share: eight
// bytes at a time, the capitals A to Z folded on the way, without a copy.
uint64_t folded_tag_hash(std::string_view tag);

// The tags of a long list, seen once each: the tags' bytes lie one behind
// the other in large chunks and the table holds 8 bytes a slot, so that the
// set costs about the tags' own size and no allocation a tag.
class TagSet {
 public:
  // Adds tag; false when the set held it already, in any letter case.
  bool insert(std::string_view tag) { return insert(tag, folded_tag_hash(tag)); }
  // The same with the tag's folded_tag_hash, where the caller has it.
  bool insert(std::string_view tag, uint64_t hash);
  size_t size() const { return count_; }
  void clear();

 private:
  void grow();
  bool holds_at(uint64_t slot, std::string_view tag) const;

  // Where a tag stands: its chunk above 16 bits of its place in the chunk.
  const char* at(uint64_t place) const { return chunks_[place >> 16].get() + (place & 0xFFFF); }

  // 0: empty; otherwise the top 24 bits of the tag's hash above 40 bits of
  // its place plus one.
  std::vector<uint64_t> slots_;
  // Each tag: 4 bytes of length, then its bytes folded. In chunks of 64 KB
  // (a longer tag in one of its own), which never move: a table that grows
  // holds its tags once, never twice while they are copied.
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunk_size_ = 0;  // of the last chunk
  size_t chunk_used_ = 0;  // bytes taken in it
  size_t count_ = 0;
};
