// robots.cc: the table of robots, their header tests, and the helpers their rules share.
#include "robots.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Whether rest is " (N)", or " (part N)" for PART_SUFFIX.
bool is_part_suffix(std::string_view rest, robot::PartSuffix suffix) {
  std::string_view open = suffix == robot::PART_SUFFIX ? " (part " : " (";
  if (!begins_ignoring_case(rest, open)) return false;
  rest.remove_prefix(open.size());
  size_t digits = 0;
  while (digits < rest.size() && is_digit(static_cast<unsigned char>(rest[digits]))) ++digits;
  return digits > 0 && rest.substr(digits) == ")";
}

}  // namespace

// --- From names and subjects -------------------------------------------------

namespace robot {

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (equals_ignoring_case(text, name)) return true;
  return false;
}

bool subject_is(std::string_view subject, std::string_view base, PartSuffix suffix) {
  if (!begins_ignoring_case(subject, base)) return false;
  std::string_view rest = subject.substr(base.size());
  return rest.empty() || (suffix != NO_SUFFIX && is_part_suffix(rest, suffix));
}

bool from_is(const MsgHeader& header, std::string_view configured,
             std::initializer_list<std::string_view> usual) {
  if (!configured.empty()) return equals_ignoring_case(header.from_user_name, configured);
  return usual.size() == 0 || is_one_of(header.from_user_name, usual);
}

int numbered_part(std::string_view subject, std::string_view base, PartSuffix suffix) {
  if (!subject_is(subject, base, suffix)) return 0;
  std::string_view rest = subject.substr(base.size());
  if (rest.empty()) return 1;
  int n = 0;
  for (char c : rest)
    if (is_digit(static_cast<unsigned char>(c)) && n < 100000) n = n * 10 + (c - '0');
  return n;
}

bool classic_header(const MsgHeader& header, std::string_view) {
  if (!is_one_of(header.from_user_name, {"AreaFix", "GEcho", "SqaFix"})) return false;
  for (std::string_view subject :
       {"List of areas available ", "List of available areas ", "List request"})
    if (begins_ignoring_case(header.subject, subject)) return true;
  return false;
}

// Mystic's and BBBS's subject is not known, and the body tells the robot.
// One body line is no certain evidence on its own: a sysop's letter may
// quote a whole answer. So the From must be a robot's too, the configured
// name or one that robots go by, never a person's.
bool body_robot_header(const MsgHeader& header, std::string_view from) {
  return from_is(header, from,
                 {"AreaFix", "AreaMgr", "hpt", "GEcho", "SqaFix", "SBBSecho", "FMail AreaMgr"});
}

}  // namespace robot

// --- The table ---------------------------------------------------------------

namespace {

bool auto_header(const MsgHeader& header, std::string_view from);

// Its old lines are those that any of today's robots' rules wrote; its new
// text goes by the rules of the robot recognised in each reply.
const RobotRules AUTO_ROBOT = {
    .kind = TOSSER_AUTO,
    .word = "auto",
    .line = nullptr,
    .finish = nullptr,
    .written_form = is_robot_output_line,
    .header = auto_header,
    .body_marker = nullptr,
    .takes_from_name = true,
};

// One row per kind, in the kinds' order.
const RobotRules* const ROBOT_TABLE[TOSSER_KIND_COUNT] = {
#define QUORVEX_ROBOT(NAME) &NAME##_ROBOT,
#include "robot_list.h"
#undef QUORVEX_ROBOT
    &AUTO_ROBOT,
};

// The robots with an auto_order, lower first; ties keep the table's order.
struct AutoKinds {
  TosserKind kinds[ROBOT_COUNT];
  size_t count = 0;
  AutoKinds() {
    for (size_t i = 0; i < ROBOT_COUNT; ++i)
      if (ROBOT_TABLE[i]->auto_order) kinds[count++] = ROBOT_TABLE[i]->kind;
    std::stable_sort(kinds, kinds + count, [](TosserKind a, TosserKind b) {
      return ROBOT_TABLE[a]->auto_order < ROBOT_TABLE[b]->auto_order;
    });
  }
};

const AutoKinds& auto_kind_list() {
  static const AutoKinds list;
  return list;
}

bool auto_header(const MsgHeader& header, std::string_view from) {
  for (TosserKind kind : auto_kinds())
    if (ROBOT_TABLE[kind]->header(header, from)) return true;
  return false;
}

}  // namespace

std::span<const TosserKind> auto_kinds() {
  const AutoKinds& list = auto_kind_list();
  return {list.kinds, list.count};
}

const RobotRules& robot_rules(TosserKind kind) {
  return kind < TOSSER_KIND_COUNT ? *ROBOT_TABLE[kind] : *ROBOT_TABLE[TOSSER_FASTECHO];
}

bool parse_tosser_word(std::string_view word, TosserKind& kind, std::string_view& from_name) {
  size_t colon = word.find(':');
  std::string_view name = word.substr(0, colon);
  // An empty name still points into word, so that it can be copied.
  from_name = colon == std::string_view::npos ? word.substr(word.size()) : word.substr(colon + 1);
  if (colon != std::string_view::npos && from_name.empty()) return false;
  for (const RobotRules* row : ROBOT_TABLE) {
    if (!equals_ignoring_case(name, row->word)) continue;
    if (!from_name.empty() && !row->takes_from_name) return false;
    kind = row->kind;
    return true;
  }
  return false;
}

bool robot_header_matches(const UplinkEntry& uplink, const MsgHeader& header) {
  return robot_rules(uplink.kind).header(header, uplink.robot_name);
}

