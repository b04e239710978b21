// reply_conversion.h: the waiting replies read by their robots' rules, one after another, for the merge.
#pragma once

#include <cstdint>
#include <string_view>

#include "quorvex.h"
#include "robots/robots.h"
#include "text_stream.h"

// Converts the replies that wait for a list, one after another, each by its
// robot's rules, into lines of the list's written form. A robot may cut a
// reply inside an area (hpt's MsgSize between a tag line and the rest of its
// description, CrashMail's AREAFIXMAXLINES between a long tag and its
// description): an area that one reply leaves open goes on into the next one
// of the same robot, the next part, and is written with it.
class ReplyConversion {
 public:
  explicit ReplyConversion(TosserKind list_kind) : list_kind_(list_kind) {}
  // Converts one reply's text into out; more_follows: the next reply is by
  // the same robot. Returns the areas written.
  uint32_t convert(TosserKind kind, std::string_view text, TextWriter& out, bool more_follows);
  // Whether the last reply left an area open, which the next one writes and
  // counts among its own.
  bool holds_open_area() const { return state_.has_pending; }

 private:
  TosserKind list_kind_;
  TosserKind kind_ = TOSSER_KIND_COUNT;  // the robot of the open state
  ConvertState state_;
};
