// harvest.h: the one harvest loop over every message source, and the doers it hands each message to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decision.h"
#include "directory_source.h"
#include "kludges.h"
#include "message_source.h"
#include "source_kinds.h"
#include "message.h"
#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

// A list that the harvest put a reply into the journal of, as configured.
// Which robot wrote each reply travels in the journal, in the line in front
// of it.
struct HarvestedList {
  std::string path;
};

struct HarvestReport {
  std::vector<HarvestedList> lists;
  // One line per harvested message: its path and the list it went to (and
  // for TOSSER_AUTO, the robot recognised).
  std::vector<std::string> messages;
  // One line per reply left in its source without a message on standard
  // output: its name and why, for the log.
  std::vector<std::string> left;
  // The lists (as the configuration names them) that a reply could not be
  // appended to: their conversion waits for a run that can write them.
  std::vector<std::string> failed_lists;
  // Every message that stays in its source: its name and why, for -vv.
  std::vector<std::string> stays;
  // The journals whose lock another run kept for all of --wait: waited for
  // once in a run, and then only tried.
  std::vector<std::string> busy;
};

// The wait for a list's lock: none once this run found it kept.
int journal_wait(const HarvestReport& report, const char* journal, int lock_wait);

// What the loop does with each message: a run's doer puts the replies into
// their lists' journals and deletes them; a dry run's tells what it would
// do and keeps the texts for the conversion's comparison.
class HarvestDoer {
 public:
  virtual ~HarvestDoer() = default;
  // A message decided to be taken; true when it was (or would be).
  virtual bool take(MessageSource& source, const std::string& name,
                    const MessageDecision& decision) = 0;
  // A message that stays, and why.
  virtual void leave(const std::string& name, const MessageDecision& decision) = 0;
  // Lines for the log about a source as a whole.
  virtual void note(const std::string& line) = 0;
  // Finishes what take left waiting and tells what became of each message
  // that take said yes to since the last call, in their order; empty when
  // each is as take said.
  virtual std::vector<bool> settle() { return {}; }
};

// Reads one source and hands each of its messages to the doer, in the
// source's order. A footer-only part of a split reply goes with the parts
// before it that were taken.
void harvest_source(Platform& platform, const SourceKind& kind, const char* path,
                    const SourceRun& run, HarvestDoer& doer);
// Every source of the configuration in the file's order: the netmail
// directory first (when with_directory), then the jam= and squish= bases.
void harvest_sources(Platform& platform, const SourceRun& run, bool with_directory,
                     HarvestDoer& doer);

// list_paths, when given, holds each uplink's list path with links
// resolved, or an empty string for a list that cannot be reached.
// Harvests the netmail directory alone.
void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report,
                     const std::vector<std::string>* list_paths = nullptr, int lock_wait = 0);
// Harvests every source of the configuration.
// every_message: the report's stays name every message (for -vv).
void harvest_messages(Platform& platform, const Config& config, HarvestReport& report,
                      const std::vector<std::string>* list_paths, int lock_wait,
                      bool with_directory, bool every_message);
