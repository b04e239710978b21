// jnode.cc: the line rule for the area lists of jNode's AreaFix.
#include "robots.h"

namespace {

enum JnodeSection : uint8_t { OUTSIDE = 0, ECHO_AREAS = 1, OTHER_FENCE = 2 };

constexpr std::string_view FENCE = "==========";
constexpr std::string_view ECHO_FENCE = "========== List of echoareas ==========";

}  // namespace

bool jnode_written_form(const char* line, size_t len) { return is_robot_line_form(line, len, true); }

// The areas stand between two fences of the echo list: "* " (subscribed) or
// two blanks, the tag, and " - " and the description when there is one. The
// quoted request sits between fences of its own.
void jnode_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  if (starts_with(line, len, ECHO_FENCE)) {
    state.section = state.section == ECHO_AREAS ? OUTSIDE : ECHO_AREAS;
    return;
  }
  if (starts_with(line, len, FENCE)) {
    state.section = state.section == OTHER_FENCE ? OUTSIDE : OTHER_FENCE;
    state.quoting = state.section == OTHER_FENCE;
    return;
  }
  if (state.section != ECHO_AREAS || len < 3 || (line[0] != '*' && line[0] != ' ') ||
      line[1] != ' ')
    return;
  std::string_view rest(line + 2, len - 2);
  std::string_view tag = robot::leading_tag(rest);
  if (tag.empty()) return;
  rest.remove_prefix(tag.size());
  // A description may hold " - " itself: the first one after the tag divides.
  if (rest.empty())
    robot::write_area(tag, {}, state, out);
  else if (starts_with(rest.data(), rest.size(), " - "))
    robot::write_area(tag, rest.substr(3), state, out);
}

// jNode never splits: a list between its two fence lines, answering a bare
// %LIST in the quoted request, is the whole list.
bool jnode_whole(std::string_view text, uint32_t areas) {
  (void)areas;
  int fences = 0;
  bool in_original = false, bare_list = false, pattern = false;
  while (!text.empty()) {
    std::string_view line = robot::next_line(text);
    if (line == "========== List of echoareas ==========") {
      ++fences;
      continue;
    }
    if (line == "========== Original message ==========") {
      in_original = !in_original;
      continue;
    }
    if (!in_original) continue;
    std::string_view request = robot::trim(line);
    if (!begins_ignoring_case(request, "%LIST")) continue;
    if (robot::trim(request.substr(5)).empty())
      bare_list = true;
    else
      pattern = true;
  }
  return fences == 2 && bare_list && !pattern;
}

namespace {

bool jnode_header(const MsgHeader& header, std::string_view from) {
  return robot::from_is(header, from, {"AreaFix"}) &&
         robot::subject_is(header.subject, "AreaFix list");
}

}  // namespace

const RobotRules JNODE_ROBOT = {
    .kind = TOSSER_JNODE,
    .word = "jnode",
    .line = jnode_line,
    .finish = robot::finish,
    .written_form = jnode_written_form,
    .header = jnode_header,
    .body_marker = nullptr,
    .takes_from_name = true,
    .whole = jnode_whole,
    .signs_as_addressed = true,
    .auto_order = 60,
};
