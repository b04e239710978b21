// sbbsecho.cc: the line rule for the area lists of Synchronet's SBBSecho.
#include "robots.h"

// Every line is an area: the tag, padded to the longest tag of the reply,
// one blank and the description, which may be empty. Tags keep their case.
bool sbbsecho_text(const char* line, size_t len) {
  std::string_view text(line, len);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text == "None." || starts_with(line, len, "Continued in next message");
}

bool sbbsecho_written_form(const char* line, size_t len) {
  return is_robot_line_form(line, len, true) && !sbbsecho_text(line, len);
}

void sbbsecho_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state) || len == 0) return;
  if (starts_with(line, len, "---") || starts_with(line, len, "Continued in next message") ||
      starts_with(line, len, "None."))
    return;
  std::string_view text(line, len);
  std::string_view tag = robot::leading_tag(text);
  if (tag.empty()) return;
  robot::write_area(tag, text.substr(tag.size()), state, out);
}

namespace {

// SBBSecho gives every part the same subject.
bool sbbsecho_header(const MsgHeader& header, std::string_view) {
  return equals_ignoring_case(header.from_user_name, "SBBSecho") &&
         robot::subject_is(header.subject, "List of Available Areas");
}

}  // namespace

const RobotRules SBBSECHO_ROBOT = {
    .kind = TOSSER_SBBSECHO,
    .word = "sbbsecho",
    .line = sbbsecho_line,
    .finish = robot::finish,
    .written_form = sbbsecho_written_form,
    .header = sbbsecho_header,
    .body_marker = nullptr,
    .takes_from_name = false,
    .auto_order = 20,
    .own_text = sbbsecho_text,
};
