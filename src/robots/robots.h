// robots.h: the robots' line rules, the state they share, and the table that names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "message.h"
#include "quorvex.h"
#include "text_stream.h"

// What a conversion carries from one line to the next. The frame resets it
// to its zero state where another robot's text begins.
using WrittenFormTest = bool (*)(const char* line, size_t len);

struct ConvertState {
  bool passing_through = false;   // the rest of an old line goes out unchanged
  // Inside robot text that holds tags but no areas (a quoted request): old
  // lines there go through the rules even where they look like areas.
  bool quoting = false;
  // The area being read: written out once it is complete, and only if the
  // list's written form takes it, so that every line the rules write passes
  // a later conversion unchanged.
  bool has_pending = false;
  std::string pending;
  size_t pending_tag = 0;  // the pending area's tag: its first bytes
  uint32_t touched = 0;    // areas begun or extended: whether a line was taken for one
  WrittenFormTest accepts = nullptr;  // the list's written form; the frame sets it
  uint32_t areas = 0;             // area lines written
  uint8_t section = 0;            // which part of the reply the lines are in
  bool open_area = false;         // the area written last may go on in the next line
  bool long_line = false;         // the last piece ended an overlong line's first part
  // A robot's own fields, which only its rule file gives a meaning: see
  // robot::own_state.
  alignas(8) unsigned char own[8] = {};
};

using LineRule = void (*)(char* line, size_t len, ConvertState& state, TextWriter& out);
using FinishRule = void (*)(ConvertState& state, TextWriter& out);
// from_name is the uplink's configured From name, empty for the robot's usual ones.
using HeaderTest = bool (*)(const MsgHeader& header, std::string_view from_name);
// A body line for recognition: MARKS_LIST where the line shows the robot's
// list answer, NOT_A_LIST where it shows that the message is none, and
// MARKS_LATER_PART where it shows only a later part of a split answer, which
// is a list answer where the part before it was one. A list heading
// outweighs a later part's note, and a line that says no list both.
enum MarkerResult : int8_t {
  NO_MARKER = 0,
  MARKS_LIST = 1,
  MARKS_LATER_PART = 2,
  NOT_A_LIST_MARKER = -1
};
using BodyMarker = MarkerResult (*)(const char* line, size_t len);
// Whether a reply's text (as the journal holds it, CR LF), of which the
// rules made areas areas, is the robot's whole list: the robot's own end is
// there, its header and its end each once (two answers begun or ended are
// not one), no part is missing, and it answers no pattern.
using WholeTest = bool (*)(std::string_view text, uint32_t areas);

// Which part of a split reply a %LIST answer's subject names: 1 for the
// first, N for the Nth, LATER_PART for a later one without a number, 0 when
// it names none.
constexpr int LATER_PART = -1;
using PartNumber = int (*)(std::string_view subject);

// How a part of a split answer, as the journal holds its text (CR LF),
// links up with the parts beside it: for a later part that is a list answer
// only behind a part before it that was one.
struct PartLinks {
  bool continues = false;  // it goes on from the part before it
  bool goes_on = false;    // it goes on in the next part
  // Which report is open at its end: 1 the list, -1 another one, 0 it
  // shows no heading (the part before it tells).
  int8_t list_open = 0;
};
using PartLinkTest = PartLinks (*)(std::string_view text);

// One row per tosser kind. Each robot's rule file defines its row, NAME_ROBOT.
struct RobotRules {
  TosserKind kind;
  const char* word;             // the tosser word of node= lines, also named by -v
  LineRule line;                // nullptr: a line that no written-form test takes is dropped
  FinishRule finish;            // nullptr: nothing is left open at the end
  WrittenFormTest written_form;  // nullptr: old lines go through the rules
  HeaderTest header;            // From and subject of the robot's %LIST answers
  BodyMarker body_marker;       // nullptr: the header tells a list answer apart
  bool takes_from_name;         // the node= line may name the robot's From
  WholeTest whole = nullptr;    // nullptr: no reply is known to be whole
  // What quorvex --request writes to the robot: the To name it listens to,
  // and the body's command lines, each ended by CR.
  const char* request_to = "AreaFix";
  const char* list_command = "%LIST\r";
  // The robot signs its answer with the name that the request was addressed
  // to: a robot= name is then also the From name of its answers.
  bool signs_as_addressed = false;
  PartNumber part = nullptr;    // nullptr: the subject does not number a split reply's parts
  // Where TOSSER_AUTO tries the robot: lower first; 0: auto does not
  // recognise it.
  uint8_t auto_order = 0;
  // The robot's own lines that the line form alone takes for areas, which no
  // robot's written form may take; nullptr: none.
  WrittenFormTest own_text = nullptr;
  // Where a body_marker is given: the headers under which the body must show
  // it; nullptr: every header.
  HeaderTest marker_needed = nullptr;
  // Where body_marker gives MARKS_LATER_PART: how a waiting reply links up
  // with the parts beside it; nullptr: none.
  PartLinkTest part_links = nullptr;
};

