// mbse.cc: the line rule for the area lists of MBSE's (and FTNd's) AreaMgr.
#include "robots.h"

namespace {

// Four status letters and a blank stand before the tag.
constexpr size_t TAG_COLUMN = 5;

bool is_status(char c) { return c == ' ' || c == 'S' || c == 'R' || c == 'P' || c == 'C'; }

// A status column and a blank in front of a tag: an area row of the robot's.
bool is_row(const char* line, size_t len) {
  if (len <= TAG_COLUMN || line[TAG_COLUMN - 1] != ' ') return false;
  for (size_t i = 0; i + 1 < TAG_COLUMN; ++i)
    if (!is_status(line[i])) return false;
  return !robot::leading_tag(std::string_view(line + TAG_COLUMN, len - TAG_COLUMN), false).empty();
}

}  // namespace

bool mbse_text(const char* line, size_t len) {
  std::string_view text(line, len);
  return robot::begins_with_any(text, {"Dear ", "Group ", "Con means:"}) ||
         robot::is_count(text, {" Available area", " Connected area", " Unlinked area",
                                " Total Available area", " Total Connected area",
                                " Total Unlinked area"});
}

bool mbse_written_form(const char* line, size_t len) {
  return is_robot_line_form(line, len, true) && !mbse_text(line, len) && !is_row(line, len);
}

// The sysop may edit the templates around the areas in any language; the
// area line is what stays: status letters, the tag padded to 25 or pushing
// the description right, and the description.
void mbse_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state) || len <= TAG_COLUMN) return;
  for (size_t i = 0; i + 1 < TAG_COLUMN; ++i)
    if (!is_status(line[i])) return;
  if (line[TAG_COLUMN - 1] != ' ') return;
  std::string_view rest(line + TAG_COLUMN, len - TAG_COLUMN);
  std::string_view tag = robot::leading_tag(rest, false);
  if (tag.empty()) return;
  robot::write_area(tag, rest.substr(tag.size()), state, out);
}

// MBSE's %LIST report ends its last part with "N Total Available areas.";
// it counts the areas read only when no part is missing.
bool mbse_whole(std::string_view text, uint32_t areas) {
  bool header = false, counted = false;
  int counts = 0;  // the header and the count, each once in one answer
  while (!text.empty()) {
    std::string_view line = robot::trim(robot::next_line(text));
    if (line == "The following is a list of all message areas") {
      header = true;
      ++counts;
    }
    uint32_t n = 0;
    size_t digits = robot::leading_number(line, n);
    if (digits > 0 && line.substr(digits) == " Total Available areas.") {
      counted = n == areas;
      ++counts;
    }
  }
  return header && counted && counts == 2;
}

namespace {

// MBSE's subjects come from its templates: the English, Dutch and Spanish
// ones, and the robot's own when a template sets none.
bool is_list_subject(std::string_view text) {
  for (std::string_view subject : {"Areamgr LIST report", "AreaMgr list",
                                   "AreaMgr lijst van alle bericht gebieden",
                                   "Reporte de Areamgr LIST"})
    if (robot::subject_is(text, subject)) return true;
  return false;
}

bool mbse_header(const MsgHeader& header, std::string_view) {
  return equals_ignoring_case(header.from_user_name, "Areamgr") && is_list_subject(header.subject);
}

// MBSE gives every part of a split report the same subject, and a split may
// fall right before the report's footer: any part may be a later one, and
// one without areas is the end of the report whose part before it from the
// same uplink was taken in the same run.
int mbse_part(std::string_view subject) { return is_list_subject(subject) ? LATER_PART : 0; }

}  // namespace

const RobotRules MBSE_ROBOT = {
    .kind = TOSSER_MBSE,
    .word = "mbse",
    .line = mbse_line,
    .finish = robot::finish,
    .written_form = mbse_written_form,
    .header = mbse_header,
    .body_marker = nullptr,
    .takes_from_name = false,
    .whole = mbse_whole,
    .request_to = "AreaMgr",  // MBSE's robot goes by its own name.
    .part = mbse_part,
    .auto_order = 40,
    .own_text = mbse_text,
};
