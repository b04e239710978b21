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
