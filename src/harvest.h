// harvest.h: gathering the robots' area-list replies from the netmail directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "convert.h"
#include "quorvex.h"
#include "text_stream.h"

// A stored message: a 190-byte header, then the body.
constexpr size_t MSG_HEADER_SIZE = 190;
constexpr size_t MSG_NAME_SIZE = 36;
constexpr size_t MSG_SUBJECT_SIZE = 72;
// FileAttached, Orphan, Local and FileRequest: such a message is no reply.
constexpr uint16_t MSG_REFUSED_ATTRIBUTES = 0x0950;

// The header fields that decide whether a message is a list reply. A name
// without a zero byte within its field is taken as the whole field.
struct MsgHeader {
  std::string from_user_name;
  std::string to_user_name;
  std::string subject;
  uint16_t dest_node = 0;
  uint16_t orig_node = 0;
  uint16_t orig_net = 0;
  uint16_t dest_net = 0;
  uint16_t attribute = 0;
};

MsgHeader parse_msg_header(const unsigned char* raw);

// The slot of the uplink whose robot sent this reply to the sysop, or -1 when
// the message is not such a reply.
int select_uplink(const MsgHeader& header, const Config& config);

// Copies a body to a list, dropping its control lines; the state runs on
// from one block of the body to the next.
enum BodyState { LINE_START, TEXT_LINE, CONTROL_LINE, BODY_END };
BodyState copy_body(BodyState state, const char* data, size_t size, TextWriter& out);

// Whether a directory entry is a stored message, and the order in which the
// messages are taken: by the number their names begin with, then by name.
bool is_message_name(const char* name);
bool message_name_less(const char* a, const char* b);

// A list file that the harvest appended to, with its size before the first
// append of this run (0 when the harvest created it), and where each robot's
// text begins: one segment per change of robot, for the lists of TOSSER_AUTO.
struct HarvestedList {
  std::string path;
  int64_t size_before = 0;
  std::vector<ListSegment> segments;
};

struct HarvestReport {
  std::vector<HarvestedList> lists;
  // One line per harvested message: its path and the list it went to (and
  // for TOSSER_AUTO, the robot recognised).
  std::vector<std::string> messages;
};

void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report);
