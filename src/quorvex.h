// quorvex.h: the types, limits and character classes that every part shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "address.h"

// The tosser that an uplink runs; it decides which converter rewrites its list.
// TOSSER_AUTO recognises each reply's robot from the reply itself. One kind
// per robot, in the order of the robot list (robot_list.h, from CMake).
enum TosserKind : uint8_t {
#define QUORVEX_ROBOT(NAME) TOSSER_##NAME,
#include "robot_list.h"
#undef QUORVEX_ROBOT
  TOSSER_AUTO,
  TOSSER_KIND_COUNT
};
constexpr size_t ROBOT_COUNT = TOSSER_AUTO;

// Text lines are read in pieces of at most LINE_CAPACITY - 1 characters.
constexpr size_t LINE_CAPACITY = 1024;
constexpr size_t PATH_CAPACITY = 256;      // 255 characters and the terminator
constexpr size_t NAME_CAPACITY = 80;       // 79 characters and the terminator
constexpr size_t MAX_UPLINKS = 16;
constexpr size_t MAX_AKAS = 32;            // aka= lines beside the address= one
// An address as written on a node= line, kept for the messages that name
// the uplink: 127 characters and the terminator.
constexpr size_t ADDRESS_TEXT_CAPACITY = 128;
// A robot password travels as a message's subject: 71 characters and the
// terminator. A robot's name is a To name: 35 characters and the terminator.
constexpr size_t PASSWORD_CAPACITY = 72;
constexpr size_t ROBOT_TO_CAPACITY = 36;

// An own address beside the address= one, with the name that its sysop goes
// by there; an empty name stands for the sysop= name.
struct OwnAddress {
  FtnAddress address;
  char sysop_name[NAME_CAPACITY] = {};
};

// One configured uplink, written {{net, node}, kind, path} where it has a
// two-number address. Its numbers all fit in 16 bits.
struct UplinkEntry {
  FtnAddress address;
  TosserKind kind = TOSSER_FASTECHO;
  char path[PATH_CAPACITY] = {};  // the uplink's list file
  char address_text[ADDRESS_TEXT_CAPACITY] = {};  // as written on its node= line
  // The robot's From name where the hub chooses it; empty: the robot's usual names.
  char robot_name[NAME_CAPACITY] = {};
  // From the uplink's uplink= line: whether areas that a whole reply no
  // longer offers leave the list, and whether one run may take more than
  // half of the list's areas that way.
  bool prune = false;
  bool prune_over_half = false;
  // The robot's password; empty: no list request is written to it.
  char password[PASSWORD_CAPACITY] = {};
  // The name the robot listens to; empty: the one of its row in the robot table.
  char robot_to[ROBOT_TO_CAPACITY] = {};
};

// A netmail area kept in a message base, named by its path without the
// extension, as tossers name it.
enum BaseKind : uint8_t { BASE_JAM, BASE_SQUISH };
struct NetmailBase {
  BaseKind kind = BASE_JAM;
  char path[PATH_CAPACITY] = {};
};
constexpr size_t MAX_NETMAIL_BASES = 16;

// Everything the configuration file sets; filled once, then only read.
// The log's levels (loglevel=): what a run writes to it beside its problems.
constexpr uint8_t LOG_LEVEL_PROBLEMS = 0;  // only what went wrong
constexpr uint8_t LOG_LEVEL_CHANGES = 1;   // and what changed: the default
constexpr uint8_t LOG_LEVEL_ALL = 2;       // and what was left as it was

constexpr uint32_t DEFAULT_SILENT_DAYS = 21;
constexpr uint32_t MAX_SILENT_DAYS = 36500;

struct Config {
  char netmail_dir[PATH_CAPACITY] = {};  // ends in a path separator once set
  // The jam= and squish= lines, in the file's order: harvested after the
  // directory.
  NetmailBase bases[MAX_NETMAIL_BASES];
  uint32_t base_count = 0;
  char sysop_name[NAME_CAPACITY] = {};
  FtnAddress address;  // the address= address; its sysop is sysop_name
  OwnAddress akas[MAX_AKAS];
  uint32_t aka_count = 0;
  UplinkEntry uplinks[MAX_UPLINKS];
  uint32_t uplink_count = 0;
  // Whether the file held an address= and a sysop= line.
  bool has_address = false;
  bool has_sysop = false;
  char log_path[PATH_CAPACITY] = {};  // empty: no log
  uint8_t log_level = LOG_LEVEL_CHANGES;
  // Lines the run goes on without that --strict counts as problems.
  uint32_t lines_ignored = 0;
  // After how many days without a list an uplink with a password is named
  // as silent: three periods of the weekly request timer; 0: never.
  uint32_t silent_days = DEFAULT_SILENT_DAYS;
  // report=netmail: a run that found new or gone areas tells the sysop in
  // one message in the node's own netmail.
  bool report_netmail = false;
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
