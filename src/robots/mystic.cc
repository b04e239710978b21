// mystic.cc: the line rule for the area lists of Mystic BBS's AreaFix.
#include "robots.h"

namespace {

enum MysticSection : uint8_t { OUTSIDE = 0, AREA_LIST = 1, FILE_REPLY = 2 };

std::string_view after_blanks(const char* line, size_t len) {
  size_t i = 0;
  while (i < len && line[i] == ' ') ++i;
  return std::string_view(line + i, len - i);
}

bool is_list_result(const char* line, size_t len) {
  return after_blanks(line, len) == "Result: List of all areas:";
}

}  // namespace

bool mystic_text(const char* line, size_t len) {
  return starts_with(line, len, "Your AREAFIX request") ||
         starts_with(line, len, "Your FILEFIX request");
}

bool mystic_written_form(const char* line, size_t len) {
  return is_robot_line_form(line, len, true) && !mystic_text(line, len);
}

MarkerResult mystic_list_marker(const char* line, size_t len) {
  if (starts_with(line, len, "Your FILEFIX request")) return NOT_A_LIST_MARKER;
  return is_list_result(line, len) ? MARKS_LIST : NO_MARKER;
}

// The robot answers every command of a request in one message, a block each;
// the areas are the indented lines under the %LIST block's result line, up to
// the next command or an empty line. Descriptions are cut to 36 characters.
void mystic_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  if (starts_with(line, len, "Your FILEFIX request")) {
    state.section = FILE_REPLY;
    return;
  }
  if (starts_with(line, len, "Your AREAFIX request")) {
    state.section = OUTSIDE;
    return;
  }
  if (state.section == FILE_REPLY) return;
  if (is_list_result(line, len)) {
    state.section = AREA_LIST;
    return;
  }
  if (state.section != AREA_LIST) return;
  if (len == 0 || line[0] != ' ') {
    state.section = OUTSIDE;
    return;
  }
  std::string_view text = after_blanks(line, len);
  std::string_view tag = robot::leading_tag(text);
  if (tag.empty()) {
    state.section = OUTSIDE;
    return;
  }
  robot::write_area(tag, text.substr(tag.size()), state, out);
}

const RobotRules MYSTIC_ROBOT = {
    .kind = TOSSER_MYSTIC,
    .word = "mystic",
    .line = mystic_line,
    .finish = robot::finish,
    .written_form = mystic_written_form,
    .header = robot::body_robot_header,
    .body_marker = mystic_list_marker,
    .takes_from_name = true,
    .auto_order = 80,
    .own_text = mystic_text,
};
