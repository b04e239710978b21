// bbbs.cc: the line rule for the area lists of BBBS's AreaFix.
#include "robots.h"

namespace {

enum BbbsSection : uint8_t { NO_BANNER = 0, ECHO_AREAS = 1, FILE_AREAS = 2 };

constexpr std::string_view ECHO_BANNER = " List of all echo areas available for node ";
constexpr std::string_view FILE_BANNER = " List of all file areas available for node ";
// A description goes on in lines indented to the feed column.
constexpr size_t CONTINUATION_INDENT = 32;

struct BbbsState {
  // The area read last ended at a quote that may have been the description's
  // own: a line indented 32 behind it can only carry the description on.
  bool quote_ended;
  uint8_t blanks_before_quote;  // and how many blanks stood in front of it
};

BbbsState& own(ConvertState& state) { return robot::own_state<BbbsState>(state); }

// Drops the quote that ends text, noting what stood in front of it.
std::string_view drop_closing_quote(std::string_view text, ConvertState& state) {
  text.remove_suffix(1);
  own(state).quote_ended = true;
  size_t blanks = 0;
  while (blanks < text.size() && blanks < 255 && text[text.size() - 1 - blanks] == ' ') ++blanks;
  own(state).blanks_before_quote = static_cast<uint8_t>(blanks);
  return text;
}

}  // namespace

bool bbbs_written_form(const char* line, size_t len) { return is_robot_line_form(line, len, true); }

MarkerResult bbbs_list_marker(const char* line, size_t len) {
  return starts_with(line, len, ECHO_BANNER) ? MARKS_LIST : NO_MARKER;
}

// Area lines: '+' (connected) or a blank, the tag padded to column 33, the
// feed in parentheses, and the quoted description, wrapped at 76 characters.
// The file areas that follow the echo areas are no echomail areas; their feed
// field carries a size ("(1:153/757, 12kB)"), so they are told apart also
// where their banner is not in sight.
void bbbs_line(char* line, size_t len, ConvertState& state, TextWriter& out) {
  if (!robot::take_line(line, len, state)) return;
  std::string_view text(line, len);
  bool open = state.open_area;
  BbbsState before = own(state);
  state.open_area = false;
  own(state).quote_ended = false;
  if (starts_with(line, len, ECHO_BANNER)) {
    state.section = ECHO_AREAS;
    return;
  }
  if (starts_with(line, len, FILE_BANNER)) {
    state.section = FILE_AREAS;
    return;
  }
  if ((open || before.quote_ended) && len > CONTINUATION_INDENT &&
      text.substr(0, CONTINUATION_INDENT).find_first_not_of(' ') == std::string_view::npos) {
    std::string_view rest = robot::trim(text);
    bool closes = rest.back() == '"';
    if (closes) rest = drop_closing_quote(rest, state);
    // The quote taken for the closing one was the description's own.
    if (before.quote_ended && state.has_pending) {
      size_t n = before.blanks_before_quote;
      if (n == 0 && state.pending.size() == state.pending_tag) n = 1;
      state.pending.append(n, ' ');
      state.pending += '"';
    }
    robot::extend_area(rest, state);
    state.open_area = !closes;
    return;
  }
  if (state.section == FILE_AREAS || len < 2 || (line[0] != '+' && line[0] != ' ')) return;
  std::string_view rest = text.substr(1);
  std::string_view tag = robot::leading_tag(rest);
  if (tag.empty()) return;
  std::string_view feed = robot::trim(rest.substr(tag.size()));
  size_t close = feed.find(')');
  if (feed.empty() || feed.front() != '(' || close == std::string_view::npos) return;
  if (feed.substr(0, close).find(',') != std::string_view::npos) return;
  std::string_view description = robot::trim(feed.substr(close + 1));
  if (description.empty() || description.front() != '"') {
    robot::write_area(tag, description, state, out);
    return;
  }
  description.remove_prefix(1);
  bool closes = !description.empty() && description.back() == '"';
  if (closes) description = drop_closing_quote(description, state);
  robot::write_area(tag, description, state, out);
  state.open_area = !closes;
}

const RobotRules BBBS_ROBOT = {
    .kind = TOSSER_BBBS,
    .word = "bbbs",
    .line = bbbs_line,
    .finish = robot::finish,
    .written_form = bbbs_written_form,
    .header = robot::body_robot_header,
    .body_marker = bbbs_list_marker,
    .takes_from_name = true,
    .auto_order = 90,
};
