// hpt.cc: the line rule for the area lists of husky hpt's areafix.
#include "robots.h"

namespace {

// Four flag columns and a blank stand before the tag.
constexpr size_t TAG_COLUMN = 5;

bool is_flag(size_t column, char c) {
  if (c == ' ') return true;
  switch (column) {
    case 0: return c == '*';
    case 1: return c == 'S';
    case 2: return c == 'R' || c == 'W';
    default: return c == 'M';
  }
}

enum HptSection : uint8_t { AREAS = 0, ORIGINAL_TEXT = 1 };

// A flagged area line: flags, tag, and either nothing or a dot leader and the
// quoted description. False when the line is none.
bool area_line(std::string_view text, ConvertState& state, TextWriter& out) {
  if (text.size() <= TAG_COLUMN || text[TAG_COLUMN - 1] != ' ') return false;
  for (size_t i = 0; i + 1 < TAG_COLUMN; ++i)
    if (!is_flag(i, text[i])) return false;
  std::string_view rest = text.substr(TAG_COLUMN);
  std::string_view tag = robot::leading_tag(rest);
  if (tag.empty()) return false;
  rest.remove_prefix(tag.size());
  if (rest.empty()) {
    // No description, or one too long for the line: it comes in the next.
    robot::write_area(tag, {}, state, out);
    state.open_area = true;
    return true;
  }
  // There is always at least one dot.
  if (rest.size() < 2 || rest[1] != '.') return false;
  size_t dots = 1;
  while (dots < rest.size() && rest[dots] == '.') ++dots;
  std::string_view description = robot::trim(rest.substr(dots));
  if (!description.empty() && description.front() == '"') {
    if (description.size() >= 2 && description.back() == '"') {
      robot::write_area(tag, description.substr(1, description.size() - 2), state, out);
      return true;
    }
    // The first word opens the description; the rest comes in the next line.
    robot::write_area(tag, description.substr(1), state, out);
    state.open_area = true;
    return true;
  }
  // A remainder too long for the robot's right alignment overwrites the tag
  // line's end: what stands behind the dots is all that is left of it.
  if (!description.empty() && description.back() == '"') description.remove_suffix(1);
  robot::write_area(tag, description, state, out);
  return true;
}

}  // namespace

void hpt_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  std::string_view text(line, len);
  if (starts_with(line, len, "Available areas for ")) {
    state.section = AREAS;
    state.open_area = false;
    return;
  }
  // The request quoted at the end holds tags and commands, not areas.
  if (starts_with(line, len, "Following is the original message text")) {
    state.section = ORIGINAL_TEXT;
    state.open_area = false;
    return;
  }
  if (starts_with(line, len, "--- ")) {
    state.section = AREAS;
    state.open_area = false;
    return;
  }
  if (state.section == ORIGINAL_TEXT) return;
  if (area_line(text, state, out)) return;
  // The rest of a description, right-aligned, up to the closing quote.
  if (state.open_area && len > 1 && line[0] == ' ' && line[len - 1] == '"') {
    std::string_view rest = robot::trim(text);
    rest.remove_suffix(1);
    if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    robot::extend_area(rest, out);
  }
  state.open_area = false;
}
