// hpt.cc: the line rule for the area lists of husky hpt's areafix.
#include "robots.h"

namespace {

// Four flag columns and a blank stand before the tag; hpt 1.4 had two, and
// hpt 0.9.7 to 1.2.4 one (fidoconf's formatAreaList with " *").
constexpr size_t TAG_COLUMN = 5;
constexpr size_t OLD_TAG_COLUMN = 3;
constexpr size_t ONE_FLAG_TAG_COLUMN = 2;
constexpr size_t TAG_COLUMNS[] = {TAG_COLUMN, OLD_TAG_COLUMN, ONE_FLAG_TAG_COLUMN};
// The robot right-aligns a wrapped description's rest to this column.
constexpr size_t RIGHT_EDGE = 78;
constexpr size_t FENCE_WIDTH = 38;
// The note that older hpt puts at the end of a part (its SplitStr default).
constexpr std::string_view SPLIT_NOTE = " > message splitted...";

bool is_flag(size_t column, char c) {
  if (c == ' ') return true;
  switch (column) {
    case 0: return c == '*';
    case 1: return c == 'S';
    case 2: return c == 'R' || c == 'W';
    default: return c == 'M';
  }
}

// hpt 1.4: active, then read-only or not passthrough.
bool is_old_flag(size_t column, char c) {
  if (c == ' ') return true;
  return column == 0 ? c == '*' : c == 'R' || c == 'W' || c == 'S';
}

// The flag at column of a layout whose tag stands in tag_column.
bool is_flag_of(size_t tag_column, size_t column, char c) {
  if (tag_column == TAG_COLUMN) return is_flag(column, c);
  if (tag_column == OLD_TAG_COLUMN) return is_old_flag(column, c);
  return c == ' ' || c == '*';
}

enum HptSection : uint8_t { AREAS = 0, ORIGINAL_TEXT = 1, QUOTED = 2 };

// How the area read last may go on in the next line.
enum OpenForm : uint8_t {
  CLOSED = 0,
  TAG_ONLY,     // no description yet: the whole quoted description may follow
  FIRST_WORD,   // the first word opened the description; the rest follows as it is
  QUOTED_WORD,  // a quoted word: the whole description, or a first word that ends in a quote
};

struct HptState {
  OpenForm open;
};

HptState& own(ConvertState& state) { return robot::own_state<HptState>(state); }

bool is_fence(std::string_view text) {
  return text.size() == FENCE_WIDTH && text.find_first_not_of('-') == std::string_view::npos;
}

// The tag and what follows it, behind the flags of a layout whose tag
// stands in column; empty when the line has no such flags.
std::string_view behind_flags(std::string_view text, size_t column) {
  if (text.size() <= column || text[column - 1] != ' ') return {};
  for (size_t i = 0; i + 1 < column; ++i)
    if (!is_flag_of(column, i, text[i])) return {};
  return text.substr(column);
}

// A whole area line in one: flags, tag, a dot leader and a quoted
// description. hpt's continuation of a tag-only line is the quoted
// description alone, and a quoted word's is a rest without flags, so such a
// line is always an area of its own: also where it is as wide as a
// right-aligned rest, as re-wrapped replies' lines and every line of hpt
// before 1.4 are.
bool is_complete_area_line(std::string_view text) {
  if (text.size() < 2 || text.back() != '"') return false;
  for (size_t column : TAG_COLUMNS) {
    std::string_view rest = behind_flags(text, column);
    std::string_view tag = robot::leading_tag(rest);
    if (tag.empty()) continue;
    rest.remove_prefix(tag.size());
    if (rest.size() < 2 || rest[1] != '.') continue;
    size_t dots = rest.find_first_not_of('.', 1);
    if (dots != std::string_view::npos && rest.substr(dots, 2) == " \"" &&
        rest.size() >= dots + 3)
      return true;
  }
  return false;
}

// A flagged area line: flags, tag, and either nothing or a dot leader and the
// quoted description. False when the line is none.
bool area_line(std::string_view text, size_t column, ConvertState& state, TextWriter& out) {
  std::string_view rest = behind_flags(text, column);
  std::string_view tag = robot::leading_tag(rest);
  if (tag.empty()) return false;
  rest.remove_prefix(tag.size());
  if (rest.empty()) {
    // No description, or one too long for the line: it comes in the next.
    robot::write_area(tag, {}, state, out);
    own(state).open = TAG_ONLY;
    return true;
  }
  // There is always at least one dot.
  if (rest.size() < 2 || rest[1] != '.') return false;
  size_t dots = 1;
  while (dots < rest.size() && rest[dots] == '.') ++dots;
  std::string_view description = robot::trim(rest.substr(dots));
  own(state).open = CLOSED;
  if (!description.empty() && description.front() == '"') {
    if (description.size() >= 2 && description.back() == '"') {
      robot::write_area(tag, description.substr(1, description.size() - 2), state, out);
      // One word in quotes may be the first word of a longer description
      // that ends in a quote: only the next line tells.
      if (description.find(' ') == std::string_view::npos) own(state).open = QUOTED_WORD;
      return true;
    }
    // The first word opens the description; the rest comes in the next line.
    robot::write_area(tag, description.substr(1), state, out);
    own(state).open = FIRST_WORD;
    return true;
  }
  // A remainder too long for the robot's right alignment overwrites the tag
  // line's end: what stands behind the dots is all that is left of it.
  if (!description.empty() && description.back() == '"') description.remove_suffix(1);
  robot::write_area(tag, description, state, out);
  return true;
}

// The rest of a description, right-aligned to column 78 up to the closing
// quote; a rest of exactly 78 characters starts in column 1.
bool continuation(std::string_view text, ConvertState& state) {
  OpenForm open = own(state).open;
  if (open == CLOSED || text.size() < 2 || text.back() != '"') return false;
  if (text.front() != ' ' && text.size() != RIGHT_EDGE) return false;
  if ((open == TAG_ONLY || open == QUOTED_WORD) && is_complete_area_line(text)) return false;
  std::string_view rest = robot::trim(text);
  rest.remove_suffix(1);
  if (open == TAG_ONLY && !rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  // The quote taken for the closing one was the first word's own.
  if (open == QUOTED_WORD) robot::extend_area("\"", state, true);
  robot::extend_area(rest, state);
  own(state).open = CLOSED;
  return true;
}

}  // namespace

bool hpt_text(const char* line, size_t len) {
  std::string_view text(line, len);
  if (len >= 6 && line[0] == '\'' && line[2] == '\'' && text.substr(3, 3) == " = ") return true;
  return robot::begins_with_any(
      text, {"Available areas for ", "Available fileareas for ", "Active areas for ",
             "Passive areas for ", "Unlinked areas for ", "Available Area List from ",
             "Following is the original message text", "Your limit is "});
}

bool hpt_written_form(const char* line, size_t len) {
  return is_robot_line_form(line, len, true) && !hpt_text(line, len);
}

namespace {

void hpt_rule(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  std::string_view text(line, len);
  if (starts_with(line, len, "Available areas for ")) {
    state.section = AREAS;
    state.quoting = false;
    robot::finish(state, out);
    own(state).open = CLOSED;
    return;
  }
  // The request quoted at the end holds tags and commands, not areas. It
  // stands between two fences, and may hold a tear line of its own.
  if (starts_with(line, len, "Following is the original message text")) {
    state.section = ORIGINAL_TEXT;
    state.quoting = true;
    robot::finish(state, out);
    own(state).open = CLOSED;
    return;
  }
  if (state.section == QUOTED) {
    if (is_fence(text)) {
      state.section = AREAS;
      state.quoting = false;
    }
    return;
  }
  // A split may fall between the heading and the fence: the part's own tear
  // line stands between them.
  if (state.section == ORIGINAL_TEXT) {
    if (is_fence(text)) state.section = QUOTED;
    return;
  }
  // Each part of a split reply ends with the tear and origin lines, also
  // where the cut fell inside an area: its rest opens the next part.
  if (starts_with(line, len, "--- ") || starts_with(line, len, " * Origin:")) return;
  // A rest right-aligned to column 78 may look like a flagged line (four
  // blanks, a word, a blank and a dot); an area line with its description
  // fills 79 columns, 77 in hpt 1.4's and 78 in those before.
  if (len == RIGHT_EDGE && continuation(text, state)) return;
  for (size_t column : TAG_COLUMNS)
    if (area_line(text, column, state, out)) return;
  if (continuation(text, state)) return;
  // hpt before 1.4 ends each part of a split reply but the last with an
  // empty line and its split note, also where the cut fell inside an area.
  if (own(state).open != CLOSED && (len == 0 || text == SPLIT_NOTE)) return;
  own(state).open = CLOSED;
  robot::finish(state, out);
}

}  // namespace

// hpt ends a %LIST answer with its count line, " N area(s) available", and
// quotes the request behind it. The answer is the whole list when the count
// is that of the areas read, so that no part is missing, and the quoted
// request asked for no pattern (hpt answers "%LIST FIDO.*" under the same
// header and subject). hpt before 1.4 quotes no request, so that its answer
// to a pattern cannot be told from its whole list: its answers ("N areas
// available, M areas active") never count as whole.
bool hpt_whole(std::string_view text, uint32_t areas) {
  bool header = false, counted = false, quoted = false, pattern = false;
  bool in_quote = false;
  // Its header and its count, each once: two answers begun or ended are
  // not one.
  int quote_fences = 0, counts = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (starts_with(line.data(), line.size(), "Available areas for ")) {
      header = true;
      ++counts;
    }
    if (starts_with(line.data(), line.size(), "Following is the original message text")) {
      in_quote = true;
      quote_fences = 0;
      continue;
    }
    if (in_quote) {
      if (line.size() == 38 && line.find_first_not_of('-') == std::string_view::npos) {
        if (++quote_fences == 2) in_quote = false;
        quoted = true;
        continue;
      }
      std::string_view request = robot::trim(line);
      if (begins_ignoring_case(request, "%LIST") && !robot::trim(request.substr(5)).empty())
        pattern = true;
      continue;
    }
    if (line.size() > 1 && line[0] == ' ' && is_digit(static_cast<unsigned char>(line[1]))) {
      size_t digits = 1;
      uint64_t n = 0;
      while (digits < line.size() && is_digit(static_cast<unsigned char>(line[digits])) &&
             n < UINT32_MAX)
        n = n * 10 + static_cast<uint64_t>(line[digits++] - '0');
      if (line.substr(digits).substr(0, 18) == " area(s) available") {
        counted = n == areas;
        ++counts;
      }
    }
  }
  return header && counted && counts == 2 && quoted && !pattern;
}

void hpt_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  hpt_rule(line, len, state, out);
  // Whether the area read last may go on in the next line, as every rule tells it.
  state.open_area = own(state).open != CLOSED;
}

namespace {

int hpt_part(std::string_view subject) {
  return robot::numbered_part(subject, "Areafix reply: list request", robot::NUMBER_SUFFIX);
}

// hpt answers under the name the request was addressed to; its parts all
// carry " (N)".
bool hpt_header(const MsgHeader& header, std::string_view from) {
  return robot::from_is(header, from, {"AreaFix", "AreaMgr", "hpt"}) &&
         robot::subject_is(header.subject, "Areafix reply: list request", robot::NUMBER_SUFFIX);
}

}  // namespace

const RobotRules HPT_ROBOT = {
    .kind = TOSSER_HPT,
    .word = "hpt",
    .line = hpt_line,
    .finish = robot::finish,
    .written_form = hpt_written_form,
    .header = hpt_header,
    .body_marker = nullptr,
    .takes_from_name = true,
    .whole = hpt_whole,
    .signs_as_addressed = true,
    .part = hpt_part,
    .auto_order = 10,
    .own_text = hpt_text,
};