// Whether a reply of kind under header must show the robot's body marker.
bool needs_body_marker(TosserKind kind, const MsgHeader& header, std::string_view from_name);

#define QUORVEX_ROBOT(NAME) extern const RobotRules NAME##_ROBOT;
#include "robot_list.h"
#undef QUORVEX_ROBOT

const RobotRules& robot_rules(TosserKind kind);

// The robots that TOSSER_AUTO recognises, in the order in which it tries them.
std::span<const TosserKind> auto_kinds();

// Reads a node= line's tosser word: a kind's word, for the kinds that take
// one followed by ':' and the robot's From name. False when it names no tosser.
bool parse_tosser_word(std::string_view word, TosserKind& kind, std::string_view& from_name);

// The From and subject tests of the uplink's kind; for TOSSER_AUTO, any robot's.
bool robot_header_matches(const UplinkEntry& uplink, const MsgHeader& header);

// What today's robots' rules write: "TAG description" or "TAG". A tag is made
// of area name characters and lower-case letters (capitals only where
// lower_case is false) and holds a letter or a digit; it does not begin with
// '-' or end with ':'. The description begins with neither a blank nor a tab.
// No line holds a CR, and none is a count line ("400 areas").
bool is_robot_line_form(const char* line, size_t len, bool lower_case);
// That form for any robot: no line that one of them writes as its own text
// ("Legend:", "None.", "Continued in next message...") passes.
bool is_robot_output_line(const char* line, size_t len);

// Shared by the rule files.
namespace robot {

// A tag character of today's robots: the area name characters and a-z.
inline bool is_tag_char(unsigned char c) { return is_area_name_char(c) || (c >= 'a' && c <= 'z'); }

// For the whole-list tests: the next line of text without its line end
// and trailing blanks; text moves on behind it.
std::string_view next_line(std::string_view& text);
// The decimal number at the start of text, and how many digits it has (0
// for none); numbers beyond 32 bits count as none.
size_t leading_number(std::string_view text, uint32_t& number);

// Prepares a piece for a rule: false for the later pieces of an overlong
// line; otherwise drops the newline and trailing blanks, and len becomes the
// length of what is left.
bool take_line(char* line, size_t& len, ConvertState& state);

// Begins the area "TAG description" (the description's outer blanks dropped)
// or "TAG", ending the one before.
void write_area(std::string_view tag, std::string_view description, ConvertState& state,
                TextWriter& out);
// Joins text to the area begun last, by one blank, or glued to its
// description when glue.
void extend_area(std::string_view text, ConvertState& state, bool glue = false);
// Ends the area begun last: it is written if the list's written form takes it.
void end_area(ConvertState& state, TextWriter& out);

std::string_view trim(std::string_view text);

// The tag at the start of text: its tag characters (without a-z unless
// lower_case) up to a blank or the end; empty when another character comes first.
std::string_view leading_tag(std::string_view text, bool lower_case = true);

// Ends whatever the rules left open.
void finish(ConvertState& state, TextWriter& out);

// Whether text begins with one of the prefixes.
bool begins_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes);
// Whether text is digits followed by one of the texts.
bool is_count(std::string_view text, std::initializer_list<std::string_view> texts);

// For the header tests: whether text is one of names, the case of A to Z
// ignored.
bool is_one_of(std::string_view text, std::initializer_list<std::string_view> names);

// How the parts of a split reply extend the subject.
enum PartSuffix { NO_SUFFIX, NUMBER_SUFFIX, PART_SUFFIX };

// Whether subject is base, or base and " (N)" ( " (part N)" for PART_SUFFIX).
bool subject_is(std::string_view subject, std::string_view base, PartSuffix suffix = NO_SUFFIX);
// The robot's From name: the configured one, else one of the usual ones
// (any name where there are none).
bool from_is(const MsgHeader& header, std::string_view configured,
             std::initializer_list<std::string_view> usual);
// The number in a subject's " (N)" or " (part N)" behind base, 1 when the
// subject is base alone (a reply that may have been split), 0 otherwise.
int numbered_part(std::string_view subject, std::string_view base, PartSuffix suffix);

// FastEcho, GEcho and SqaFix: one robot name and one subject of any of them.
bool classic_header(const MsgHeader& header, std::string_view from);
// The robots whose body tells their list answers: a From that robots go by.
bool body_robot_header(const MsgHeader& header, std::string_view from);

// The robot's own fields in the conversion's state: a plain struct whose
// zero state is where a reply begins.
template <typename Own>
Own& own_state(ConvertState& state) {
  static_assert(sizeof(Own) <= sizeof state.own && alignof(Own) <= alignof(ConvertState));
  static_assert(std::is_trivially_copyable_v<Own> && std::is_trivially_destructible_v<Own>);
  return *std::launder(reinterpret_cast<Own*>(state.own));
}

}  // namespace robot
