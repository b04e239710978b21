// robots.h: the table of robots: each tosser's line rules, written form and reply tests.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert.h"
#include "harvest.h"
#include "quorvex.h"

using LineRule = void (*)(char* line, size_t len, ConvertState& state, TextWriter& out);
using FinishRule = void (*)(ConvertState& state, TextWriter& out);
using WrittenFormTest = bool (*)(const char* line, size_t len);
// from_name is the uplink's configured From name, empty for the robot's usual ones.
using HeaderTest = bool (*)(const MsgHeader& header, std::string_view from_name);
// A body line for recognition: MARKS_LIST where the line shows the robot's
// list answer, NOT_A_LIST where it shows that the message is none.
enum MarkerResult : int8_t { NO_MARKER = 0, MARKS_LIST = 1, NOT_A_LIST_MARKER = -1 };
using BodyMarker = MarkerResult (*)(const char* line, size_t len);

// One row per tosser kind.
struct RobotRules {
  TosserKind kind;
  const char* word;             // the tosser word of node= lines, also named by -v
  LineRule line;                // nullptr: a line that no written-form test takes is dropped
  FinishRule finish;            // nullptr: nothing is left open at the end
  WrittenFormTest written_form;  // nullptr: old lines go through the rules
  HeaderTest header;            // From and subject of the robot's %LIST answers
  BodyMarker body_marker;       // nullptr: the header tells a list answer apart
  bool takes_from_name;         // the node= line may name the robot's From
  // What quorvex --request writes to the robot: the To name it listens to,
  // and the body's command lines, each ended by CR.
  const char* request_to = "AreaFix";
  const char* list_command = "%LIST\r";
};

const RobotRules& robot_rules(TosserKind kind);

// The robots that TOSSER_AUTO recognises, in the order in which it tries them.
extern const TosserKind AUTO_KINDS[];
extern const size_t AUTO_KIND_COUNT;

// Reads a node= line's tosser word: a kind's word, for the kinds that take
// one followed by ':' and the robot's From name. False when it names no tosser.
bool parse_tosser_word(std::string_view word, TosserKind& kind, std::string_view& from_name);

// The From and subject tests of the uplink's kind; for TOSSER_AUTO, any robot's.
bool robot_header_matches(const UplinkEntry& uplink, const MsgHeader& header);

// What the harvest does with a message that passed the address tests.
enum ReplyVerdict : uint8_t {
  NOT_A_LIST,    // no list answer: it stays for the sysop
  LIST_REPLY,    // appended and deleted
  NO_AREAS,      // a list answer by its header, but its text yields no line: it stays
  UNREADABLE,    // reading the body failed: it stays, silently
};

struct ReplyCheck {
  ReplyVerdict verdict = NOT_A_LIST;
  TosserKind kind = TOSSER_FASTECHO;  // the robot recognised, for TOSSER_AUTO
};

// Reads the message's body (block as scratch space) once per test that the
// verdict needs, each time through a handle of its own, so that the harvest's
// handle stays where the body begins; identity is the message as the harvest
// opened it.
ReplyCheck check_reply(Platform& platform, const char* msg_path, const FileInfo& identity,
                       const MsgHeader& header, const UplinkEntry& uplink,
                       std::vector<char>& block);

// The per-line rules of today's robots.
void hpt_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void sbbsecho_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void crashmail_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void mbse_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void fmail_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void mystic_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void bbbs_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void jnode_line(char* line, size_t len, ConvertState& state, TextWriter& out);
void binkterm_line(char* line, size_t len, ConvertState& state, TextWriter& out);

// Their list answers' markers in the body, where the header does not tell.
MarkerResult mystic_list_marker(const char* line, size_t len);
MarkerResult bbbs_list_marker(const char* line, size_t len);
MarkerResult binkterm_list_marker(const char* line, size_t len);

// What today's robots' rules write: "TAG description" or "TAG". A tag is made
// of area name characters and lower-case letters and holds a letter or a
// digit; one that holds a lower-case letter also holds a digit or a mark, so
// that a robot's word ("Legend:", "Continued") is no tag; it does not begin
// with '-' or end with ':' or '.'.
bool is_robot_output_line(const char* line, size_t len);

// Shared by the rule files.
namespace robot {

// A tag character of today's robots: the area name characters and a-z.
inline bool is_tag_char(unsigned char c) { return is_area_name_char(c) || (c >= 'a' && c <= 'z'); }

// Prepares a piece for a rule: false for the later pieces of an overlong
// line; otherwise drops the newline and trailing blanks, and len becomes the
// length of what is left.
bool take_line(char* line, size_t& len, ConvertState& state);

// Writes "TAG description" (the description's outer blanks dropped) or "TAG".
void write_area(std::string_view tag, std::string_view description, ConvertState& state,
                TextWriter& out);
// Joins text to the area written last, by one blank.
void extend_area(std::string_view text, TextWriter& out);

// Drops one pair of outer double quotes.
std::string_view unquote(std::string_view text);
std::string_view trim(std::string_view text);

// The tag at the start of text: its tag characters (without a-z unless
// lower_case) up to a blank or the end; empty when another character comes first.
std::string_view leading_tag(std::string_view text, bool lower_case = true);

// Ends whatever the rules left open.
void finish(ConvertState& state, TextWriter& out);

}  // namespace robot
