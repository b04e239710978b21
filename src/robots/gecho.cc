// gecho.cc: the line rule for the area lists of GEcho's robot.
#include <cstring>

#include "robots.h"

namespace {

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// What this converter writes: a tag that does not begin with a raw line's
// marker ('+' or '-'), made of any printable characters, the small letters
// included, as the rule keeps them; then the newline or one blank and the
// description. The robot's count line ("400 areas") is none. A tag that
// fills the whole piece goes on in the next one: the line is a long one.
bool is_gecho_output_line(const char* line, size_t len) {
  if (line[0] == '-' || line[0] == '+') return false;
  const char* p = line;
  for (; *p && !is_blank_or_tab(*p) && *p != '\n'; ++p)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return false;
  if (p == line) return false;
  if (robot::is_count(line, {" area"})) return false;
  if (*p == '\n' || (*p == '\0' && static_cast<size_t>(p - line) == len)) return true;
  return p[0] == ' ' && p[1] != '\0' && !is_blank_or_tab(p[1]);
}

void gecho_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  // Every area line begins with a marker: blank, '+' or '-'.
  if (line[0] != ' ' && line[0] != '+' && line[0] != '-') return;
  if (line[0] == '-' && line[1] == '-') return;  // a rule or a tear line
  if (line[0] == ' ' && line[1] == '\'') return;  // the legend
  // The marker goes: the line now begins behind it, in the same buffer.
  ++line;
  --len;
  if (line[0] == ' ' || line[0] == '\n') return;

  // The first run of blanks and tabs becomes one blank.
  char* p = line + std::strcspn(line, " \t");
  if (*p) {
    *p = ' ';
    char* rest = p + 1;
    while (is_blank_or_tab(*rest)) ++rest;
    size_t removed = static_cast<size_t>(rest - (p + 1));
    if (removed) {
      std::memmove(p + 1, rest, len - static_cast<size_t>(rest - line) + 1);
      len -= removed;
    }
  }
  if (len == 0) return;
  out.write_piece(line, len);
  state.areas++;
}

namespace {

bool gecho_written_form(const char* line, size_t len) { return is_gecho_output_line(line, len); }

}  // namespace

const RobotRules GECHO_ROBOT = {
    .kind = TOSSER_GECHO,
    .word = "gecho",
    .line = gecho_line,
    .finish = nullptr,
    .written_form = gecho_written_form,
    .header = robot::classic_header,
    .body_marker = nullptr,
    .takes_from_name = false,
};
