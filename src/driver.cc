// driver.cc: the program driver.
#include "driver.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "convert.h"
#include "digest.h"
#include "find.h"
#include "base_harvest.h"
#include "harvest.h"
#include "journal.h"
#include "list_merge.h"
#include "list_cache.h"
#include "netmail_out.h"
#include "new_areas.h"
#include "options.h"
#include "paths.h"
#include "preview.h"
#include "request.h"
#include "robots/robots.h"
#include "run_log.h"
#include "silent_uplinks.h"

namespace {

// Makes the directory part of path current; nothing happens when it has none
// or when the directory cannot be entered. True when it was entered.
bool enter_directory_of(Platform& platform, const char* path) {
  std::vector<char> dir(std::strlen(path) + 2);
  return directory_of(path, dir.data(), dir.size()) && platform.change_dir(dir.data());
}

// Each list is worked on where it really is: a list that is a link stays a
// link, and its target gets the new list. A link that leads nowhere, a FIFO
// or a device is never a list: said once, and neither harvested into nor
// opened.
std::vector<std::string> resolve_lists(Platform& platform, const Config& config) {
  std::vector<std::string> list_paths(config.uplink_count);
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const char* reason = "a link that leads nowhere";
    if (platform.real_path(config.uplinks[i].path, list_paths[i])) {
      FileInfo info = platform.stat(list_paths[i].c_str());
      if (!info.exists || info.is_regular || info.is_dir) continue;
      reason = info.is_fifo ? "a FIFO" : "a device";
    }
    list_paths[i].clear();
    platform.print("Can't open " + shown_path(config.uplinks[i].path) + ": " + reason + "\n");
  }
  return list_paths;
}

// The log's line for a converted list: its areas, and what this run added.
std::string converted_log_text(const char* name, const ListOutcome& outcome,
                               const NewAreas& areas) {
  std::string text = std::string("converted ") + name + ": " + std::to_string(outcome.areas) +
                     (outcome.areas == 1 ? " area" : " areas");
  if (outcome.unchanged) return text + ", unchanged";
  if (areas.count() == 0) return text + ", no new areas";
  text += ", " + std::to_string(areas.count()) + " new:";
  for (const std::string& tag : areas.shown) text += " " + tag;
  if (areas.count() > areas.shown.size())
    text += " and " + std::to_string(areas.count() - areas.shown.size()) + " more";
  return text;
}

// prune on an uplink whose robot never sends a reply known to be whole can
// never take an area out: said once for each address when the
// configuration is read, by -v and the dry run, and in the log. auto's
// replies may come from a robot that does.
void tell_idle_prune(Platform& platform, LoggingConsole& console, const Config& config,
                     bool on_console) {
  std::vector<std::string> told;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    const RobotRules& rules = robot_rules(uplink.kind);
    if (!uplink.prune || uplink.kind == TOSSER_AUTO || rules.whole) continue;
    if (std::find(told.begin(), told.end(), uplink.address_text) != told.end()) continue;
    told.emplace_back(uplink.address_text);
    std::string text = std::string("Pruning never acts for ") + uplink.address_text + " (" +
                       rules.word + "): its robot's replies are never known to be whole";
    if (on_console) platform.report(text + "\n");
    // A setting that does nothing is worth the sysop's eye in the log too,
    // though the run itself had no problem.
    console.log.write(LOG_PROBLEM, text);
  }
}

// Finds the configuration file and makes its directory current, where the
// relative paths in it are taken from. False when that cannot be done, and
// said.
// tried_name receives the path that is tried without -c, directory and
// all, for the message that says it cannot be opened.
bool enter_node_directory(Platform& platform, const Options& options, int argc, char** argv,
                          const char*& config_path, const char*& config_name,
                          std::string& tried_name) {
  config_path = CONFIG_FILE_NAME;
  config_name = CONFIG_FILE_NAME;
  if (options.config_path) {
    // The file is opened from its own directory; where that cannot be
    // entered, no other directory's file may stand in for it.
    config_name = options.config_path;
    // "D:\quorvex.cfg" is the file in D's root: "D:" alone would be drive
    // D's current directory, and another file of that name.
    size_t slash = last_separator(config_name);
    if (slash != std::string_view::npos &&
        !platform.change_dir(directory_part(config_name).c_str())) {
      platform.print(std::string("Can't open ") + config_name + "! " + platform.error_reason() +
                     "\n");
      return false;
    }
    config_path = slash == std::string_view::npos ? config_name : config_name + slash + 1;
  } else if (argc > 0 && argv[0]) {
    // The file tried is named with the program's directory, which the
    // program's name alone does not show.
    if (enter_directory_of(platform, argv[0])) {
      size_t slash = last_separator(argv[0]);
      tried_name = std::string(argv[0], slash + 1) + CONFIG_FILE_NAME;
    }
  }
  return true;
}

