// kludges.h: the zone and point control lines at the start of a message body.
#pragma once

#include <cstddef>
#include <cstdint>

// What a stored message says of its zones and points. FTS-0001 headers hold
// net and node only (their zone and point words are filled with other things
// by some software), so the body carries the rest: "^AINTL <dest Z:N/F> <orig
// Z:N/F>" for netmail between zones, "^AFMPT <point>" and "^ATOPT <point>"
// for a point as the sender or the addressee.
struct MsgKludges {
  bool has_intl = false;
  uint16_t dest_zone = 0;
  uint16_t orig_zone = 0;
  uint16_t dest_point = 0;  // TOPT; 0 without one
  uint16_t orig_point = 0;  // FMPT; 0 without one
};

// Reads the control lines at the start of a body, fed block by block as the
// body is read. The first of each kind counts; a line that cannot be read is
// passed over, as if it were not there. The scan is over at the first text
// line, at the body's zero byte or after SCAN_LIMIT bytes: control lines
// stand in front of the text. Memory stays the same however long the body is.
class KludgeScanner {
 public:
  static constexpr size_t SCAN_LIMIT = 64 * 1024;

  // Takes the next bytes of the body; true once the scan is over, when the
  // rest of the body need not be fed.
  bool feed(const char* data, size_t size);
  // Ends the scan at the end of the body, taking a last control line that
  // has no line end.
  void finish();
  bool done() const { return state_ == DONE; }
  const MsgKludges& kludges() const { return kludges_; }

 private:
  static constexpr size_t LINE_KEPT = 96;  // of a control line; longer ones are not ours

  void end_control_line();

  enum State { LINE_START, CONTROL_LINE, DONE };
  State state_ = LINE_START;
  size_t scanned_ = 0;
  char line_[LINE_KEPT];
  size_t line_len_ = 0;
  bool line_overflow_ = false;
  bool seen_intl_ = false, seen_fmpt_ = false, seen_topt_ = false;
  MsgKludges kludges_;
};

// Reads one control line's text (after its ^A, without its line end) into
// kludges, when it is an INTL, FMPT or TOPT line that is not yet set. Returns
// false for a line that is none of these or cannot be read.
bool parse_kludge_line(const char* text, size_t len, MsgKludges& kludges, bool& seen_intl,
                       bool& seen_fmpt, bool& seen_topt);
