// list_update.cc: one list brought up to date with the replies that wait for it.
#include "list_update.h"

#include <optional>

#include "paths.h"

int update_list(Platform& platform, const Config& config, uint32_t i,
                const std::vector<std::string>& list_paths, int lock_wait,
                const char* journal_path, const std::vector<JournalReply>* harvested,
                ListJob& job, ListOutcome& outcome, GoneAreas& gone) {
  const UplinkEntry& uplink = config.uplinks[i];
  const std::string& path = list_paths[i];
  // Gone areas are told only for a list of one uplink: on a shared one, one
  // uplink's whole list is not the other's.
  bool shared = false;
  for (uint32_t k = 0; k < config.uplink_count; ++k)
    shared = shared || (k != i && list_paths[k] == path);
  JournalMerge merge;
  merge.list_path = path.c_str();
  merge.journal_path = journal_path;
  merge.name = uplink.path;
  merge.list_kind = uplink.kind;
  merge.lock_wait = lock_wait;
  merge.would = job.would;
  merge.harvested = harvested;
  std::optional<ListMerge> merged;
  int result = merge_journal(
      platform, merge,
      [&](std::vector<JournalReply>& replies, int list_fd,
          const std::function<bool(const FileInfo&)>& before_replace, JournalApplied& applied) {
        merged.emplace(replies, uplink.prune, uplink.prune_over_half, !shared, uplink.kind);
        // The merge holds the replies' areas: their texts go before the list is read.
        replies = {};
        job.merge = &*merged;
        job.opened = true;
        job.in_fd = list_fd;
        job.before_replace = before_replace;
        outcome = ListOutcome();
        int converted = convert_list(platform, job, outcome);
        job.merge = nullptr;
        job.before_replace = nullptr;
        job.opened = false;
        job.in_fd = -1;
        applied.durable = outcome.durable;
        applied.unchanged = outcome.unchanged;
        applied.newest_whole = merged->newest_whole();
        return converted;
      });
  if (result == 0) gone = merged->gone();
  return result;
}

void update_lists(Platform& platform, const Config& config,
                  const std::vector<std::string>& list_paths, ListDoer& doer) {
  // The tags that each conversion adds, for the report and the log.
  NewAreas new_areas;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    const std::string& path = list_paths[i];
    if (path.empty() || doer.passes_over(i, path)) continue;
    char temp_path[TEMP_PATH_CAPACITY];
    char journal_path[JOURNAL_PATH_CAPACITY];
    if (!make_temp_path(path.c_str(), temp_path) ||
        !make_journal_path(path.c_str(), journal_path))
      continue;
    FileInfo info = platform.stat(path.c_str());
    FileInfo journal_info = platform.stat(journal_path);
    // Replies wait in the journal: harvested by this run, or left by a run
    // that ended early or by another configuration's run on the same list;
    // or a dry run's harvest would add them.
    const std::vector<JournalReply>* harvested = doer.harvested(path);
    bool waiting = (journal_info.is_regular &&
                    journal_may_hold_replies(journal_info, uplink.kind)) ||
                   (harvested && !harvested->empty());
    if (info.exists && !info.is_regular) {
      // A directory is no list: said on every run, as nothing is converted.
      platform.print("Can't open " + shown_path(uplink.path) + ": " +
                     (info.is_dir ? "a directory" : info.is_fifo ? "a FIFO" : "a device") + "\n");
      continue;
    }
    if (!waiting && !info.is_regular) continue;

    ListJob job;
    job.kind = uplink.kind;
    job.path = path.c_str();
    job.name = uplink.path;
    job.temp_path = temp_path;
    doer.prepare(i, info, job, new_areas);
    ListOutcome outcome;
    GoneAreas gone;
    bool marked = !waiting && doer.known(i, info, outcome);
    if (marked)
      new_areas.clear();
    else if (update_list(platform, config, i, list_paths, doer.lock_wait(journal_path),
                         journal_path, harvested, job, outcome, gone) != 0)
      continue;
    doer.converted(i, path, outcome, new_areas, gone, marked);
  }
}