// The log's line for the areas that a whole reply no longer offers.
std::string gone_log_text(const char* name, const GoneAreas& gone) {
  std::string text = std::string("gone from ") + name + ": " + std::to_string(gone.count) +
                     (gone.count == 1 ? " area" : " areas") +
                     (gone.pruned ? ", pruned:" : ", kept:");
  for (const std::string& tag : gone.shown) text += " " + tag;
  if (gone.count > gone.shown.size())
    text += " and " + std::to_string(gone.count - gone.shown.size()) + " more";
  if (gone.kept_because) text += std::string(" (") + gone.kept_because + ")";
  return text;
}

// Merges the replies that wait in the list's journal into the list, under
// the list's lock, and clears the journal once the new list is on the disk.
// Returns convert_list's result; gone receives the gone areas.
int merge_into_list(Platform& platform, const Config& config, uint32_t i,
                    const std::vector<std::string>& list_paths, int lock_wait,
                    const char* journal_path, ListJob& job, ListOutcome& outcome,
                    GoneAreas& gone) {
  const UplinkEntry& uplink = config.uplinks[i];
  const std::string& path = list_paths[i];
  // The list's lock: no other run harvests into it or replaces it now.
  std::string journal_name = std::string(uplink.path) + JOURNAL_SUFFIX;
  int journal_fd = lock_journal(platform, journal_path, lock_wait);
  // Where no journal can be made (a read-only directory), no reply can wait
  // for the list and no other run can change it: the conversion only finds
  // out whether it would change anything.
  bool unlocked = journal_fd == -1 && !platform.stat(journal_path).exists;
  if (journal_fd < 0 && !unlocked) {
    platform.print(journal_fd == Platform::LOCK_BUSY
                       ? "Another run holds " + shown_path(journal_name) + "\n"
                       : "Can't open " +
                             journal_lock_failure(platform, uplink.path, journal_fd, journal_path) +
                             "\n");
    return 1;
  }
  // Gone areas are told only for a list of one uplink: on a shared one, one
  // uplink's whole list is not the other's.
  bool shared = false;
  for (uint32_t k = 0; k < config.uplink_count; ++k)
    shared = shared || (k != i && list_paths[k] == path);
  JournalContents contents;
  std::optional<ListMerge> merge;
  int result = LIST_REPLACED;
  // A list that someone replaces while it is converted is read again, a
  // few times, from its new file.
  for (int attempt = 0; attempt < 3 && result == LIST_REPLACED; ++attempt) {
    // Which replies the list holds already is told by the file that is
    // then read and replaced, through its own handle.
    int list_fd = platform.open_read(path.c_str());
    // A list that is there but cannot be read is never passed by in
    // silence: its replies wait in the journal until it can be.
    std::string reason = list_fd < 0 ? platform.error_reason() : std::string();
    if (list_fd < 0 && platform.stat(path.c_str()).exists) {
      if (!unlocked) platform.close(journal_fd);
      platform.print("Can't read " + shown_path(uplink.path) + ": " + reason + "\n");
      return 1;
    }
    FileInfo list_info = list_fd >= 0 ? platform.stat_handle(list_fd) : FileInfo();
    if (!unlocked && !read_journal(platform, journal_fd, list_info, contents)) {
      std::string reason = platform.error_reason();
      if (list_fd >= 0) platform.close(list_fd);
      platform.close(journal_fd);
      platform.print("Can't read " + shown_path(uplink.path) + ": " + reason + "\n");
      return 1;
    }
    // A list that another configuration converts by another word is read
    // by other rules there: converting it here would drop what they keep.
    std::string refusal = unlocked ? std::string() : journal_word_refusal(contents, uplink.kind);
    if (!refusal.empty()) {
      if (list_fd >= 0) platform.close(list_fd);
      platform.close(journal_fd);
      platform.print("Can't write " + shown_path(uplink.path) + ": " + refusal + "\n");
      return 1;
    }
    merge.emplace(contents.replies, uplink.prune, uplink.prune_over_half, !shared, uplink.kind);
    // The merge holds the replies' areas: their texts go before the list is read.
    contents.replies = {};
    job.merge = &*merge;
    job.opened = true;
    job.in_fd = list_fd;
    // Before the new list takes the old one's place, the journal says which
    // version holds its replies: a run that ends between the rename and the
    // clearing leaves them applied once.
    job.before_replace = [&](const FileInfo& staged) {
      return !contents.holds_more() ||
             journal_mark_applied(platform, journal_fd, version_of(staged));
    };
    outcome = ListOutcome();
    result = convert_list(platform, job, outcome);
    job.merge = nullptr;
    job.before_replace = nullptr;
    job.opened = false;
    job.in_fd = -1;
  }
  if (result == LIST_REPLACED) {
    platform.print("Can't read " + shown_path(uplink.path) +
                   ": it was replaced each time it was read\n");
    result = 1;
  }
  // The replies stay in the journal until the list that holds them is on
  // the disk.
  // A list that this run changed binds its journal to the word it was
  // converted by, also where no reply waited.
  if (result == 0 && outcome.durable && !unlocked &&
      (contents.holds_more() || (!outcome.unchanged && !contents.has_list_kind)))
    clear_journal(platform, journal_fd, contents, uplink.kind,
                  std::max(contents.newest_whole, merge->newest_whole()));
  if (!unlocked) platform.close(journal_fd);
  if (result == 0) gone = merge->gone();
  return result;
}

