// netmail_out.h: where this node's own messages go, and the one writer that puts one there.
#pragma once

#include <string>

#include "platform.h"
#include "quorvex.h"
#include "request.h"

// The netmail that the node's tosser sends from and the sysop reads: the
// netmail= directory where there is one; else the first jam= or squish=
// base; else the current directory.
enum class NetmailKind : uint8_t { DIRECTORY, JAM, SQUISH };
struct NetmailTarget {
  NetmailKind kind = NetmailKind::DIRECTORY;
  std::string path;  // a directory ending in a separator ("" for the current one), or a base
};
NetmailTarget outgoing_netmail(const Config& config);

// Where the run's own files live (the lock, the MSGID serials): the netmail
// directory; on a node whose netmail is only in bases, the first base's
// directory, never the configuration's. Ends in a separator, or is empty
// for the current directory.
std::string run_directory(const Config& config);

// Writes message into the node's netmail, in its format: a new N.msg in
// the directory (see write_requests), or a message appended to the base
// under the base's lock, waited for up to wait_seconds. where receives the
// message's name for the report ("netmail/12.msg", "/fido/netmail.jhr#7").
// On failure, reason says why (for "Can't write ...: REASON"), and fatal
// tells that no other message can be written either (the directory cannot
// be read: reason is then the whole line).
bool write_netmail(Platform& platform, const Config& config, const RequestMessage& message,
                   int wait_seconds, std::string& where, std::string& reason, bool& fatal);
