// harvest.h: gathering the robots' area-list replies from the netmail directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kludges.h"
#include "message.h"
#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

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

// Whether a directory entry is a stored message, and the order in which the
// messages are taken: by the number their names begin with, then by name.
bool is_message_name(const char* name);
bool message_name_less(const char* a, const char* b);

// The stored messages of a directory, in the order in which they are taken,
// their names end to end in one arena.
struct MessageList {
  std::string names;
  std::vector<uint32_t> offsets;
  size_t size() const { return offsets.size(); }
  const char* name(size_t i) const { return names.c_str() + offsets[i]; }
};
// False when the directory cannot be read.
bool list_messages(Platform& platform, const char* dir, MessageList& messages);

// A list file that the harvest appended to, as configured. Which robot
// wrote each reply travels in the list itself, in the line in front of it.
struct HarvestedList {
  std::string path;
};

struct HarvestReport {
  std::vector<HarvestedList> lists;
  // One line per harvested message: its path and the list it went to (and
  // for TOSSER_AUTO, the robot recognised).
  std::vector<std::string> messages;
  // One line per reply left in the netmail directory without a message on
  // standard output: its path and why.
  std::vector<std::string> left;
  // The lists (as the configuration names them) that a reply could not be
  // appended to: their conversion waits for a run that can write them.
  std::vector<std::string> failed_lists;
  // Every message that stays in the netmail directory: its path and why, for
  // -vv.
  std::vector<std::string> stays;
};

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

// list_paths, when given, holds each uplink's list path with links
// resolved, or an empty string for a list that cannot be reached.
// Each reply goes to its list's journal, under the list's lock, waiting up
// to lock_wait seconds for another run that holds it.
void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report,
                     const std::vector<std::string>* list_paths = nullptr, int lock_wait = 0);