// Rewrites each uplink's list with the replies that wait for it, or takes
// the mark of one that nothing has touched since the last run; converted
// receives the report's lines.
// A list that a reply could not be put into this run (failed) is left alone:
// it was named with its reason, and converting it would say so again, or
// call it converted.
void convert_lists(Platform& platform, LoggingConsole& console, const Config& config,
                   bool verbose, int lock_wait, const std::vector<std::string>& list_paths,
                   const HarvestReport& harvest, ListCache& cache,
                   std::vector<std::string>& converted, std::vector<DigestSection>* digest) {
  // The tags that each conversion adds, for the report, the log and the
  // digest.
  NewAreas new_areas;
  bool want_new_areas = verbose || console.log.is_open() || digest;

  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    const std::string& path = list_paths[i];
    if (path.empty()) continue;
    if (std::find(harvest.failed_lists.begin(), harvest.failed_lists.end(), uplink.path) !=
        harvest.failed_lists.end())
      continue;
    char temp_path[TEMP_PATH_CAPACITY];
    char journal_path[JOURNAL_PATH_CAPACITY];
    if (!make_temp_path(path.c_str(), temp_path) ||
        !make_journal_path(path.c_str(), journal_path))
      continue;
    FileInfo info = platform.stat(path.c_str());
    FileInfo journal_info = platform.stat(journal_path);
    // Replies wait in the journal: harvested by this run, or left by a run
    // that ended early or by another configuration's run on the same list.
    bool waiting = journal_info.is_regular && journal_may_hold_replies(journal_info, uplink.kind);
    if (info.exists && !info.is_regular) {
      // A directory is no list: said on every run, as nothing is converted.
      platform.print("Can't open " + shown_path(uplink.path) + ": a directory\n");
      continue;
    }
    if (!waiting && !info.is_regular) continue;

    ListJob job;
    job.kind = uplink.kind;
    job.path = path.c_str();
    job.name = uplink.path;
    job.temp_path = temp_path;
    job.new_areas = want_new_areas ? &new_areas : nullptr;
    ListOutcome outcome;
    GoneAreas gone;
    // A list that a run left converted, and nobody changed since, holds each
    // area once.
    const ListMark* known = cache.find(info, uplink.kind);
    if (known) job.clean_version = marked_version(*known);
    const ListMark* mark = waiting ? nullptr : known;
    if (mark) {
      outcome.areas = mark->areas;
      outcome.unchanged = true;
      new_areas.clear();
      cache.remember(info, uplink.kind, mark->areas, mark->seen_ns);
    } else {
      // A list whose lock another run kept through the harvest's wait is
      // only tried.
      if (merge_into_list(platform, config, i, list_paths,
                          journal_wait(harvest, journal_path, lock_wait), journal_path, job, outcome,
                          gone) != 0)
        continue;
      // Looked at after the conversion: a change after this is a later one.
      // The mark is of the file that was read or written, as its handle
      // showed it, never of whatever the name leads to by now.
      int64_t seen_ns = platform.now_ns();
      if (outcome.file.is_regular) cache.remember(outcome.file, uplink.kind, outcome.areas, seen_ns);
      if (digest && (new_areas.count() || gone.count)) {
        DigestSection section;
        section.address = uplink.address_text;
        section.list = uplink.path;
        section.new_tags = new_areas.shown;
        section.new_count = new_areas.count();
        section.gone = gone;
        // The new list is on the disk: its descriptions are read from it.
        describe_areas(platform, path, section.new_tags, section.new_descriptions);
        digest->push_back(std::move(section));
      }
    }
    converted.push_back(std::string("Converted ") + shown_path(uplink.path) + " for " +
                        uplink.address_text + ": " +
                        std::to_string(outcome.areas) +
                        (outcome.areas == 1 ? " area" : " areas") +
                        (outcome.unchanged ? ", unchanged\n" : "\n") +
                        new_area_lines(new_areas) + gone_area_lines(gone));
    console.log.write(outcome.unchanged ? LOG_MINOR : LOG_DONE,
                      converted_log_text(shown_path(uplink.path).c_str(), outcome, new_areas));
    if (gone.count) console.log.write(LOG_DONE, gone_log_text(shown_path(uplink.path).c_str(), gone));
  }
}

