// decision.h: whether a message is taken, one decision for every source, for the harvest and the dry run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kludges.h"
#include "message.h"
#include "msgbase/message_base.h"
#include "platform.h"
#include "quorvex.h"

// Whether the header alone leaves the message a possible list reply: its
// attributes, names and subject, the net/node of an own address (with that
// address's sysop as the addressee) and of an uplink. Zones and points are in
// the body's control lines; match_uplink decides with them.
bool is_reply_candidate(const MsgHeader& header, const Config& config);

// The slot of the uplink whose robot sent this reply to the sysop at one of
// the node's own addresses, or -1 when the message is not such a reply. The
// header gives net and node, the kludges zones and points: a message without
// INTL matches in any zone, one without FMPT or TOPT comes from or goes to
// point 0. Of uplinks that match alike, the first one in the file counts.
int match_uplink(const MsgHeader& header, const MsgKludges& kludges, const Config& config);

// Why a message is no candidate (is_reply_candidate false), or why
// match_uplink found no uplink for it, in the words that -vv shows.
std::string why_no_candidate(const MsgHeader& header, const Config& config);
std::string why_no_uplink(const MsgHeader& header, const MsgKludges& kludges,
                          const Config& config);

// Reads up to size bytes; fewer only at the end of the file or on an error.
int64_t read_fully(Platform& platform, int fd, char* buf, size_t size);
// Reads the body from the message's position to its end for its control
// lines (block as scratch space); terminated tells whether it ended with its
// zero byte, as a message the tosser has finished writing does. False when
// the message cannot be read.
bool scan_kludges(Platform& platform, int msg_fd, std::vector<char>& block, MsgKludges& kludges,
                  bool& terminated);

// A message younger than this that does not end with its zero byte may still
// be being written by the tosser: it is left for the next run.
constexpr int64_t SETTLE_SECONDS = 10;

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
  // Only a later part's note tells it for a list answer: it is one only
  // behind a part before it of one (ReplyParts, journal_holds_part_before).
  bool later_part_only = false;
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
  // Records every message of an uplink that the run decided, and whether
  // it was taken.
  void decided(const MessageDecision& decision, bool was_taken);
  // Whether the message of its uplink decided right before it is the part
  // before it of its robot's answer, and was taken.
  bool follows_taken(const MessageDecision& decision) const;
  // Whether the run decided a message for its list before it: the list's
  // journal then no longer holds only what earlier runs left.
  bool list_seen(const MessageDecision& decision) const;

 private:
  std::vector<int> last_;  // the part taken last, 0 when the last one taken was none
  std::vector<TosserKind> kind_;
  struct Seen {
    bool any = false;
    bool taken = false;
    int part = 0;
    TosserKind kind = TOSSER_AUTO;
  };
  std::vector<Seen> seen_ = std::vector<Seen>(last_.size());
  std::set<std::string> seen_lists_;
};

// Whether the replies waiting in the decision's list's journal, left by an
// earlier run, end with the part before it of a list answer of its robot,
// left open: counted back to that answer's first part, in the order in
// which the conversion reads them. Read without the list's lock: a reply
// being written has no end yet and counts as none.
bool journal_holds_part_before(Platform& platform, const MessageDecision& decision);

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
// Without with_why, a message that the header's tests pass over gets no
// words for -vv, which a base of many messages need not build.
MsgHeader base_message_header(const BaseMessage& message);
MessageDecision decide_base_header(const BaseMessage& message, const Config& config,
                                   const std::vector<std::string>* list_paths,
                                   bool with_why = true);
MessageDecision decide_base_message(Platform& platform, const BaseMessage& message,
                                    const std::string& text, const Config& config,
                                    const std::vector<std::string>* list_paths,
                                    std::vector<char>& block);
