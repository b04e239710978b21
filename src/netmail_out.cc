// netmail_out.cc: this node's own messages into its netmail directory or base.
#include "netmail_out.h"

#include <cstdio>

#include "msgbase/base_writer.h"
#include "paths.h"

namespace {

// A base stores the address with its zone and point, no domain.
FtnAddress base_address(const FtnAddress& a) {
  // Works on a copy, so the request keeps its full address.
  FtnAddress b = a;
  b.domain[0] = '\0';
  b.any_zone = false;
  return b;
}

}  // namespace

NetmailTarget outgoing_netmail(const Config& config) {
  NetmailTarget target;
  // Only the first base is looked at, and any kind but BASE_JAM is taken as Squish. With neither a
  // directory nor a base, the default kind DIRECTORY and an empty path remain.
  if (!*config.netmail_dir && config.base_count > 0) {
    target.kind = config.bases[0].kind == BASE_JAM ? NetmailKind::JAM : NetmailKind::SQUISH;
    target.path = config.bases[0].path;
  } else {
    target.path = config.netmail_dir;
  }
  return target;
}

std::string run_directory(const Config& config) {
  NetmailTarget target = outgoing_netmail(config);
  if (target.kind == NetmailKind::DIRECTORY) return target.path;
  // The base's own name is cut off: "/fido/netmail" gives "/fido/", and a bare "netmail" gives
  // "./".
  return as_directory(directory_part(target.path));
}

bool write_netmail(Platform& platform, const Config& config, const RequestMessage& m,
                   int wait_seconds, std::string& where, std::string& reason, bool& fatal) {
  // Only the directory branch hands fatal on, so a failed append to a base leaves it false.
  fatal = false;
  NetmailTarget target = outgoing_netmail(config);
  if (target.kind == NetmailKind::DIRECTORY)
    return place_message_file(platform, target.path, build_request(m), where, reason, fatal);
  NewBaseMessage message;
  message.from = m.from_name;
  message.to = m.to_name;
  message.subject = m.password;
  message.orig = base_address(m.orig);
  message.dest = base_address(m.dest);
  message.attributes = m.attributes;
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(m.serial));
  // Built from the reduced address set above, so the domain is absent here too; a serial of 0x1a2b
  // ends it as "00001a2b".
  message.msgid = base_address_text(message.orig) + " " + serial;
  message.pid = m.program;
  // Nothing is put between the two, so command must end its own last line for the "---" to start a
  // new one.
  message.text = m.command + "--- " + m.program + "\r";
  message.written = m.time;
  bool squish = target.kind == NetmailKind::SQUISH;
  uint32_t number = 0;
  BaseResult got = squish ? append_squish(platform, target.path, message, wait_seconds, number, reason)
                          : append_jam(platform, target.path, message, wait_seconds, number, reason);
  if (got != BaseResult::OK) {
    reason = shown_path(target.path) + ": " + reason;
    return false;
  }
  where = shown_path(base_header_path(platform, target.path, squish)) + "#" + std::to_string(number);
  return true;
}