// The run's lock, or -1 when another run kept it or it cannot be opened
// (said on standard output). The netmail directory is locked as well, in
// dir_fd (-1 where it cannot be): a run that finds the lock file gone
// (deleted for a stale one) and makes a new one still meets the run that
// holds the old one there.
int take_run_lock(Platform& platform, const Config& config, int wait_seconds, int& dir_fd) {
  std::string lock_path = lock_file_path(config);
  int lock_fd = platform.lock(lock_path.c_str(), wait_seconds);
  dir_fd = -1;
  if (lock_fd >= 0) {
    std::string dir = run_directory(config);
    dir_fd = platform.lock_directory(dir.empty() ? "./" : dir.c_str(), wait_seconds);
    if (dir_fd == Platform::LOCK_BUSY) {
      platform.close(lock_fd);
      lock_fd = Platform::LOCK_BUSY;
      dir_fd = -1;
    }
  }
  if (lock_fd == Platform::LOCK_BUSY)
    platform.print("Another run holds " + shown_path(lock_path) + "\n");
  else if (lock_fd < 0)
    platform.print("Can't open " + shown_path(lock_path) + ": " + platform.error_reason() + "\n");
  return lock_fd < 0 ? -1 : lock_fd;
}

// Lets go of the run's lock and of the directory's.
void release_run_lock(Platform& platform, int lock_fd, int dir_fd) {
  platform.close(lock_fd);
  if (dir_fd >= 0) platform.close(dir_fd);
}

