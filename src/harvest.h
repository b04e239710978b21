// harvest.h: gathering the robots' area-list replies from the netmail directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decision.h"
#include "kludges.h"
#include "message.h"
#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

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
  // The journals whose lock another run kept for all of --wait: waited for
  // once in a run, and then only tried.
  std::vector<std::string> busy;
};

// The wait for a list's lock: none once this run found it kept.
int journal_wait(const HarvestReport& report, const char* journal, int lock_wait);

// list_paths, when given, holds each uplink's list path with links
// resolved, or an empty string for a list that cannot be reached.
// Each reply goes to its list's journal, under the list's lock, waiting up
// to lock_wait seconds for another run that holds it.
void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report,
                     const std::vector<std::string>* list_paths = nullptr, int lock_wait = 0);
