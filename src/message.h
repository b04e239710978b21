// message.h: a stored message's header: its layout, its attribute bits, its fields read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A stored message (FTS-0001): a 190-byte header, then the body. The
// header's fields, where each begins; numbers are 16 bits, low byte first.
constexpr size_t MSG_HEADER_SIZE = 190;
constexpr size_t MSG_NAME_SIZE = 36;
constexpr size_t MSG_SUBJECT_SIZE = 72;
constexpr size_t MSG_DATE_SIZE = 20;
constexpr size_t MSG_FROM_OFFSET = 0;
constexpr size_t MSG_TO_OFFSET = 36;
constexpr size_t MSG_SUBJECT_OFFSET = 72;
// The date as its writer wrote it, behind the names and the subject.
constexpr size_t MSG_DATE_OFFSET = 144;
constexpr size_t MSG_DEST_NODE_OFFSET = 166;
constexpr size_t MSG_ORIG_NODE_OFFSET = 168;
constexpr size_t MSG_ORIG_NET_OFFSET = 172;
constexpr size_t MSG_DEST_NET_OFFSET = 174;
// The zone and point words, which some software fills with other things:
// written for the tossers that read them, never read.
constexpr size_t MSG_DEST_ZONE_OFFSET = 176;
constexpr size_t MSG_ORIG_ZONE_OFFSET = 178;
constexpr size_t MSG_DEST_POINT_OFFSET = 180;
constexpr size_t MSG_ORIG_POINT_OFFSET = 182;
constexpr size_t MSG_ATTRIBUTE_OFFSET = 186;

// FTS-0001's attribute bits: those of a stored message, and the ones a
// base's own bits are read into.
constexpr uint16_t FTS_PRIVATE = 0x0001;
constexpr uint16_t FTS_CRASH = 0x0002;
constexpr uint16_t FTS_RECEIVED = 0x0004;
constexpr uint16_t FTS_SENT = 0x0008;
constexpr uint16_t FTS_FILE_ATTACHED = 0x0010;
constexpr uint16_t FTS_IN_TRANSIT = 0x0020;
constexpr uint16_t FTS_ORPHAN = 0x0040;
constexpr uint16_t FTS_KILL_SENT = 0x0080;
constexpr uint16_t FTS_LOCAL = 0x0100;
constexpr uint16_t FTS_HOLD = 0x0200;
constexpr uint16_t FTS_FILE_REQUEST = 0x0800;
constexpr uint16_t FTS_RECEIPT_REQUEST = 0x1000;
constexpr uint16_t FTS_IS_RECEIPT = 0x2000;
// Such a message is no reply: a robot's reply carries none of these.
constexpr uint16_t MSG_REFUSED_ATTRIBUTES = FTS_FILE_ATTACHED | FTS_ORPHAN | FTS_LOCAL | FTS_FILE_REQUEST;
static_assert(MSG_REFUSED_ATTRIBUTES == 0x0950);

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
