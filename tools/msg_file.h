// msg_file.h: building FTS-0001 stored messages from named fields.
#pragma once

#include <cstdint>
#include <string>

struct MsgFields {
  std::string from = "AreaFix";
  std::string to = "John Doe";
  std::string subject = "List of areas available ";
  std::string date_time = "22 Dec 26  14:00:00";
  uint16_t orig_net = 5020;
  uint16_t orig_node = 52;
  uint16_t dest_net = 5020;
  uint16_t dest_node = 1042;
  uint16_t attribute = 0x0001;  // Private
  std::string body;             // lines end with CR
  bool terminated = true;       // the zero byte that ends a finished message
};

// The 190-byte header and the body. Name fields longer than their width are
// cut to it, without a zero byte.
std::string build_msg(const MsgFields& fields);

// Reads a message description: header lines "Key: value" (From, To, Subject,
// Orig, Dest, Attr), an empty line, then the body, in which "^A" at the start
// of a line stands for the Ctrl-A of a control line. Body lines get a CR.
bool parse_msg_description(const std::string& text, MsgFields& fields, std::string& error);
