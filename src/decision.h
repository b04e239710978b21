// decision.h: whether a message in the netmail directory is taken, for the harvest and the dry run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "message.h"
#include "msgbase/message_base.h"
#include "platform.h"
#include "quorvex.h"

// What becomes of a message, in the order in which the tests decide it.
enum MessageVerdict : uint8_t {
  PASSED_OVER,          // no reply of an uplink's robot to the sysop, or unreadable so far
  READ_ONLY,            // such a reply, but its owner may not change it: it stays
  LIST_UNREACHABLE,     // its uplink's list cannot be reached (said once already): it stays
  ADDRESS_UNREADABLE,   // an INTL, FMPT or TOPT line cannot be read: where it goes is in doubt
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
  std::string why;                    // why it stays, in -vv's words (empty for TAKE)
  int part = 0;                       // which part of a split reply its subject names
  int64_t written = 0;                // its own date (message_date.h), 0 where unreadable
  // Without areas, it is its robot's whole answer on its own (or cannot be
  // told from one): no footer of a part before it.
  bool answer_of_its_own = false;
};

// The parts of split replies that a run takes, per uplink. The robot may
// cut a reply so that its last part holds only the footer (hpt's legend,
// counts and quoted request, CrashMail's and FMail's legends): such a part
// yields no area, but it is the rest of a reply whose other parts were
// taken, and it goes with them instead of staying for ever.
class ReplyParts {
 public:
  explicit ReplyParts(size_t uplinks) : last_(uplinks, 0), kind_(uplinks, TOSSER_AUTO) {}
  // Whether a message without areas is the next part of a reply of its
  // uplink's robot whose part before it was taken in this run.
  bool continues_taken(const MessageDecision& decision) const;
  // Records what a run took from the uplink.
  void taken(const MessageDecision& decision);

 private:
  std::vector<int> last_;  // the part taken last, 0 when the last one taken was none
  std::vector<TosserKind> kind_;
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

// The same tests for a message kept in a JAM or Squish base. The header's
// tests come first, on what the scan of the base gave: TAKE from
// decide_base_header only means that the text is worth reading.
// decide_base_message then decides with the text as the base stores it.
MsgHeader base_message_header(const BaseMessage& message);
MessageDecision decide_base_header(const BaseMessage& message, const Config& config,
                                   const std::vector<std::string>* list_paths);
MessageDecision decide_base_message(Platform& platform, const BaseMessage& message,
                                    const std::string& text, const Config& config,
                                    const std::vector<std::string>* list_paths,
                                    std::vector<char>& block);
