// kludges.cc: reading the INTL, FMPT and TOPT control lines of a body.
#include "kludges.h"

#include <algorithm>
#include <cstring>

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

// Z:N/F, with a .POINT or @DOMAIN behind it tolerated; only the zone is kept.
bool read_intl_address(Cursor& c, uint16_t& zone) {
  uint16_t net = 0, node = 0;
  if (!read_u16(c, zone) || c.peek() != ':') return false;
  ++c.p;
  if (!read_u16(c, net) || c.peek() != '/') return false;
  ++c.p;
  if (!read_u16(c, node)) return false;
  while (!c.at_end() && *c.p != ' ' && *c.p != '\t') {
    if (*c.p != '.' && *c.p != '@' && !is_digit(c.peek()) && *c.p != '-' && *c.p != '_' &&
        !(fold_case(c.peek()) >= 'a' && fold_case(c.peek()) <= 'z'))
      return false;
    ++c.p;
  }
  return true;
}

bool keyword(Cursor& c, const char* word) {
  size_t n = std::strlen(word);
  if (static_cast<size_t>(c.end - c.p) <= n || std::memcmp(c.p, word, n) != 0) return false;
  if (c.p[n] != ' ' && c.p[n] != '\t') return false;
  c.p += n;
  skip_blanks(c);
  return true;
}

}  // namespace

bool parse_kludge_line(const char* text, size_t len, MsgKludges& kludges, bool& seen_intl,
                       bool& seen_fmpt, bool& seen_topt) {
  Cursor c{text, text + len};
  if (keyword(c, "INTL")) {
    uint16_t dest = 0, orig = 0;
    if (!read_intl_address(c, dest)) return false;
    skip_blanks(c);
    if (!read_intl_address(c, orig)) return false;
    skip_blanks(c);
    if (!c.at_end() || seen_intl) return false;
    seen_intl = true;
    kludges.has_intl = true;
    kludges.dest_zone = dest;
    kludges.orig_zone = orig;
    return true;
  }
  bool is_fmpt = keyword(c, "FMPT");
  if (!is_fmpt && !keyword(c, "TOPT")) return false;
  uint16_t point = 0;
  if (!read_u16(c, point)) return false;
  skip_blanks(c);
  if (!c.at_end()) return false;
  bool& seen = is_fmpt ? seen_fmpt : seen_topt;
  if (seen) return false;
  seen = true;
  (is_fmpt ? kludges.orig_point : kludges.dest_point) = point;
  return true;
}

void KludgeScanner::end_control_line() {
  if (!line_overflow_)
    parse_kludge_line(line_, line_len_, kludges_, seen_intl_, seen_fmpt_, seen_topt_);
  line_len_ = 0;
  line_overflow_ = false;
}

bool KludgeScanner::feed(const char* data, size_t size) {
  if (state_ == DONE) return true;
  size_t room = SCAN_LIMIT - scanned_;
  bool limited = size >= room;
  const char* p = data;
  const char* end = data + std::min(size, room);
  scanned_ += static_cast<size_t>(end - p);
  while (p != end && state_ != DONE) {
    if (state_ == LINE_START) {
      // Empty lines, and the LF of a CR LF, do not end the control lines.
      char c = *p;
      if (c == '\r' || c == '\n') {
        ++p;
      } else if (c == 0x01) {
        ++p;
        state_ = CONTROL_LINE;
      } else {
        state_ = DONE;
      }
      continue;
    }
    // A control line runs to CR or LF; a zero byte ends the body.
    const char* run = p;
    while (p != end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
    size_t n = static_cast<size_t>(p - run);
    if (line_len_ + n > LINE_KEPT) {
      line_overflow_ = true;
    } else {
      std::memcpy(line_ + line_len_, run, n);
      line_len_ += n;
    }
    if (p == end) break;
    end_control_line();
    state_ = *p == '\0' ? DONE : LINE_START;
    ++p;
  }
  if (limited) state_ = DONE;
  return state_ == DONE;
}

void KludgeScanner::finish() {
  if (state_ == CONTROL_LINE) end_control_line();
  state_ = DONE;
}
