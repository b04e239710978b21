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
