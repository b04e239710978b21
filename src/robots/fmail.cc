// fmail.cc: the line rule for the area lists of FMail's AreaMgr.
#include "robots.h"

namespace {

// The marker, a blank, the tag padded to 24, two blanks, the description.
constexpr size_t TAG_COLUMN = 2;
constexpr size_t TAG_WIDTH = 24;
constexpr size_t DESCRIPTION_COLUMN = TAG_COLUMN + TAG_WIDTH + 2;

bool is_marker(char c) {
  return c == ' ' || c == '*' || c == '+' || c == '-' || c == 'R' || c == 'W';
}

bool blanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

bool fmail_text(const char* line, size_t len) {
  return robot::begins_with_any(std::string_view(line, len),
                                {"Available areas for ", "Available areas from uplinks for ",
                                 "You are connected to ", "You are active for ",
                                 "You are not active for "});
}

bool fmail_written_form(const char* line, size_t len) {
  return is_robot_line_form(line, len, true) && !fmail_text(line, len);
}

void fmail_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  std::string_view text(line, len);
  bool open = state.open_area;
  state.open_area = false;
  // A tag of 25 or more characters has its description in the next line,
  // indented by 28 blanks.
  if (open && len > DESCRIPTION_COLUMN && blanks(text.substr(0, DESCRIPTION_COLUMN))) {
    robot::extend_area(text.substr(DESCRIPTION_COLUMN), state);
    return;
  }
  if (len <= TAG_COLUMN || !is_marker(line[0]) || line[1] != ' ') return;
  std::string_view rest = text.substr(TAG_COLUMN);
  std::string_view tag = robot::leading_tag(rest, false);
  if (tag.empty()) return;
  if (tag.size() == rest.size()) {
    robot::write_area(tag, {}, state, out);
    state.open_area = tag.size() > TAG_WIDTH;
    return;
  }
  if (tag.size() > TAG_WIDTH || len <= DESCRIPTION_COLUMN ||
      !blanks(text.substr(TAG_COLUMN + tag.size(), DESCRIPTION_COLUMN - TAG_COLUMN - tag.size())) ||
      line[DESCRIPTION_COLUMN] == ' ')
    return;
  robot::write_area(tag, text.substr(DESCRIPTION_COLUMN), state, out);
}

// FMail ends its list with "You are connected to N of M available areas.",
// in the last part only: M counts the areas read only when no part is
// missing. The list of the uplinks' areas has a header of its own.
bool fmail_whole(std::string_view text, uint32_t areas) {
  bool header = false, counted = false;
  int counts = 0;  // the header and the count, each once in one answer
  constexpr std::string_view COUNT = "You are connected to ";
  while (!text.empty()) {
    std::string_view line = robot::next_line(text);
    if (starts_with(line.data(), line.size(), "Available areas for ")) {
      header = true;
      ++counts;
    }
    if (!starts_with(line.data(), line.size(), COUNT)) continue;
    std::string_view rest = line.substr(COUNT.size());
    uint32_t connected = 0, available = 0;
    size_t digits = robot::leading_number(rest, connected);
    if (digits == 0 || rest.substr(digits, 4) != " of ") continue;
    rest.remove_prefix(digits + 4);
    digits = robot::leading_number(rest, available);
    bool count_line = digits > 0 && rest.substr(digits) == " available areas.";
    counted = count_line && available == areas;
    counts += count_line;
  }
  return header && counted && counts == 2;
}

namespace {

// FMail's later parts say "(continued)" without a number.
int fmail_part(std::string_view subject) {
  for (std::string_view later : {"Available areas (continued)",
                                 "Available areas from uplinks (continued)"})
    if (equals_ignoring_case(subject, later)) return LATER_PART;
  for (std::string_view first : {"Available areas", "Areas available from uplinks"})
    if (equals_ignoring_case(subject, first)) return 1;
  return 0;
}

// FMail's list and its list of what its uplinks offer, each with continuations.
bool fmail_header(const MsgHeader& header, std::string_view) {
  if (!equals_ignoring_case(header.from_user_name, "FMail AreaMgr")) return false;
  for (std::string_view subject :
       {"Available areas", "Available areas (continued)", "Areas available from uplinks",
        "Available areas from uplinks (continued)"})
    if (robot::subject_is(header.subject, subject)) return true;
  return false;
}

}  // namespace

const RobotRules FMAIL_ROBOT = {
    .kind = TOSSER_FMAIL,
    .word = "fmail",
    .line = fmail_line,
    .finish = robot::finish,
    .written_form = fmail_written_form,
    .header = fmail_header,
    .body_marker = nullptr,
    .takes_from_name = false,
    .whole = fmail_whole,
    .part = fmail_part,
    .auto_order = 50,
    .own_text = fmail_text,
};
