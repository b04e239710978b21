// binkterm.cc: the line rule for the area lists of binkterm-php's hub robot.
#include "robots.h"

namespace {

enum BinktermSection : uint8_t { OUTSIDE = 0, AREA_LIST = 1 };

// A row is the tag padded to 20 and the description right behind it.
constexpr size_t TAG_WIDTH = 20;

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_small(char c) { return c >= 'a' && c <= 'z'; }

// A tag of 20 or more characters runs straight into its description. FidoNet
// tags are upper case and descriptions mostly begin with a capitalised word:
// the tag is the leading run of area name characters, less its last capital
// letter when a lower-case letter follows it. Returns the tag's length, 0
// when the row holds none.
size_t glued_tag(std::string_view text) {
  size_t run = 0;
  while (run < text.size() && is_area_name_char(static_cast<unsigned char>(text[run]))) ++run;
  if (run < TAG_WIDTH) {
    // Not an upper-case tag: the first word is taken for the tag, or as much
    // of it as is made of tag characters.
    size_t word = 0;
    while (word < text.size() && robot::is_tag_char(static_cast<unsigned char>(text[word]))) ++word;
    if (word == text.size() || text[word] == ' ') return word;
    return word >= TAG_WIDTH ? word : 0;
  }
  if (run < text.size() && is_small(text[run]) && is_capital(text[run - 1]) && run - 1 >= TAG_WIDTH)
    --run;
  return run;
}

void write_glued(std::string_view text, ConvertState& state, TextWriter& out) {
  size_t tag = glued_tag(text);
  // No tag ends in a colon: it is the description's.
  while (tag > 1 && text[tag - 1] == ':') --tag;
  if (tag) robot::write_area(text.substr(0, tag), text.substr(tag), state, out);
}

}  // namespace

bool binkterm_text(const char* line, size_t len) {
  return robot::begins_with_any(std::string_view(line, len),
                                {"No areas available.", "Unknown command:"});
}

bool binkterm_written_form(const char* line, size_t len) {
  if (!is_robot_line_form(line, len, true) || binkterm_text(line, len)) return false;
  // A long first word that the rows' rule would divide elsewhere is a row
  // of the robot's that glues its tag to the description.
  size_t word = 0;
  while (word < len && line[word] != ' ' && line[word] != '\n') ++word;
  size_t tag = glued_tag(std::string_view(line, word));
  while (tag > 1 && line[tag - 1] == ':') --tag;
  return word < TAG_WIDTH || tag == word;
}

namespace {

}  // namespace

MarkerResult binkterm_list_marker(const char* line, size_t len) {
  std::string_view text(line, len);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!begins_ignoring_case(text, "> %LIST")) return NO_MARKER;
  return text.size() == 7 || text[7] == ' ' ? MARKS_LIST : NO_MARKER;
}

// The robot echoes each command ("> %LIST") before its results, all in one
// message; the areas are the rows of the %LIST block.
void binkterm_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  if (starts_with(line, len, "> ")) {
    state.section = binkterm_list_marker(line, len) == MARKS_LIST ? AREA_LIST : OUTSIDE;
    return;
  }
  if (starts_with(line, len, "---")) state.section = OUTSIDE;
  if (state.section != AREA_LIST || len == 0) return;
  std::string_view text(line, len);
  std::string_view tag = robot::leading_tag(text);
  if (!tag.empty() && tag.size() < TAG_WIDTH) {
    if (tag.size() == len) {
      robot::write_area(tag, {}, state, out);
      return;
    }
    // A shorter tag is padded to 20: "No areas available." is no row.
    if (len <= TAG_WIDTH || line[TAG_WIDTH] == ' ' ||
        text.substr(tag.size(), TAG_WIDTH - tag.size()).find_first_not_of(' ') !=
            std::string_view::npos)
      return;
    robot::write_area(tag, text.substr(TAG_WIDTH), state, out);
    return;
  }
  write_glued(text, state, out);
}

// binkterm-php never splits, and echoes each request line: the rows behind
// a bare "> %LIST" are the whole list; "> %LIST pattern" answers a part.
bool binkterm_whole(std::string_view text, uint32_t areas) {
  (void)areas;
  bool bare_list = false, pattern = false, tear = false;
  while (!text.empty()) {
    std::string_view line = robot::next_line(text);
    if (starts_with(line.data(), line.size(), "--- BinktermPHP")) tear = true;
    if (!starts_with(line.data(), line.size(), "> ")) continue;
    std::string_view request = robot::trim(line.substr(2));
    if (!begins_ignoring_case(request, "%LIST")) continue;
    if (robot::trim(request.substr(5)).empty())
      bare_list = true;
    else
      pattern = true;
  }
  return bare_list && !pattern && tear;
}

namespace {

// binkterm-php answers every command under one subject: the body tells.
bool binkterm_header(const MsgHeader& header, std::string_view) {
  return equals_ignoring_case(header.from_user_name, "AreaFix") &&
         robot::subject_is(header.subject, "AreaFix reply");
}

}  // namespace

const RobotRules BINKTERM_ROBOT = {
    .kind = TOSSER_BINKTERM,
    .word = "binkterm",
    .line = binkterm_line,
    .finish = robot::finish,
    .written_form = binkterm_written_form,
    .header = binkterm_header,
    .body_marker = binkterm_list_marker,
    .takes_from_name = false,
    .whole = binkterm_whole,
    .auto_order = 70,
    .own_text = binkterm_text,
};
