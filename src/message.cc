// message.cc: reading a stored message's header.
#include "message.h"

#include <cstring>

namespace {

// The low byte comes first whatever the machine's own byte order: bytes 50 09 (hex) give 0x0950.
uint16_t get_u16(const unsigned char* raw, size_t offset) {
  return static_cast<uint16_t>(raw[offset] | (raw[offset + 1] << 8));
}

std::string get_text(const unsigned char* raw, size_t offset, size_t width) {
  const char* field = reinterpret_cast<const char*>(raw + offset);
  // The search stops at the field's width, so a name that fills all its bytes never runs on into
  // the next field.
  const void* zero = std::memchr(field, 0, width);
  size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
  return std::string(field, len);
}

}  // namespace

// No length is checked here: raw must hold at least 188 bytes, as the attribute word ends there.
MsgHeader parse_msg_header(const unsigned char* raw) {
  MsgHeader h;
  h.from_user_name = get_text(raw, MSG_FROM_OFFSET, MSG_NAME_SIZE);
  h.to_user_name = get_text(raw, MSG_TO_OFFSET, MSG_NAME_SIZE);
  h.subject = get_text(raw, MSG_SUBJECT_OFFSET, MSG_SUBJECT_SIZE);
  h.dest_node = get_u16(raw, MSG_DEST_NODE_OFFSET);
  h.orig_node = get_u16(raw, MSG_ORIG_NODE_OFFSET);
  h.orig_net = get_u16(raw, MSG_ORIG_NET_OFFSET);
  h.dest_net = get_u16(raw, MSG_DEST_NET_OFFSET);
  h.attribute = get_u16(raw, MSG_ATTRIBUTE_OFFSET);
  return h;
}
