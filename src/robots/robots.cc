// robots.cc: the table of robots, their header tests, and the helpers their rules share.
#include "robots.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// --- From names and subjects -------------------------------------------------

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (equals_ignoring_case(text, name)) return true;
  return false;
}

// How the parts of a split reply extend the subject.
enum PartSuffix { NO_SUFFIX, NUMBER_SUFFIX, PART_SUFFIX };

// Whether rest is " (N)", or " (part N)" for PART_SUFFIX.
bool is_part_suffix(std::string_view rest, PartSuffix suffix) {
  std::string_view open = suffix == PART_SUFFIX ? " (part " : " (";
  if (!begins_ignoring_case(rest, open)) return false;
  rest.remove_prefix(open.size());
  size_t digits = 0;
  while (digits < rest.size() && is_digit(static_cast<unsigned char>(rest[digits]))) ++digits;
  return digits > 0 && rest.substr(digits) == ")";
}

bool subject_is(std::string_view subject, std::string_view base, PartSuffix suffix = NO_SUFFIX) {
  if (!begins_ignoring_case(subject, base)) return false;
  std::string_view rest = subject.substr(base.size());
  return rest.empty() || (suffix != NO_SUFFIX && is_part_suffix(rest, suffix));
}

// The robot's From name: the configured one, else one of the usual ones.
bool from_is(const MsgHeader& header, std::string_view configured,
             std::initializer_list<std::string_view> usual) {
  if (!configured.empty()) return equals_ignoring_case(header.from_user_name, configured);
  return usual.size() == 0 || is_one_of(header.from_user_name, usual);
}

// FastEcho, GEcho and SqaFix: one robot name and one subject of any of them.
bool classic_header(const MsgHeader& header, std::string_view) {
  if (!is_one_of(header.from_user_name, {"AreaFix", "GEcho", "SqaFix"})) return false;
  for (std::string_view subject :
       {"List of areas available ", "List of available areas ", "List request"})
    if (begins_ignoring_case(header.subject, subject)) return true;
  return false;
}

// hpt answers under the name the request was addressed to; its parts all
// carry " (N)".
bool hpt_header(const MsgHeader& header, std::string_view from) {
  return from_is(header, from, {"AreaFix", "AreaMgr", "hpt"}) &&
         subject_is(header.subject, "Areafix reply: list request", NUMBER_SUFFIX);
}

// SBBSecho gives every part the same subject.
bool sbbsecho_header(const MsgHeader& header, std::string_view) {
  return equals_ignoring_case(header.from_user_name, "SBBSecho") &&
         subject_is(header.subject, "List of Available Areas");
}

// CrashMail signs with its SYSOP setting, which only the hub knows.
bool crashmail_header(const MsgHeader& header, std::string_view from) {
  return from_is(header, from, {}) &&
         subject_is(header.subject, "AreaFix list of areas", PART_SUFFIX);
}

// MBSE's subjects come from its templates: the English, Dutch and Spanish
// ones, and the robot's own when a template sets none.
bool mbse_header(const MsgHeader& header, std::string_view) {
  if (!equals_ignoring_case(header.from_user_name, "Areamgr")) return false;
  for (std::string_view subject : {"Areamgr LIST report", "AreaMgr list",
                                   "AreaMgr lijst van alle bericht gebieden",
                                   "Reporte de Areamgr LIST"})
    if (subject_is(header.subject, subject)) return true;
  return false;
}

// FMail's list and its list of what its uplinks offer, each with continuations.
bool fmail_header(const MsgHeader& header, std::string_view) {
  if (!equals_ignoring_case(header.from_user_name, "FMail AreaMgr")) return false;
  for (std::string_view subject :
       {"Available areas", "Available areas (continued)", "Areas available from uplinks",
        "Available areas from uplinks (continued)"})
    if (subject_is(header.subject, subject)) return true;
  return false;
}

// Mystic's and BBBS's From and subject are not known: the body tells.
bool any_header(const MsgHeader& header, std::string_view from) {
  return from_is(header, from, {});
}

bool jnode_header(const MsgHeader& header, std::string_view from) {
  return from_is(header, from, {"AreaFix"}) && subject_is(header.subject, "AreaFix list");
}

// binkterm-php answers every command under one subject: the body tells.
bool binkterm_header(const MsgHeader& header, std::string_view) {
  return equals_ignoring_case(header.from_user_name, "AreaFix") &&
         subject_is(header.subject, "AreaFix reply");
}

bool auto_header(const MsgHeader& header, std::string_view from);

bool gecho_written_form(const char* line, size_t) { return is_gecho_output_line(line); }

