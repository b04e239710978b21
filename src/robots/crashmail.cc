// crashmail.cc: the line rule for the area lists of CrashMail II's AreaFix.
#include "robots.h"

namespace {

// The marker, the tag in 28, two blanks, the description in 33 (cut), two
// blanks and the KB per week right-aligned in 8.
constexpr size_t TAG_WIDTH = 28;
constexpr size_t DESCRIPTION_COLUMN = 1 + TAG_WIDTH + 2;
constexpr size_t DESCRIPTION_WIDTH = 33;
constexpr size_t LINE_WIDTH = DESCRIPTION_COLUMN + DESCRIPTION_WIDTH + 2 + 8;

bool is_marker(char c) { return c == ' ' || c == '*' || c == '%'; }

// The KB column ends the line: a number, or '?' when the robot does not know.
bool has_kb_column(std::string_view text) {
  if (text.size() != LINE_WIDTH) return false;
  char last = text.back();
  size_t gap = DESCRIPTION_COLUMN + DESCRIPTION_WIDTH;
  return (is_digit(static_cast<unsigned char>(last)) || last == '?') && text[gap] == ' ' &&
         text[gap + 1] == ' ';
}

std::string_view description_of(std::string_view text) {
  return text.substr(DESCRIPTION_COLUMN, DESCRIPTION_WIDTH);
}

}  // namespace

bool crashmail_text(const char* line, size_t len) {
  std::string_view text(line, len);
  return robot::begins_with_any(text, {"This is a list of all ", "Totally ", "A '*' means ",
                                       "A '%' means "}) ||
         robot::is_count(text, {" linked areas.", " unlinked areas."});
}

bool crashmail_written_form(const char* line, size_t len) {
  return is_robot_line_form(line, len, true) && !crashmail_text(line, len);
}

void crashmail_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  std::string_view text(line, len);
  // A split may fall between a long tag's line and its description's: the
  // notes and empty lines of the part boundary stand between them.
  if (len == 0 || starts_with(line, len, "(Continued ")) return;
  bool open = state.open_area;
  state.open_area = false;
  if (!is_marker(line[0])) return;
  if (!has_kb_column(text)) {
    // A tag longer than 28 stands alone; its description comes in the next line.
    std::string_view tag = text.substr(1);
    if (tag.size() > TAG_WIDTH && robot::leading_tag(tag).size() == tag.size()) {
      robot::write_area(tag, {}, state, out);
      state.open_area = true;
    }
    return;
  }
  std::string_view front = robot::trim(text.substr(0, DESCRIPTION_COLUMN));
  if (front.empty()) {
    if (open) robot::extend_area(description_of(text), state);
    return;
  }
  if (text[DESCRIPTION_COLUMN - 2] != ' ' || text[DESCRIPTION_COLUMN - 1] != ' ') return;
  std::string_view tag = robot::trim(text.substr(1, TAG_WIDTH));
  if (tag.empty() || robot::leading_tag(tag).size() != tag.size()) return;
  robot::write_area(tag, description_of(text), state, out);
}

// CrashMail closes its list with "Totally N areas, you are connected to M of
// them."; a split list has it in its last part only, so it counts the areas
// read only when no part is missing. The header tells %LIST from %QUERY.
bool crashmail_whole(std::string_view text, uint32_t areas) {
  bool header = false, counted = false;
  int counts = 0;  // the header and the count, each once in one answer
  while (!text.empty()) {
    std::string_view line = robot::next_line(text);
    if (starts_with(line.data(), line.size(), "This is a list of all available areas at ")) {
      header = true;
      ++counts;
    }
    if (!starts_with(line.data(), line.size(), "Totally ")) continue;
    uint32_t n = 0;
    size_t digits = robot::leading_number(line.substr(8), n);
    bool count_line = digits > 0 && line.substr(8 + digits).substr(0, 7) == " areas,";
    counted = count_line && n == areas;
    counts += count_line;
  }
  return header && counted && counts == 2;
}

namespace {

int crashmail_part(std::string_view subject) {
  return robot::numbered_part(subject, "AreaFix list of areas", robot::PART_SUFFIX);
}

// CrashMail signs with its SYSOP setting, which only the hub knows.
bool crashmail_header(const MsgHeader& header, std::string_view from) {
  return robot::from_is(header, from, {}) &&
         robot::subject_is(header.subject, "AreaFix list of areas", robot::PART_SUFFIX);
}

}  // namespace

const RobotRules CRASHMAIL_ROBOT = {
    .kind = TOSSER_CRASHMAIL,
    .word = "crashmail",
    .line = crashmail_line,
    .finish = robot::finish,
    .written_form = crashmail_written_form,
    .header = crashmail_header,
    .body_marker = nullptr,
    .takes_from_name = true,
    .whole = crashmail_whole,
    .part = crashmail_part,
    .auto_order = 30,
    .own_text = crashmail_text,
};
