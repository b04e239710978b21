// mbse.cc: the line rule for the area lists of MBSE's (and FTNd's) AreaMgr.
#include "robots.h"

namespace {

// Four status letters and a blank stand before the tag.
constexpr size_t TAG_COLUMN = 5;

bool is_status(char c) { return c == ' ' || c == 'S' || c == 'R' || c == 'P' || c == 'C'; }

}  // namespace

// The sysop may edit the templates around the areas in any language; the
// area line is what stays: status letters, the tag padded to 25 or pushing
// the description right, and the description.
void mbse_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state) || len <= TAG_COLUMN) return;
  for (size_t i = 0; i + 1 < TAG_COLUMN; ++i)
    if (!is_status(line[i])) return;
  if (line[TAG_COLUMN - 1] != ' ') return;
  std::string_view rest(line + TAG_COLUMN, len - TAG_COLUMN);
  std::string_view tag = robot::leading_tag(rest, false);
  if (tag.empty()) return;
  robot::write_area(tag, rest.substr(tag.size()), state, out);
}
