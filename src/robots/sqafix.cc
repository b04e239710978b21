// sqafix.cc: the line rule for the area lists of SqaFix, Squish's robot.
#include <cstring>

#include "robots.h"

// Ends an output line that a description left open.
void sqafix_finish(ConvertState& state, TextWriter& out);

namespace {

// What the rule remembers between lines.
struct SqaFixState {
  bool open_description;  // the last piece ended mid-line
  bool long_tag;          // state.pending holds a tag whose row goes on in the next line
  bool other_report;      // status rows here belong to another report than %LIST's
};

SqaFixState& own(ConvertState& state) { return robot::own_state<SqaFixState>(state); }
bool& open_description(ConvertState& state) { return own(state).open_description; }

// SqaFix 0.99b8 writes its rows "TAG ....... Active     [A] \"description\"":
// the link status padded to 10 and the area's group in brackets (lower case
// when read-only for the node) between the dots and the quote. The same rows
// make its %QUERY, %UNLINKED and %AVAIL reports, each under a heading of its
// own; only those of its %LIST report are areas.
constexpr std::string_view LIST_HEADING = "List of existing areas available for node ";
constexpr std::string_view OTHER_HEADINGS[] = {
    "List of all areas linked to node ", "List of unlinked areas available for node ",
    "List of uplink areas available for node ", "Summary of echo link changes for node "};
constexpr size_t STATUS_WIDTH = 10;
// " Active     [A] ": a blank, the status, a blank, the group in brackets, a blank.
constexpr size_t STATUS_COLUMN_WIDTH = 1 + STATUS_WIDTH + 1 + 3 + 1;

// The status column at p, behind the dots: its width when it is there, 0 when not.
size_t status_column(const char* p) {
  if (p[0] != ' ' || !(p[1] >= 'A' && p[1] <= 'Z')) return 0;
  size_t i = 1;
  while (i <= STATUS_WIDTH && ((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z'))) ++i;
  while (i <= STATUS_WIDTH && p[i] == ' ') ++i;
  if (i != STATUS_WIDTH + 1 || p[i] != ' ' || p[i + 1] != '[' || p[i + 2] == '\0' ||
      p[i + 3] != ']')
    return 0;
  // The row of an area without a description ends behind the brackets.
  if (p[i + 4] == '\0' || p[i + 4] == '\n') return i + 4;
  return p[i + 4] == ' ' ? STATUS_COLUMN_WIDTH : 0;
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

// A row of SqaFix 0.99b8 behind its dots, at p: the status column, then the
// quoted description or nothing.
void status_row(std::string_view tag, char* p, char* end, ConvertState& state, TextWriter& out) {
  char* rest = p + status_column(p);
  out.write_piece(tag.data(), tag.size());
  state.areas++;
  if (*rest != '"') {
    // No description: the tag alone.
    out.newline();
    return;
  }
  // The opening quote's place takes the blank behind the tag.
  *rest = ' ';
  finish_line(rest, static_cast<size_t>(end - rest), rest + 1, state, out);
}

bool is_status_row(const char* p) { return status_column(p) != 0; }

void area_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  sqafix_finish(state, out);
  char* end = line + len;
  char* p = line;
  while (is_area_name_char(*p)) ++p;
  // A tag too long for the dots stands alone, the row goes on in the next
  // line from a full run of dots (DoSetAreaName).
  if (p != line && !own(state).other_report) {
    const char* q = p;
    while (*q == ' ') ++q;
    if ((*q == '\0' || *q == '\n') && *line != '.') {
      state.pending.assign(line, static_cast<size_t>(p - line));
      own(state).long_tag = true;
      return;
    }
  }
  if (*p != ' ') return;
  char* description = p + 1;
  if (*description != '.') return;
  p = description;
  while (*p == '.') ++p;
  if (is_status_row(p)) {
    if (!own(state).other_report)
      status_row(std::string_view(line, static_cast<size_t>(description - 1 - line)), p, end,
                 state, out);
    return;
  }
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

// The line behind a long tag: a full run of dots and the status column.
bool long_tag_row(char* line, size_t len, ConvertState& state, TextWriter& out) {
  char* p = line;
  while (*p == '.') ++p;
  if (!is_status_row(p)) return false;
  std::string tag = std::move(state.pending);
  state.pending.clear();
  status_row(tag, p, line + len, state, out);
  return true;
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
  if (own(state).long_tag) {
    own(state).long_tag = false;
    if (line[0] == '.' && long_tag_row(line, len, state, out)) return;
    state.pending.clear();
  }
  if (starts_with(line, len, LIST_HEADING)) own(state).other_report = false;
  for (std::string_view heading : OTHER_HEADINGS)
    if (starts_with(line, len, heading)) own(state).other_report = true;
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

namespace {

// SqaFix 0.99b8 answers every remote request under one subject, split into
// parts " (part N)"; only its %LIST report's heading tells a list answer,
// or a later part's note that it goes on.
constexpr std::string_view REPORT_SUBJECT = "Remote request operation report";

bool is_report(const MsgHeader& header) {
  return robot::subject_is(header.subject, REPORT_SUBJECT, robot::PART_SUFFIX);
}

bool sqafix_header(const MsgHeader& header, std::string_view from) {
  if (robot::classic_header(header, from)) return true;
  return robot::is_one_of(header.from_user_name, {"AreaFix", "SqaFix"}) && is_report(header);
}

bool report_needs_marker(const MsgHeader& header, std::string_view) { return is_report(header); }

constexpr std::string_view CONTINUED_FROM = "( continued from the previous message )";
constexpr std::string_view CONTINUED_IN = "( continued in the next message )";

// Every report's later parts begin with the note that they go on: such a
// part is a list answer only behind a part of one.
MarkerResult sqafix_list_marker(const char* line, size_t len) {
  if (starts_with(line, len, LIST_HEADING)) return MARKS_LIST;
  if (starts_with(line, len, CONTINUED_FROM)) return MARKS_LATER_PART;
  return NO_MARKER;
}

// SendLongMsgPut writes the note of the part before at the start of a later
// part and the note of the next one behind the text, in front of the tear
// line and origin.
PartLinks sqafix_part_links(std::string_view text) {
  PartLinks links;
  bool first = true;
  std::string_view last;
  while (!text.empty()) {
    std::string_view line = robot::next_line(text);
    if (line.empty()) continue;
    if (first) links.continues = line == CONTINUED_FROM;
    first = false;
    if (line.starts_with(LIST_HEADING)) links.list_open = 1;
    for (std::string_view heading : OTHER_HEADINGS)
      if (line.starts_with(heading)) links.list_open = -1;
    if (!line.starts_with("---") && !line.starts_with(" * Origin:")) last = line;
  }
  links.goes_on = last == CONTINUED_IN;
  return links;
}

int sqafix_part(std::string_view subject) {
  return robot::numbered_part(subject, REPORT_SUBJECT, robot::PART_SUFFIX);
}

}  // namespace

const RobotRules SQAFIX_ROBOT = {
    .kind = TOSSER_SQAFIX,
    .word = "squish",
    .line = sqafix_line,
    .finish = sqafix_finish,
    .written_form = is_sqafix_output_line,
    .header = sqafix_header,
    .body_marker = sqafix_list_marker,
    .takes_from_name = false,
    .part = sqafix_part,
    .marker_needed = report_needs_marker,
    .part_links = sqafix_part_links,
};
