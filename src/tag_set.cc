// tag_set.cc: the tag set's open-addressed table over one string of folded tags.
#include "tag_set.h"

#include <cstring>

#include "quorvex.h"

namespace {

constexpr unsigned OFFSET_BITS = 40;
constexpr uint64_t OFFSET_MASK = (uint64_t{1} << OFFSET_BITS) - 1;
constexpr size_t FIRST_SLOTS = 1024;
constexpr size_t CHUNK_SIZE = 64 * 1024;

uint64_t slot_for(uint64_t hash, uint64_t offset) {
  return (hash >> OFFSET_BITS) << OFFSET_BITS | (offset + 1);
}

// The eight bytes of word with A to Z made a to z, every other byte as it is:
// a byte's high bit marks it at or above 'A', and not above 'Z'.
uint64_t fold_word(uint64_t word) {
  constexpr uint64_t ONES = 0x0101010101010101u;
  uint64_t low = word & (0x7F * ONES);
  uint64_t at_least_a = low + (0x80 - 'A') * ONES;
  uint64_t above_z = low + (0x80 - 'Z' - 1) * ONES;
  uint64_t capital = at_least_a & ~above_z & ~word & (0x80 * ONES);
  return word | (capital >> 2);
}

uint64_t mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
  return hash ^ (hash >> 29);
}

}  // namespace

uint64_t folded_tag_hash(std::string_view tag) {
  const char* p = tag.data();
  size_t left = tag.size();
  uint64_t hash = 0xcbf29ce484222325u ^ left;
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    hash = mix(hash, fold_word(word));
  }
  if (left) {
    uint64_t word = 0;
    std::memcpy(&word, p, left);
    hash = mix(hash, fold_word(word));
  }
  // The low bits pick the slot, the high ones are kept in it: both mixed.
  hash *= 0xff51afd7ed558ccdu;
  return hash ^ (hash >> 32);
}

bool TagSet::holds_at(uint64_t slot, std::string_view tag) const {
  const char* entry = at((slot & OFFSET_MASK) - 1);
  uint32_t length;
  std::memcpy(&length, entry, sizeof length);
  if (length != tag.size()) return false;
  const char* stored = entry + sizeof length;
  for (size_t i = 0; i < tag.size(); ++i)
    if (static_cast<char>(fold_case(static_cast<unsigned char>(tag[i]))) != stored[i])
      return false;
  return true;
}

bool TagSet::insert(std::string_view tag, uint64_t hash) {
  if (slots_.empty()) slots_.assign(FIRST_SLOTS, 0);
  uint64_t high = hash >> OFFSET_BITS;
  size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  for (; slots_[i] != 0; i = (i + 1) & mask)
    if (slots_[i] >> OFFSET_BITS == high && holds_at(slots_[i], tag)) return false;
  uint32_t length = static_cast<uint32_t>(tag.size());
  size_t need = sizeof length + tag.size();
  if (chunks_.empty() || chunk_used_ + need > chunk_size_) {
    chunk_size_ = need > CHUNK_SIZE ? need : CHUNK_SIZE;
    chunks_.emplace_back(new char[chunk_size_]);
    chunk_used_ = 0;
  }
  uint64_t place = (uint64_t{chunks_.size() - 1} << 16) | chunk_used_;
  char* entry = chunks_.back().get() + chunk_used_;
  std::memcpy(entry, &length, sizeof length);
  for (size_t k = 0; k < tag.size(); ++k)
    entry[sizeof length + k] = static_cast<char>(fold_case(static_cast<unsigned char>(tag[k])));
  chunk_used_ += need;
  slots_[i] = slot_for(hash, place);
  // At most four slots in five taken keeps the probes short.
  if (++count_ * 5 > slots_.size() * 4) grow();
  return true;
}

void TagSet::grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(old.size() * 2, 0);
  size_t mask = slots_.size() - 1;
  for (uint64_t slot : old) {
    if (slot == 0) continue;
    const char* entry = at((slot & OFFSET_MASK) - 1);
    uint32_t length;
    std::memcpy(&length, entry, sizeof length);
    uint64_t hash = folded_tag_hash(std::string_view(entry + sizeof length, length));
    size_t i = static_cast<size_t>(hash) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void TagSet::clear() {
  slots_.clear();
  chunks_.clear();
  chunk_size_ = chunk_used_ = 0;
  count_ = 0;
}
