// sqafix.cc: the line rule for the area lists of SqaFix, Squish's robot.
#include <cstring>

#include "convert.h"

namespace {

// Lines of the robot's frame around the areas.
const char* const FRAME_TEXTS[] = {
    "List of existing areas",
    "---",
    "( continued from the previous message )",
    "( continued in the next message )",
    " * Origin:",
};

// SqaFix indents the lines that carry a description on by 20 blanks or more.
constexpr size_t CONTINUATION_INDENT = 20;

// The description ends at its closing quote, which becomes the line end;
// without one it goes on in the next continuation line.
void finish_line(char* line, char* start, ConvertState& state, TextWriter& out) {
  if (char* quote = std::strchr(start, '"')) {
    quote[0] = '\n';
    quote[1] = '\0';
    state.open_description = false;
  } else {
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    state.open_description = true;
  }
  out.write(line, std::strlen(line));
}

void area_line(char* line, ConvertState& state, TextWriter& out) {
  sqafix_finish(state, out);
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
  char* quote = std::strchr(p + 1, '"');
  if (!quote) return;
  std::memmove(description, quote + 1, std::strlen(quote + 1) + 1);
  finish_line(line, description, state, out);
  state.areas++;
}

void continuation_line(char* line, ConvertState& state, TextWriter& out) {
  if (!state.open_description) return;
  for (size_t i = 0; i < CONTINUATION_INDENT; ++i)
    if (line[i] != ' ') return;
  char* text = line + CONTINUATION_INDENT;
  while (*text == ' ') ++text;
  // The line's own first blank joins the text to the open description.
  std::memmove(line + 1, text, std::strlen(text) + 1);
  finish_line(line, line + 1, state, out);
}

}  // namespace

// What this converter writes: a tag of area name characters, a blank and a
// description without quotes.
bool is_sqafix_output_line(const char* line) {
  if (std::strncmp(line, "---", 3) == 0) return false;
  const char* p = line;
  for (; *p && *p != ' ' && *p != '\t' && *p != '\n'; ++p)
    if (!is_area_name_char(*p)) return false;
  if (p == line || *p != ' ') return false;
  return std::strchr(p, '"') == nullptr;
}

void sqafix_line(char* line, size_t, ConvertState& state, TextWriter& out) {
  if (line[0] == '\n') return;
  for (const char* text : FRAME_TEXTS)
    if (std::strncmp(line, text, std::strlen(text)) == 0) return;
  if (is_area_name_char(line[0]))
    area_line(line, state, out);
  else
    continuation_line(line, state, out);
}

void sqafix_finish(ConvertState& state, TextWriter& out) {
  if (!state.open_description) return;
  out.newline();
  state.open_description = false;
}
