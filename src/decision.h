// decision.h: whether a message in the netmail directory is taken, for the harvest and the dry run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "quorvex.h"

// What becomes of a message, in the order in which the tests decide it.
enum MessageVerdict : uint8_t {
  PASSED_OVER,          // no reply of an uplink's robot to the sysop, or unreadable so far
  READ_ONLY,            // such a reply, but its owner may not change it: it stays
  LIST_UNREACHABLE,     // its uplink's list cannot be reached (said once already): it stays
  STILL_BEING_WRITTEN,  // the tosser may still be writing it: it waits for the next run
  NOT_A_LIST,           // no list answer of the uplink's robot: it stays for the sysop
  UNREADABLE,           // reading the body failed: it stays, silently
  NO_AREAS,             // a list answer by its header whose text yields no line: it stays
  TAKE,                 // a list answer with areas: appended to its list and deleted
};

struct MessageDecision {
  MessageVerdict verdict = PASSED_OVER;
  int slot = -1;                      // the uplink, once the address tests found it
  const char* target = nullptr;       // its list, links resolved, once slot is set
  TosserKind kind = TOSSER_FASTECHO;  // the rules that read the reply (for auto: its robot)
  FileInfo identity;                  // the message as opened, for a candidate
};

// Reads the message at msg_fd (from its start; block as scratch space) and
// decides it. The header, the control lines, the file's type and mode and
// whether it is finished are read through msg_fd, whose position is then
// anywhere: a caller that copies the body seeks back behind the header.
// The body tests read through handles of their own, of the file that msg_fd
// holds. list_paths, when given, holds each uplink's list with links
// resolved, or an empty string for a list that cannot be reached.
MessageDecision decide_message(Platform& platform, int msg_fd, const std::string& msg_path,
                               const Config& config, const std::vector<std::string>* list_paths,
                               std::vector<char>& block);