namespace {

// What each byte may be in a written line's tag, one lookup a byte.
enum TagClass : uint8_t { AREA_NAME = 1, LOWER_CASE = 2, LETTER_OR_DIGIT = 4 };
struct TagClassTable {
  uint8_t of[256] = {};
  constexpr TagClassTable() {
    for (int c = 0; c < 256; ++c) {
      if (AREA_NAME_TABLE.member[c]) of[c] |= AREA_NAME;
      if (c >= 'a' && c <= 'z') of[c] |= LOWER_CASE;
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        of[c] |= LETTER_OR_DIGIT;
    }
  }
};
constexpr TagClassTable TAG_CLASS;

}  // namespace

bool is_robot_line_form(const char* line, size_t len, bool lower_case) {
  if (len == 0 || line[0] == '-') return false;
  // The cheap refusal of a robot's padded columns: two blanks, or a blank at
  // the line's end, behind the first blank. Either the tag ends at that blank
  // and nothing follows it, or a byte in front of it is no tag character:
  // the line is refused both ways, before a byte of it is classed.
  if (const char* blank = static_cast<const char*>(std::memchr(line, ' ', len))) {
    size_t next = static_cast<size_t>(blank - line) + 1;
    if (next == len || line[next] == ' ' || line[next] == '\t' || line[next] == '\n')
      return false;
  }
  const uint8_t allowed = lower_case ? AREA_NAME | LOWER_CASE : AREA_NAME;
  uint8_t seen = 0;
  size_t i = 0;
  for (; i < len; ++i) {
    uint8_t cls = TAG_CLASS.of[static_cast<unsigned char>(line[i])];
    if (!(cls & allowed)) break;
    seen |= cls;
  }
  // The tag ends at a blank or the line end; any other byte refuses the line.
  if (i < len && line[i] != ' ' && line[i] != '\n') return false;
  if (i == 0 || !(seen & LETTER_OR_DIGIT) || line[i - 1] == ':') return false;
  // A blank behind the tag is followed by the description: most lines of a
  // robot's own layout fail here, before the scans below.
  bool tag_only = i == len || line[i] == '\n';
  if (!tag_only &&
      !(i + 1 < len && line[i + 1] != ' ' && line[i + 1] != '\t' && line[i + 1] != '\n'))
    return false;
  // Every robot's count line: "400 areas", "12 areas available".
  if (robot::is_count(std::string_view(line, len), {" area"})) return false;
  // A CR in the line would not come back from the list: the reader drops it.
  return std::memchr(line, '\r', len) == nullptr;
}

bool needs_body_marker(TosserKind kind, const MsgHeader& header, std::string_view from_name) {
  const RobotRules& row = robot_rules(kind);
  return row.body_marker && (!row.marker_needed || row.marker_needed(header, from_name));
}

bool is_robot_output_line(const char* line, size_t len) {
  if (!is_robot_line_form(line, len, true)) return false;
  for (const RobotRules* row : ROBOT_TABLE)
    if (row->own_text && row->own_text(line, len)) return false;
  return true;
}

namespace robot {

bool take_line(char* line, size_t& len, ConvertState& state) {
  bool continues = state.long_line;
  state.long_line = len == LINE_CAPACITY - 1 && line[len - 1] != '\n';
  if (continues) return false;
  if (len && line[len - 1] == '\n') --len;
  while (len && (line[len - 1] == ' ' || line[len - 1] == '\t')) --len;
  line[len] = '\0';
  return true;
}

std::string_view next_line(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

size_t leading_number(std::string_view text, uint32_t& number) {
  uint64_t n = 0;
  size_t digits = 0;
  while (digits < text.size() && is_digit(static_cast<unsigned char>(text[digits]))) {
    n = n * 10 + static_cast<uint64_t>(text[digits++] - '0');
    if (n > UINT32_MAX) return 0;
  }
  number = static_cast<uint32_t>(n);
  return digits;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void write_area(std::string_view tag, std::string_view description, ConvertState& state,
                TextWriter& out) {
  end_area(state, out);
  description = trim(description);
  state.pending.assign(tag);
  state.pending_tag = tag.size();
  if (!description.empty()) {
    state.pending += ' ';
    state.pending.append(description);
  }
  state.has_pending = true;
  state.touched++;
  state.open_area = false;
}

void extend_area(std::string_view text, ConvertState& state, bool glue) {
  text = trim(text);
  if (text.empty() || !state.has_pending) return;
  if (!glue || state.pending.size() == state.pending_tag) state.pending += ' ';
  state.pending.append(text);
  state.touched++;
}

void end_area(ConvertState& state, TextWriter& out) {
  if (!state.has_pending) return;
  state.has_pending = false;
  std::string& line = state.pending;
  line += '\n';
  // A line the list's form does not take would read back as something else
  // (a robot's own line, another robot's row): it is not written at all.
  if (state.accepts && !state.accepts(line.data(), line.size())) return;
  out.write(line.data(), line.size());
  state.areas++;
}

std::string_view leading_tag(std::string_view text, bool lower_case) {
  size_t i = 0;
  while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(lower_case ? is_tag_char(c) : is_area_name_char(c))) return {};
    ++i;
  }
  return text.substr(0, i);
}

void finish(ConvertState& state, TextWriter& out) {
  end_area(state, out);
  state.open_area = false;
}

bool begins_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes)
    if (text.substr(0, prefix.size()) == prefix) return true;
  return false;
}

bool is_count(std::string_view text, std::initializer_list<std::string_view> texts) {
  size_t digits = 0;
  while (digits < text.size() && is_digit(static_cast<unsigned char>(text[digits]))) ++digits;
  return digits > 0 && begins_with_any(text.substr(digits), texts);
}

}  // namespace robot
