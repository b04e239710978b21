// quorvex.h: the types, limits and character classes that every part shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The tosser that an uplink runs; it decides which converter rewrites its list.
enum TosserKind : uint8_t {
  TOSSER_FASTECHO = 0,
  TOSSER_GECHO = 1,
  TOSSER_SQUISH = 2,
};

// Text lines are read in pieces of at most LINE_CAPACITY - 1 characters.
constexpr size_t LINE_CAPACITY = 1024;
constexpr size_t PATH_CAPACITY = 256;      // 255 characters and the terminator
constexpr size_t NAME_CAPACITY = 80;       // 79 characters and the terminator
constexpr size_t MAX_UPLINKS = 16;

// One configured uplink.
struct UplinkEntry {
  uint16_t net = 0;
  uint16_t node = 0;
  TosserKind kind = TOSSER_FASTECHO;
  char path[PATH_CAPACITY] = {};  // the uplink's list file
};

// Everything the configuration file sets; filled once, then only read.
struct Config {
  char netmail_dir[PATH_CAPACITY] = {};  // ends in a path separator once set
  char sysop_name[NAME_CAPACITY] = {};
  uint32_t own_net = 0;
  uint32_t own_node = 0;
  UplinkEntry uplinks[MAX_UPLINKS];
  uint32_t uplink_count = 0;
};

// The characters of which an area tag may be made: no lower-case letters.
constexpr char AREA_NAME_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.!$/'-_&:?";

// A table of AREA_NAME_CHARS, one entry per byte value.
struct AreaNameTable {
  bool member[256] = {};
  constexpr AreaNameTable() {
    for (const char* p = AREA_NAME_CHARS; *p; ++p) member[static_cast<unsigned char>(*p)] = true;
  }
};
inline constexpr AreaNameTable AREA_NAME_TABLE;

inline bool is_area_name_char(unsigned char c) { return AREA_NAME_TABLE.member[c]; }

// White space is tab, LF, VT, FF, CR and blank; nothing above 0x7F.
inline bool is_white(unsigned char c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Whether the len characters at line begin with text, compared exactly.
inline bool starts_with(const char* line, size_t len, std::string_view text) {
  return len >= text.size() && std::memcmp(line, text.data(), text.size()) == 0;
}

// Folds only A to Z; every other byte compares as it is.
inline unsigned char fold_case(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Whether text begins with prefix, the case of A to Z ignored.
inline bool begins_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (fold_case(static_cast<unsigned char>(text[i])) !=
        fold_case(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Whether a and b are the same text, the case of A to Z ignored.
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && begins_ignoring_case(a, b);
}
