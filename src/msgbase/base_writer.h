// base_writer.h: a new message put into a JAM or Squish base, as the tossers' own writers put one.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/message_base.h"
#include "platform.h"

// A message of this node's own for a base.
struct NewBaseMessage {
  std::string from, to, subject;
  FtnAddress orig, dest;
  uint16_t attributes = 0;  // FTS-0001's bits; the base's own are made from them
  // The control lines' texts ("2:5020/1042 12345678", "quorvex 1.0.0"),
  // which a base keeps beside the text.
  std::string msgid, pid;
  std::string text;  // the lines, each ended by CR
  LocalTime written;
};

// Appends message to the JAM base at path (without extension), under the
// base's lock, waited for up to wait_seconds. The text and the header
// (marked deleted) go behind the last ones, then the index record, then the
// header loses its deleted bit and the base header counts it: a run killed
// on the way leaves bytes that nothing names, a deleted message, or the
// message with ActiveMsgs one too low, which the next scan that may write
// sets right. A write that fails leaves the message deleted, or no
// message at all. number receives the message's number. Reasons as
// MessageBase gives them.
BaseResult append_jam(Platform& platform, const std::string& path, const NewBaseMessage& message,
                      int wait_seconds, uint32_t& number, std::string& reason);

// The same for a Squish base: the frame is written at the end of the file,
// then its index record, then the chain's link to it and the base header.
// A write that fails puts back what was written before it; a run killed
// between the index record and the base header leaves the base for the
// tosser's fixer, as MSGAPI's own writer does.
BaseResult append_squish(Platform& platform, const std::string& path,
                         const NewBaseMessage& message, int wait_seconds, uint32_t& number,
                         std::string& reason);

// "Z:N/F", or "Z:N/F.P" for a point: JAM's address subfields.
std::string base_address_text(const FtnAddress& address);

// The header file that a base of that kind at path is named by in messages
// ("/var/spool/fido/netmail.jhr"), in the case its tosser wrote it.
std::string base_header_path(Platform& platform, const std::string& path, bool squish);
