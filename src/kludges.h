// kludges.h: the zone and point control lines of a message body.
#pragma once

#include "charset.h"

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
  // An INTL, FMPT or TOPT line stands in the body that cannot be read, or
  // two of one kind disagree: where the message goes is not certain.
  bool unreadable = false;
  // The code page that the first CHRS (or CHARSET) line names: the header's
  // names are in it.
  Charset charset = CHARSET_BYTES;
  bool has_charset = false;
};

// Reads the control lines of a body, fed block by block as the body is read.
// They count wherever in the body they stand, as a tosser that adds one
// behind the text still means it. A line that begins with INTL, FMPT or TOPT
// (in any case, whatever follows the word) is one of them and must be read
// exactly, or the message's addresses are unreadable. The scan is over at
// the body's zero byte or its end. Memory stays the same however long the
// body is.
class KludgeScanner {
 public:
  // Takes the next bytes of the body; true once the body's zero byte was
  // seen, when the rest need not be fed.
  bool feed(const char* data, size_t size);
  // Ends the scan at the end of the body, taking a last control line that
  // has no line end.
  void finish();
  bool done() const { return state_ == DONE; }
  // Whether the body ended with its zero byte.
  bool terminated() const { return terminated_; }
  const MsgKludges& kludges() const { return kludges_; }

 private:
  static constexpr size_t LINE_KEPT = 96;  // of a control line; ours are never longer

  void end_control_line();

  enum State { LINE_START, CONTROL_LINE, TEXT_LINE, DONE };
  State state_ = LINE_START;
  char line_[LINE_KEPT];
  size_t line_len_ = 0;
  bool line_overflow_ = false;
  bool terminated_ = false;
  bool seen_intl_ = false, seen_fmpt_ = false, seen_topt_ = false;
  MsgKludges kludges_;
};

// Reads one control line's text (after its ^A, without its line end) into
// kludges. Returns false for a line that is none of INTL, FMPT and TOPT;
// one of them that cannot be read, or that disagrees with an earlier one of
// its kind, sets kludges.unreadable. overflow: the line was longer than
// text holds.
bool parse_kludge_line(const char* text, size_t len, bool overflow, MsgKludges& kludges,
                       bool& seen_intl, bool& seen_fmpt, bool& seen_topt);
