// list_update.h: one list brought up to date with the replies that wait for it, by a run or, compared only, by a dry run.
#pragma once

#include <string>
#include <vector>

#include "convert.h"
#include "journal.h"
#include "list_merge.h"
#include "platform.h"
#include "quorvex.h"

// Merges the replies that wait in the list's journal (and, for a dry run,
// those its harvest would add) into uplink i's list, each area once: a run
// replaces the list under its lock and clears the journal once the new list
// is on the disk; a dry run (job.would) only compares. job names the list;
// returns convert_list's result; gone receives the gone areas.
int update_list(Platform& platform, const Config& config, uint32_t i,
                const std::vector<std::string>& list_paths, int lock_wait,
                const char* journal_path, const std::vector<JournalReply>* harvested,
                ListJob& job, ListOutcome& outcome, GoneAreas& gone);

// What the conversion's loop does with each list: a run's doer locks,
// replaces and keeps marks; a dry run's compares and tells.
class ListDoer {
 public:
  virtual ~ListDoer() = default;
  // Whether uplink i's list is left alone (a reply could not be put into
  // it: converting it would say so again, or call it converted).
  virtual bool passes_over(uint32_t i, const std::string& path) = 0;
  // The replies that a dry run's harvest would add to the list; null for a
  // run, whose harvest put them into the journal.
  virtual const std::vector<JournalReply>* harvested(const std::string&) { return nullptr; }
  // The wait for the list's lock.
  virtual int lock_wait(const char*) { return 0; }
  // A list that nothing touched since the last run: true, with outcome
  // filled from its mark, when it need not be read.
  virtual bool known(uint32_t, const FileInfo&, ListOutcome&) { return false; }
  // Sets the job's part that is the doer's (would, would_text, new_areas,
  // clean_version) for the list as it stands (info).
  virtual void prepare(uint32_t i, const FileInfo& info, ListJob& job, NewAreas& new_areas) = 0;
  // The list converted (compared, for a dry run); marked: known by its mark.
  virtual void converted(uint32_t i, const std::string& path, const ListOutcome& outcome,
                         const NewAreas& new_areas, const GoneAreas& gone, bool marked) = 0;
};

// Every uplink's list in the configuration's order, through doer.
void update_lists(Platform& platform, const Config& config,
                  const std::vector<std::string>& list_paths, ListDoer& doer);