// One run under the run lock: the harvest, then every list's conversion.
int run_locked(Platform& platform, LoggingConsole& console, const Config& config,
               const Options& options) {
  // Without its netmail directory (a fresh node, a mount not yet mounted, a
  // directory the tosser makes anew) a run has no lock to meet the other
  // runs at: it harvests nothing and takes no lock anywhere else; the lists
  // are converted under their own locks only, and no marks are kept, as
  // they live in the run's lock file. Said on every run.
  // A node whose netmail is only in bases has no directory of *.msg to
  // harvest: its run lock lives beside the first base, and a missing base
  // is said by the base's harvest.
  const bool bases_only = !*config.netmail_dir && config.base_count > 0;
  const char* netmail_name = *config.netmail_dir ? config.netmail_dir : "./";
  bool has_netmail = false, lockable = false;
  if (bases_only) {
    std::string home = run_directory(config);
    lockable = platform.stat(home.c_str()).is_dir;
  } else {
    FileInfo netmail_info = platform.stat(netmail_name);
    has_netmail = lockable = netmail_info.is_dir;
    if (!has_netmail) {
      std::string reason = netmail_info.exists ? "not a directory" : platform.error_reason();
      platform.print("Can't read " + shown_path(netmail_name) + ": " + reason + "\n");
    }
  }

  // One run at a time: two runs that read and replace one list would lose
  // what the other appended.
  int dir_fd = -1;
  int lock_fd = lockable ? take_run_lock(platform, config, options.lock_wait, dir_fd) : -1;
  if (lockable && lock_fd < 0) return 1;

  std::vector<std::string> list_paths = resolve_lists(platform, config);
  // What the last run left converted: such a list, untouched since, is not
  // read again.
  ListCache cache;
  if (lockable) cache.read(platform, lock_fd, VERSION_NAME);

  HarvestReport harvest;
  if (has_netmail) harvest_netmail(platform, config, harvest, &list_paths, options.lock_wait);
  harvest_bases(platform, config, harvest, &list_paths, options.lock_wait);
  for (const std::string& line : harvest.messages) console.log.write(LOG_DONE, "harvested " + line);
  for (const std::string& line : harvest.left) console.log.write(LOG_MINOR, "left " + line);

  std::vector<std::string> converted;
  std::vector<DigestSection> digest;
  bool digest_wanted = config.report_netmail && lockable;
  convert_lists(platform, console, config, options.verbosity > 0, options.lock_wait, list_paths,
                harvest, cache, converted, digest_wanted ? &digest : nullptr);
  // A hub that stopped answering, told after the harvest: a list it sent
  // now counts. In the log at every level, as it asks for the sysop.
  std::vector<std::string> silent;
  for (const SilentUplink& uplink : silent_uplinks(platform, config, list_paths))
    silent.push_back(silent_uplink_text(platform, config, uplink));
  for (const std::string& line : silent) console.log.write(LOG_PROBLEM, line);

  // The report is no problem: it goes to standard output only.
  if (options.verbosity > 0) {
    for (const std::string& line : harvest.messages) console.base.report("Harvested " + line + "\n");
    if (options.verbosity > 1)
      for (const std::string& line : harvest.stays) console.base.report("Left " + line + "\n");
    for (const std::string& line : converted) console.base.report(line);
    for (const std::string& line : silent) console.base.report(line + "\n");
  }
  // The lists that the digest tells of are on the disk: a run that dies
  // from here on reports their change once or not at all.
  if (digest_wanted)
    write_digest(platform, config, digest, VERSION_NAME, options.lock_wait,
                 options.verbosity > 0 ? &console.base : nullptr,
                 console.log.is_open() ? &console.log : nullptr);
  if (lockable) {
    cache.write(platform, lock_fd, VERSION_NAME);
    release_run_lock(platform, lock_fd, dir_fd);
  }
  return 0;
}

