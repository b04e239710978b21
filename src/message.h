// message.h: a stored message's header, as the harvest and the robots' tests read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A stored message: a 190-byte header, then the body.
constexpr size_t MSG_HEADER_SIZE = 190;
constexpr size_t MSG_NAME_SIZE = 36;
constexpr size_t MSG_SUBJECT_SIZE = 72;
// The date as its writer wrote it, behind the names and the subject.
constexpr size_t MSG_DATE_OFFSET = 2 * MSG_NAME_SIZE + MSG_SUBJECT_SIZE;
constexpr size_t MSG_DATE_SIZE = 20;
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
