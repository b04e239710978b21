// fastecho.cc: the line rule for the area lists of FastEcho's robot.
#include <cstring>

#include "robots.h"

namespace {

// What the rule remembers between lines.
struct FastEchoState {
  int empty_lines;  // empty lines since the last other
};

// The robot indents a line that carries on the one before it by 40 blanks.
constexpr size_t CARRY_INDENT = 40;

bool is_carried_on(const char* line) {
  for (size_t i = 0; i < CARRY_INDENT; ++i)
    if (line[i] != ' ') return false;
  return true;
}

}  // namespace

void fastecho_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  FastEchoState& own = robot::own_state<FastEchoState>(state);
  // Leading pieces of an overlong line, and a last line without a line end,
  // are not area lines. A piece holds a newline only as its last character.
  if (len == 0 || line[len - 1] != '\n') return;

  char* end = line + len - 1;
  while (end > line && end[-1] == ' ') --end;
  end[0] = '\n';
  end[1] = '\0';
  len = static_cast<size_t>(end + 1 - line);

  if (starts_with(line, len, "Available areas for ")) {
    own.empty_lines = 0;
    return;
  }
  // The robot puts two empty lines before the line that closes a list part.
  if (line[0] != '\n' && line[0] != ' ') {
    bool closes_part = own.empty_lines == 2;
    own.empty_lines = 0;
    if (closes_part) return;
  }
  if (line[0] == '\n') {
    own.empty_lines++;
    return;
  }
  own.empty_lines = 0;

  if (starts_with(line, len, "[continued]") || starts_with(line, len, "'*' - area active ") ||
      starts_with(line, len, "---"))
    return;
  if (is_digit(line[0])) {
    const char* p = line;
    while (is_digit(*p)) ++p;
    if (starts_with(p, len - static_cast<size_t>(p - line), " areas available")) return;
  }

  // The marker column: "* " for an active area, two blanks for the others.
  if ((line[0] == ' ' || line[0] == '*') && line[1] == ' ' && line[2] != ' ') {
    // The line now begins behind them, in the same buffer.
    line += 2;
    len -= 2;
  }

  if (len > CARRY_INDENT && is_carried_on(line)) {
    // Step back over the CR LF of the line written last and go on with it,
    // joined by one blank. Before anything is written there is nothing to
    // step back over, and the text becomes a line of its own.
    if (out.position() >= 2)
      out.seek(-2);
    else
      state.areas++;
    out.write_piece(line + CARRY_INDENT - 1, len - (CARRY_INDENT - 1));
    return;
  }

  const char* p = line;
  while (is_white(*p)) ++p;
  if (*p == '.') return;

  for (p = line; !is_white(*p); ++p)
    if (!is_area_name_char(*p)) return;

  // The dot leader behind the tag: the dots, one blank, and one more ". ".
  if (char* blank = std::strchr(line, ' ')) {
    char* leader = blank + 1;
    char* rest = leader;
    while (*rest == '.') ++rest;
    if (*rest == ' ') ++rest;
    if (rest[0] == '.' && rest[1] == ' ') rest += 2;
    size_t removed = static_cast<size_t>(rest - leader);
    if (removed) {
      std::memmove(leader, rest, len - static_cast<size_t>(rest - line) + 1);
      len -= removed;
    }
  }
  out.write_piece(line, len);
  state.areas++;
}

const RobotRules FASTECHO_ROBOT = {
    .kind = TOSSER_FASTECHO,
    .word = "fastecho",
    .line = fastecho_line,
    .finish = nullptr,
    .written_form = nullptr,
    .header = robot::classic_header,
    .body_marker = nullptr,
    .takes_from_name = false,
};
