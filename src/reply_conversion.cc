// reply_conversion.cc: the waiting replies read by their robots' rules, one after another, for the merge.
#include "reply_conversion.h"

uint32_t ReplyConversion::convert(TosserKind kind, std::string_view text, TextWriter& out,
                                  bool more_follows) {
  const RobotRules& rules = robot_rules(kind);
  if (kind != kind_) {
    // Another robot's text: nothing of the last one's carries over.
    state_ = ConvertState();
    kind_ = kind;
  }
  state_.accepts = robot_rules(list_kind_).written_form;
  uint32_t before = state_.areas;
  StringSource source(text);
  TextReader in(source);
  char work_buf[LINE_CAPACITY];
  while (size_t n = in.read_line(work_buf)) {
    size_t len = in.first_zero();
    if (work_buf[n - 1] != '\n' && n < LINE_CAPACITY - 1) {
      // A reply's last line without its line end is a whole line.
      if (len == n) ++len;
      work_buf[n++] = '\n';
      work_buf[n] = '\0';
    }
    if (rules.line) rules.line(work_buf, len, state_, out);
  }
  // An area that cannot go on is this reply's.
  if (more_follows && !state_.open_area) robot::end_area(state_, out);
  if (!more_follows) {
    if (rules.finish) rules.finish(state_, out);
    uint32_t written = state_.areas - before;
    state_ = ConvertState();
    kind_ = TOSSER_KIND_COUNT;
    return written;
  }
  return state_.areas - before;
}
