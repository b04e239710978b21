// sqafix.cc: the line rule for the area lists of SqaFix, Squish's robot.
#include <cstring>

#include "robots.h"

// Ends an output line that a description left open.
void sqafix_finish(ConvertState& state, TextWriter& out);

namespace {

// What the rule remembers between lines.
struct SqaFixState {
  bool open_description;  // the last piece ended mid-line
};

bool& open_description(ConvertState& state) {
  return robot::own_state<SqaFixState>(state).open_description;
}

// Lines of the robot's frame around the areas.
const std::string_view FRAME_TEXTS[] = {
    "List of existing areas",
    "---",
    "( continued from the previous message )",
    "( continued in the next message )",
    " * Origin:",
};

bool is_frame_line(const char* line, size_t len) {
  // Every frame text begins with one of these four characters.
  if (line[0] != 'L' && line[0] != '-' && line[0] != '(' && line[0] != ' ') return false;
  for (std::string_view text : FRAME_TEXTS)
    if (starts_with(line, len, text)) return true;
  return false;
}

// SqaFix indents the lines that carry a description on by 20 blanks or more.
constexpr size_t CONTINUATION_INDENT = 20;

// The description ends at its closing quote, which becomes the line end;
// without one it goes on in the next continuation line.
void finish_line(char* line, size_t len, char* start, ConvertState& state, TextWriter& out) {
  char* end = line + len;
  if (char* quote = static_cast<char*>(std::memchr(start, '"', static_cast<size_t>(end - start)))) {
    quote[0] = '\n';
    quote[1] = '\0';
    len = static_cast<size_t>(quote + 1 - line);
    open_description(state) = false;
  } else {
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    open_description(state) = true;
  }
  out.write_piece(line, len);
}

void area_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  sqafix_finish(state, out);
  char* end = line + len;
  char* p = line;
  while (is_area_name_char(*p)) ++p;
  if (*p != ' ') return;
  char* description = p + 1;
  if (*description != '.') return;
  p = description;
  while (*p == '.') ++p;
  // Any one character, then a blank, stands between the dots and the quote.
  if (*p == '\0') return;
  ++p;
  if (*p != ' ') return;
  ++p;
  char* quote = static_cast<char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
  if (!quote) return;
  size_t rest = static_cast<size_t>(end - (quote + 1));
  std::memmove(description, quote + 1, rest + 1);
  finish_line(line, static_cast<size_t>(description - line) + rest, description, state, out);
  state.areas++;
}

void continuation_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!open_description(state)) return;
  if (len < CONTINUATION_INDENT) return;
  for (size_t i = 0; i < CONTINUATION_INDENT; ++i)
    if (line[i] != ' ') return;
  char* text = line + CONTINUATION_INDENT;
  while (*text == ' ') ++text;
  // The line's own first blank joins the text to the open description.
  size_t rest = len - static_cast<size_t>(text - line);
  std::memmove(line + 1, text, rest + 1);
  finish_line(line, 1 + rest, line + 1, state, out);
}

}  // namespace

// What this converter writes: a tag of area name characters, a blank and a
// description without quotes; or the tag alone, as the merge of the replies
// writes an area without a description.
bool is_sqafix_output_line(const char* line, size_t len) {
  if (starts_with(line, len, "---")) return false;
  const char* p = line;
  for (; *p && *p != ' ' && *p != '\t' && *p != '\n'; ++p)
    if (!is_area_name_char(*p)) return false;
  if (p != line && (*p == '\n' || (*p == '\0' && static_cast<size_t>(p - line) == len)))
    return true;
  if (p == line || *p != ' ') return false;
  return std::memchr(p, '"', len - static_cast<size_t>(p - line)) == nullptr;
}

void sqafix_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (line[0] == '\n' || is_frame_line(line, len)) return;
  if (is_area_name_char(line[0]))
    area_line(line, len, state, out);
  else
    continuation_line(line, len, state, out);
}

void sqafix_finish(ConvertState& state, TextWriter& out) {
  if (!open_description(state)) return;
  out.newline();
  open_description(state) = false;
}

const RobotRules SQAFIX_ROBOT = {
    .kind = TOSSER_SQAFIX,
    .word = "squish",
    .line = sqafix_line,
    .finish = sqafix_finish,
    .written_form = is_sqafix_output_line,
    .header = robot::classic_header,
    .body_marker = nullptr,
    .takes_from_name = false,
};
