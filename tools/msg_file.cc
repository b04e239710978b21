// msg_file.cc: building FTS-0001 stored messages.
#include "msg_file.h"

#include <cstdlib>
#include <sstream>

namespace {

// Converts between a readable description, named fields and the bytes of a stored message. Parsing
// fills the fields from header lines and body; building lays them out at fixed offsets in a zeroed
// header and appends the body. The two meet only in MsgFields, so fields can also be set directly.
void put_text(std::string& msg, size_t offset, size_t width, const std::string& text) {
  // As many bytes are replaced as are put in, so the header keeps its length and later offsets
  // stay valid.
  msg.replace(offset, std::min(width, text.size()), text.substr(0, width));
}

// Low byte first: 5020 is 0x139C and is stored as 9C 13.
void put_u16(std::string& msg, size_t offset, uint16_t value) {
  msg[offset] = static_cast<char>(value & 0xFF);
  msg[offset + 1] = static_cast<char>(value >> 8);
}

bool parse_address(const std::string& text, uint16_t& net, uint16_t& node) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  net = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 10));
  node = static_cast<uint16_t>(std::strtoul(text.c_str() + slash + 1, nullptr, 10));
  return true;
}

}  // namespace

std::string build_msg(const MsgFields& f) {
  // Bytes that no field covers stay zero, and so does the rest of a field whose text is shorter
  // than its width.
  std::string msg(190, '\0');
  put_text(msg, 0, 36, f.from);
  put_text(msg, 36, 36, f.to);
  put_text(msg, 72, 72, f.subject);
  put_text(msg, 144, 20, f.date_time);
  put_u16(msg, 166, f.dest_node);
  put_u16(msg, 168, f.orig_node);
  put_u16(msg, 172, f.orig_net);
  put_u16(msg, 174, f.dest_net);
  put_u16(msg, 186, f.attribute);
  msg += f.body;
  if (f.terminated) msg.push_back('\0');
  return msg;
}

// Headers that are absent leave the caller's values in f; on failure, those already parsed remain
// set.
bool parse_msg_description(const std::string& text, MsgFields& f, std::string& error) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      error = "header line without \": \": " + line;
      return false;
    }
    std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    if (key == "From") {
      f.from = value;
    } else if (key == "To") {
      f.to = value;
    } else if (key == "Subject") {
      f.subject = value;
    } else if (key == "Orig" || key == "Dest") {
      bool ok = key == "Orig" ? parse_address(value, f.orig_net, f.orig_node)
                              : parse_address(value, f.dest_net, f.dest_node);
      if (!ok) {
        error = "bad address: " + line;
        return false;
      }
    } else if (key == "Attr") {
      // Base 0 takes the notation from the prefix: "0x11" and "17" both give 17.
      f.attribute = static_cast<uint16_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else {
      error = "unknown header key: " + key;
      return false;
    }
  }
  f.body.clear();
  while (std::getline(in, line)) {
    if (line.compare(0, 2, "^A") == 0) line.replace(0, 2, 1, '\x01');
    // getline has removed the LF, so each body line ends in a CR, also a last one without a
    // newline.
    f.body += line + "\r";
  }
  // Subjects end with the blank that the robots put there; keep it visible.
  if (f.subject.size() >= 2 && f.subject.compare(f.subject.size() - 2, 2, "\\s") == 0)
    f.subject.replace(f.subject.size() - 2, 2, " ");
  return true;
}