// --request: the %LIST requests, and nothing else. They are written under
// the run's lock, as the serial file and the message numbers are shared.
// Every line that says why an uplink gets none is a problem, also in a dry
// run; the requests written and those a dry run would write are none.
int request_run(Platform& platform, LoggingConsole& console, const Config& config,
                const Options& options) {
  RequestPlan plan = plan_requests(config, VERSION_NAME);
  // The lists as named: their files are only asked when they last changed.
  std::vector<std::string> lists;
  for (uint32_t i = 0; i < config.uplink_count; ++i) lists.emplace_back(config.uplinks[i].path);
  std::vector<SilentUplink> silent = silent_uplinks(platform, config, lists);
  if (options.request_silent) {
    // Only the silent uplinks are asked, earlier than the others: the
    // weekly timer asks every one.
    std::erase_if(plan.requests, [&](const PlannedRequest& request) {
      return std::none_of(silent.begin(), silent.end(), [&](const SilentUplink& uplink) {
        return same_uplink(config.uplinks[uplink.uplink], config.uplinks[request.uplink]);
      });
    });
  }
  for (const SilentUplink& uplink : silent) {
    std::string line = silent_uplink_text(platform, config, uplink);
    if (options.dry_run || options.verbosity > 0) console.base.report(line + "\n");
    if (!options.dry_run) console.log.write(LOG_PROBLEM, line);
  }
  for (const std::string& line : plan.problems) platform.print(line + "\n");
  if (!holds_passwords(config)) platform.print("No uplink has a password: no request written\n");
  // A request that an earlier run wrote and the tosser has not sent yet is
  // not written again: the robot would answer twice.
  std::vector<std::string> waiting;
  auto tell_waiting = [&] {
    for (const std::string& line : waiting) {
      if (options.verbosity > 0 || options.dry_run) console.base.report(line + "\n");
      // What the request run did for that uplink: logged as its requests are.
      console.log.write(LOG_DONE, line);
    }
  };
  if (options.dry_run) {
    leave_waiting_requests(platform, config, plan, waiting);
    tell_waiting();
    for (const PlannedRequest& request : plan.requests)
      console.base.report(std::string("Would request the list from ") +
                         config.uplinks[request.uplink].address_text + "\n");
    return 0;
  }
  if (plan.requests.empty()) return 0;
  int dir_fd = -1;
  int lock_fd = take_run_lock(platform, config, options.lock_wait, dir_fd);
  if (lock_fd < 0) return 1;
  leave_waiting_requests(platform, config, plan, waiting);
  tell_waiting();
  int status = write_requests(platform, config, plan, options.lock_wait,
                              options.verbosity > 0 ? &console.base : nullptr,
                              console.log.is_open() ? &console.log : nullptr);
  release_run_lock(platform, lock_fd, dir_fd);
  return status;
}

}  // namespace

int quorvex_main(int argc, char** argv, Platform& platform, const char* default_config) {
  Options options;
  options.default_config = default_config;
  int status = parse_arguments(argc, argv, platform, options);
  if (status >= 0) return status;
  if (!options.config_path && default_config && *default_config)
    options.config_path = default_config;
  // Every message printed from here on goes into the log as well, once the
  // configuration has named it. A dry run writes no log.
  LoggingConsole console(platform);
  ConsoleInPlace logging(platform.console, console);

  const char* config_path = nullptr;
  const char* config_name = nullptr;
  std::string tried_name;
  if (!enter_node_directory(platform, options, argc, argv, config_path, config_name, tried_name))
    return options.find ? FIND_ERROR_STATUS : 1;

  Config config;
  int config_status = read_config(platform, config_path, config_name, config,
                                  tried_name.empty() ? nullptr : tried_name.c_str());
  // What the configuration's lines cost is counted for --strict by the
  // lines it ignored (config.lines_ignored), not by what it printed: a
  // configuration that cannot be used ends the run with 1.
  size_t problems_before = console.problems;
  // A search changes nothing, the log included, and takes no lock: it
  // reads the lists as they are, which change only by rename.
  if (options.find) {
    if (config_status != 0) return FIND_ERROR_STATUS;
    return find_areas(platform, config, resolve_lists(platform, config),
                      options.find_text ? FindField::DESCRIPTION : FindField::TAG, options.words);
  }
  console.open_log(options.dry_run ? "" : config.log_path, config.log_level);
  if (config_status != 0) return 1;
  tell_idle_prune(platform, console, config, options.verbosity > 0 || options.dry_run);
  // Without a netmail= line and a base, the netmail is the configuration's
  // directory, the current one now: a report says which, as a forgotten or
  // mistyped line would otherwise go unseen.
  if (!*config.netmail_dir && config.base_count == 0 &&
      (options.verbosity > 0 || options.dry_run)) {
    const std::string& named = tried_name.empty() ? std::string(config_name) : tried_name;
    platform.report("No netmail= line: the netmail directory is " +
                    shown_path(directory_part(named)) + "\n");
  }

  if (options.request) {
    status = request_run(platform, console, config, options);
  } else if (options.dry_run) {
    // A dry run changes nothing, not even the lock file: it takes no lock.
    status = preview_forecast(platform, config);
    if (status < 0)
      status = preview_run(platform, config, resolve_lists(platform, config), options.verbosity);
  } else {
    status = run_locked(platform, console, config, options);
  }
  // --strict: a run that went through but had a problem with a message, a
  // list or the log says so in its status, for a supervisor to see.
  bool problems = console.problems > problems_before || console.log.failures() > 0 ||
                  config.lines_ignored > 0;
  if (options.strict && status == 0 && problems) status = 2;
  return status;
}
