// kludges.cc: reading the INTL, FMPT and TOPT control lines of a body.
#include "kludges.h"

#include <cstring>

#include "address.h"
#include "quorvex.h"

namespace {

struct Cursor {
  const char* p;
  const char* end;
  bool at_end() const { return p == end; }
  unsigned char peek() const { return at_end() ? 0 : static_cast<unsigned char>(*p); }
};

void skip_blanks(Cursor& c) {
  while (!c.at_end() && (*c.p == ' ' || *c.p == '\t')) ++c.p;
}

// A decimal number of 0 to 65535 right at the cursor.
bool read_u16(Cursor& c, uint16_t& value) {
  if (!is_digit(c.peek())) return false;
  uint32_t n = 0;
  while (is_digit(c.peek())) {
    n = n * 10 + static_cast<uint32_t>(*c.p++ - '0');
    if (n > 65535) return false;
  }
  value = static_cast<uint16_t>(n);
  return true;
}

bool is_letter(unsigned char c) { return fold_case(c) >= 'a' && fold_case(c) <= 'z'; }

// Z:N/F, with an @DOMAIN behind it tolerated; only the zone is kept. An
// INTL names nodes: a point there is no address this line can carry.
bool read_intl_address(Cursor& c, uint16_t& zone) {
  uint16_t net = 0, node = 0;
  if (!scan_node_address(c.p, c.end, zone, net, node, nullptr) || !skip_domain(c.p, c.end))
    return false;
  return c.at_end() || *c.p == ' ' || *c.p == '\t';
}

enum Kind { OTHER, INTL, FMPT, TOPT };

// Which of our lines this is by its first word, in any case and whatever
// stands behind the word: "TOPT:7" and "intl 1:..." are meant as ours too.
Kind kind_of(const char* text, size_t len) {
  if (len < 4 || (len > 4 && (is_letter(static_cast<unsigned char>(text[4])) ||
                              is_digit(static_cast<unsigned char>(text[4])))))
    return OTHER;
  for (auto [word, kind] : {std::pair{"INTL", INTL}, {"FMPT", FMPT}, {"TOPT", TOPT}}) {
    bool same = true;
    for (size_t i = 0; i < 4; ++i)
      same = same && fold_case(static_cast<unsigned char>(text[i])) ==
                         fold_case(static_cast<unsigned char>(word[i]));
    if (same) return kind;
  }
  return OTHER;
}

// The exact form: the upper-case word, blanks, the values, nothing else
// but blanks behind them.
bool read_exact(Kind kind, Cursor& c, uint16_t& a, uint16_t& b) {
  static const char* const WORDS[] = {"", "INTL", "FMPT", "TOPT"};
  if (std::memcmp(c.p, WORDS[kind], 4) != 0) return false;
  c.p += 4;
  if (c.at_end() || (*c.p != ' ' && *c.p != '\t')) return false;
  skip_blanks(c);
  if (kind == INTL) {
    if (!read_intl_address(c, a)) return false;
    skip_blanks(c);
    if (!read_intl_address(c, b)) return false;
  } else if (!read_u16(c, a)) {
    return false;
  }
  skip_blanks(c);
  return c.at_end();
}

}  // namespace

bool parse_kludge_line(const char* text, size_t len, bool overflow, MsgKludges& kludges,
                       bool& seen_intl, bool& seen_fmpt, bool& seen_topt) {
  Kind kind = kind_of(text, len);
  if (kind == OTHER) return false;
  Cursor c{text, text + len};
  uint16_t a = 0, b = 0;
  if (overflow || !read_exact(kind, c, a, b)) {
    kludges.unreadable = true;
    return true;
  }
  bool& seen = kind == INTL ? seen_intl : kind == FMPT ? seen_fmpt : seen_topt;
  bool agrees = true;
  if (kind == INTL) {
    agrees = !seen || (kludges.dest_zone == a && kludges.orig_zone == b);
    kludges.has_intl = true;
    kludges.dest_zone = a;
    kludges.orig_zone = b;
  } else {
    uint16_t& point = kind == FMPT ? kludges.orig_point : kludges.dest_point;
    agrees = !seen || point == a;
    point = a;
  }
  if (!agrees) kludges.unreadable = true;
  seen = true;
  return true;
}

// "CHRS: CP437 2" (or the older "CHARSET: ..."): the first one counts.
static void read_charset_line(const char* text, size_t len, MsgKludges& kludges) {
  if (kludges.has_charset) return;
  std::string_view line(text, len);
  for (std::string_view word : {std::string_view("CHRS:"), std::string_view("CHARSET:")}) {
    if (line.size() < word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i)
      same = (line[i] & ~0x20) == (word[i] & ~0x20) || line[i] == word[i];
    if (!same) continue;
    std::string_view value = line.substr(word.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    kludges.charset = charset_of_chrs(value);
    kludges.has_charset = true;
    return;
  }
}

void KludgeScanner::end_control_line() {
  if (!parse_kludge_line(line_, line_len_, line_overflow_, kludges_, seen_intl_, seen_fmpt_,
                         seen_topt_))
    read_charset_line(line_, line_len_, kludges_);
  line_len_ = 0;
  line_overflow_ = false;
}

bool KludgeScanner::feed(const char* data, size_t size) {
  const char* p = data;
  const char* end = data + size;
  while (p != end && state_ != DONE) {
    if (state_ == LINE_START) {
      if (*p == 0x01) {
        ++p;
        state_ = CONTROL_LINE;
      } else {
        state_ = TEXT_LINE;
      }
      continue;
    }
    // A line runs to CR or LF; a zero byte ends the body.
    const char* run = p;
    while (p != end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
    if (state_ == CONTROL_LINE) {
      size_t n = static_cast<size_t>(p - run);
      size_t room = LINE_KEPT - line_len_;
      if (n > room) line_overflow_ = true;
      std::memcpy(line_ + line_len_, run, n < room ? n : room);
      line_len_ += n < room ? n : room;
    }
    if (p == end) break;
    if (state_ == CONTROL_LINE) end_control_line();
    if (*p == '\0') {
      terminated_ = true;
      state_ = DONE;
    } else {
      state_ = LINE_START;
    }
    ++p;
  }
  return state_ == DONE;
}

void KludgeScanner::finish() {
  if (state_ == CONTROL_LINE) end_control_line();
  state_ = DONE;
}