const RobotRules ROBOT_TABLE[TOSSER_KIND_COUNT] = {
    {TOSSER_FASTECHO, "fastecho", fastecho_line, nullptr, nullptr, classic_header, nullptr, false},
    {TOSSER_GECHO, "gecho", gecho_line, nullptr, gecho_written_form, classic_header, nullptr, false},
    {TOSSER_SQUISH, "squish", sqafix_line, sqafix_finish, is_sqafix_output_line, classic_header,
     nullptr, false},
    {TOSSER_HPT, "hpt", hpt_line, robot::finish, is_robot_output_line, hpt_header, nullptr, true},
    {TOSSER_SBBSECHO, "sbbsecho", sbbsecho_line, robot::finish, is_robot_output_line,
     sbbsecho_header, nullptr, false},
    {TOSSER_CRASHMAIL, "crashmail", crashmail_line, robot::finish, is_robot_output_line,
     crashmail_header, nullptr, true},
    {TOSSER_MBSE, "mbse", mbse_line, robot::finish, is_robot_output_line, mbse_header, nullptr,
     false},
    {TOSSER_FMAIL, "fmail", fmail_line, robot::finish, is_robot_output_line, fmail_header,
     nullptr, false},
    {TOSSER_MYSTIC, "mystic", mystic_line, robot::finish, is_robot_output_line, any_header,
     mystic_list_marker, true},
    {TOSSER_BBBS, "bbbs", bbbs_line, robot::finish, is_robot_output_line, any_header,
     bbbs_list_marker, true},
    {TOSSER_JNODE, "jnode", jnode_line, robot::finish, is_robot_output_line, jnode_header,
     nullptr, true},
    {TOSSER_BINKTERM, "binkterm", binkterm_line, robot::finish, is_robot_output_line,
     binkterm_header, binkterm_list_marker, false},
    // Its old lines are those that any of today's robots' rules wrote; its new
    // text goes by the rules of the robot recognised in each reply.
    {TOSSER_AUTO, "auto", nullptr, nullptr, is_robot_output_line, auto_header, nullptr, true},
};

bool auto_header(const MsgHeader& header, std::string_view from) {
  for (size_t i = 0; i < AUTO_KIND_COUNT; ++i)
    if (ROBOT_TABLE[AUTO_KINDS[i]].header(header, from)) return true;
  return false;
}

}  // namespace

const RobotRules& robot_rules(TosserKind kind) {
  return kind < TOSSER_KIND_COUNT ? ROBOT_TABLE[kind] : ROBOT_TABLE[TOSSER_FASTECHO];
}

bool parse_tosser_word(std::string_view word, TosserKind& kind, std::string_view& from_name) {
  size_t colon = word.find(':');
  std::string_view name = word.substr(0, colon);
  // An empty name still points into word, so that it can be copied.
  from_name = colon == std::string_view::npos ? word.substr(word.size()) : word.substr(colon + 1);
  if (colon != std::string_view::npos && from_name.empty()) return false;
  for (const RobotRules& row : ROBOT_TABLE) {
    if (!equals_ignoring_case(name, row.word)) continue;
    if (!from_name.empty() && !row.takes_from_name) return false;
    kind = row.kind;
    return true;
  }
  return false;
}

bool robot_header_matches(const UplinkEntry& uplink, const MsgHeader& header) {
  return robot_rules(uplink.kind).header(header, uplink.robot_name);
}

bool is_robot_output_line(const char* line, size_t len) {
  if (len == 0 || line[0] == '-') return false;
  bool letter_or_digit = false, lower = false, digit_or_mark = false, only_digits = true;
  size_t i = 0;
  for (; i < len && line[i] != ' ' && line[i] != '\n'; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!robot::is_tag_char(c)) return false;
    bool digit = is_digit(c);
    only_digits = only_digits && digit;
    if (c >= 'a' && c <= 'z') lower = true;
    if (digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      letter_or_digit = true;
    else
      digit_or_mark = true;
    if (digit) digit_or_mark = true;
  }
  if (i == 0 || !letter_or_digit || only_digits || (lower && !digit_or_mark)) return false;
  if (line[i - 1] == ':' || line[i - 1] == '.') return false;
  if (i == len || line[i] == '\n') return true;
  return i + 1 < len && line[i + 1] != ' ' && line[i + 1] != '\t' && line[i + 1] != '\n';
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

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void write_area(std::string_view tag, std::string_view description, ConvertState& state,
                TextWriter& out) {
  description = trim(description);
  out.write_piece(tag.data(), tag.size());
  if (!description.empty()) {
    out.write_piece(" ", 1);
    out.write_piece(description.data(), description.size());
  }
  out.newline();
  state.areas++;
  state.open_area = false;
}

void extend_area(std::string_view text, TextWriter& out) {
  text = trim(text);
  if (text.empty()) return;
  out.seek(-2);
  out.write_piece(" ", 1);
  out.write_piece(text.data(), text.size());
  out.newline();
}

std::string_view unquote(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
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

void finish(ConvertState& state, TextWriter&) { state.open_area = false; }

}  // namespace robot
