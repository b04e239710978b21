// decision.h: whether a message that passed the address tests is a robot's list answer.
#pragma once

#include <cstdint>
#include <vector>

#include "message.h"
#include "platform.h"
#include "quorvex.h"

// What the harvest does with a message that passed the address tests.
enum ReplyVerdict : uint8_t {
  NOT_A_LIST,    // no list answer: it stays for the sysop
  LIST_REPLY,    // appended and deleted
  NO_AREAS,      // a list answer by its header, but its text yields no line: it stays
  UNREADABLE,    // reading the body failed: it stays, silently
};

struct ReplyCheck {
  ReplyVerdict verdict = NOT_A_LIST;
  TosserKind kind = TOSSER_FASTECHO;  // the robot recognised, for TOSSER_AUTO
};

// Reads the message's body (block as scratch space) once per test that the
// verdict needs, each time through a handle of its own, so that the harvest's
// handle stays where the body begins; identity is the message as the harvest
// opened it.
ReplyCheck check_reply(Platform& platform, const char* msg_path, const FileInfo& identity,
                       const MsgHeader& header, const UplinkEntry& uplink,
                       std::vector<char>& block);
