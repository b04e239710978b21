// preview.cc: the dry run: the harvest's and the conversion's loops with doers that only tell.
#include "preview.h"

#include <map>
#include <memory>
#include <set>

#include "config.h"
#include "digest.h"
#include "harvest.h"
#include "journal.h"
#include "list_update.h"
#include "netmail_out.h"
#include "new_areas.h"
#include "paths.h"
#include "silent_uplinks.h"

namespace {

// The line of the harvest that could not put a reply into the list's
// journal, naming the file at fault ("Can't open LIST.jnl: Permission
// denied"), empty when it could: the journal must be writable, or, when it
// does not exist yet, the list's directory; a list that exists must be a
// file that the run can read. name is the list as the configuration names it.
std::string append_refusal(Platform& platform, const std::string& list, const char* name) {
  FileInfo info = platform.stat(list.c_str());
  std::string cant_open = "Can't open " + shown_path(name);
  if (info.exists && info.is_dir) return cant_open + ": a directory";
  if (info.exists && !info.is_regular)
    return cant_open + (info.is_fifo ? ": a FIFO" : ": a device");
  std::string journal = list + JOURNAL_SUFFIX;
  FileInfo journal_info = platform.stat(journal.c_str());
  if (journal_info.exists && !journal_info.is_regular)
    return cant_open + ": its journal is not a file";
  bool writable = journal_info.exists ? platform.can_write(journal.c_str())
                                      : platform.can_write(directory_part(list).c_str());
  if (!writable)
    return "Can't open " + shown_path(std::string(name) + JOURNAL_SUFFIX) + ": " +
           platform.error_reason();
  if (info.exists) {
    int fd = platform.open_read(list.c_str());
    if (fd < 0) return "Can't read " + shown_path(name) + ": " + platform.error_reason();
    platform.close(fd);
  }
  return std::string();
}

struct Counts {
  uint32_t harvested = 0;
  uint32_t left = 0;
  size_t new_areas = 0;
  size_t gone_areas = 0;
};

// A problem that a run would have, or would leave for the sysop.
void say(Platform& platform, const std::string& text) { platform.print(text + "\n"); }
// What a run would do: the report the sysop asked for.
void tell(Platform& platform, const std::string& text) { platform.report(text + "\n"); }

// The harvest's doer of a dry run: it says what a run would take and
// leave, and keeps the texts it would take for the lists' comparison, by
// each list's resolved path.
class WouldHarvest : public HarvestDoer {
 public:
  WouldHarvest(Platform& platform, const Config& config, Counts& counts, int verbosity)
      : platform_(platform), config_(config), counts_(counts), verbosity_(verbosity) {}

  bool take(MessageSource& source, const std::string& name,
            const MessageDecision& decision) override {
    const UplinkEntry& uplink = config_.uplinks[decision.slot];
    if (std::string refusal = append_refusal(platform_, decision.target, uplink.path);
        !refusal.empty()) {
      say(platform_, refusal);
      // As in a run, the list is not converted after that.
      unwritable.insert(decision.target);
      counts_.left++;
      return false;
    }
    tell(platform_, "Would harvest " + name + " -> " + shown_path(uplink.path));
    counts_.harvested++;
    if (std::unique_ptr<ByteSource> text = source.text()) {
      JournalReply reply;
      reply.kind = decision.kind;
      reply.message = source.version();
      reply.written = decision.written;
      char buf[4096];
      while (int64_t n = text->read(buf, sizeof buf)) {
        if (n < 0) break;
        reply.text.append(buf, static_cast<size_t>(n));
      }
      replies[decision.target].push_back(std::move(reply));
    }
    return true;
  }

  void leave(const std::string& name, const MessageDecision& decision) override {
    if (decision.verdict == READ_ONLY || decision.verdict == STILL_BEING_WRITTEN) {
      // A run leaves it, and logs so.
      tell(platform_, "Would leave " + name + ": " + decision.why);
      counts_.left++;
    } else if (decision.verdict == NO_AREAS) {
      say(platform_, "No areas in " + name);
      counts_.left++;
    } else if (verbosity_ > 1) {
      // -vv: why each of the other messages stays, as a run's -vv says; the
      // closing count is of the messages that the lines name as left.
      tell(platform_, "Would leave " + name + ": " + decision.why);
      counts_.left++;
    }
  }

  void note(const std::string&) override {}  // a dry run writes no log

  std::map<std::string, std::vector<JournalReply>> replies;
  std::set<std::string> unwritable;

 private:
  Platform& platform_;
  const Config& config_;
  Counts& counts_;
  int verbosity_;
};

// The conversion's doer of a dry run: each list is only compared with
// what a run would make of it, and what a run would do is told.
class WouldLists : public ListDoer {
 public:
  WouldLists(Platform& platform, const Config& config, const WouldHarvest& harvest,
             Counts& counts, std::vector<std::string>* would_lists)
      : platform_(platform), config_(config), harvest_(harvest), counts_(counts),
        would_lists_(would_lists) {}

  // As in a run, a list that a reply could not be put into is not
  // converted.
  bool passes_over(uint32_t, const std::string& path) override {
    return harvest_.unwritable.count(path) > 0;
  }
  const std::vector<JournalReply>* harvested(const std::string& path) override {
    auto found = harvest_.replies.find(path);
    return found == harvest_.replies.end() ? &none_ : &found->second;
  }
  void prepare(uint32_t i, const FileInfo&, ListJob& job, NewAreas& new_areas) override {
    job.would = true;
    job.would_text = would_lists_ ? &(*would_lists_)[i] : nullptr;
    job.new_areas = &new_areas;
  }
  void converted(uint32_t i, const std::string& path, const ListOutcome& outcome,
                 const NewAreas& new_areas, const GoneAreas& gone, bool) override {
    const UplinkEntry& uplink = config_.uplinks[i];
    // The new list is made beside the old one and renamed over it.
    if (!outcome.unchanged && !platform_.can_write(directory_part(path).c_str())) {
      say(platform_, "Can't open " + shown_path(uplink.path) + ": " + platform_.error_reason());
      return;
    }
    tell(platform_, std::string("Would convert ") + shown_path(uplink.path) + ": " +
                        std::to_string(outcome.areas) + (outcome.areas == 1 ? " area" : " areas") +
                        (outcome.unchanged ? ", unchanged" : ""));
    platform_.report(new_area_lines(new_areas));
    platform_.report(gone_area_lines(gone));
    counts_.new_areas += new_areas.count();
    counts_.gone_areas += gone.count;
  }

 private:
  Platform& platform_;
  const Config& config_;
  const WouldHarvest& harvest_;
  Counts& counts_;
  std::vector<std::string>* would_lists_;
  const std::vector<JournalReply> none_;
};

}  // namespace

int preview_forecast(Platform& platform, const Config& config) {
  // The run's lock: without it the run stops at once. A run without its
  // netmail directory takes none, and the preview says why it harvests
  // nothing.
  std::string home = run_directory(config);
  const char* netmail = home.empty() ? "./" : home.c_str();
  if (!platform.stat(netmail).is_dir) return -1;
  // The lock file is opened for writing, or created in the directory.
  std::string lock = lock_file_path(config);
  FileInfo lock_info = platform.stat(lock.c_str());
  std::string refusal;
  if (lock_info.exists && lock_info.is_dir)
    refusal = "a directory";
  else if (lock_info.exists ? !platform.can_write(lock.c_str()) : !platform.can_write(netmail))
    refusal = platform.error_reason();
  if (!refusal.empty()) {
    say(platform, "Can't open " + shown_path(lock) + ": " + refusal);
    return 1;
  }
  return -1;
}

int preview_run(Platform& platform, const Config& config,
                const std::vector<std::string>& list_paths, int verbosity,
                std::vector<std::string>* would_lists) {
  Counts counts;
  // The bases are read without their locks: a dry run writes nothing.
  SourceRun run{&config, &list_paths, 0, false, verbosity > 1};
  WouldHarvest harvest(platform, config, counts, verbosity);
  // A node whose netmail is only in bases has no directory to harvest.
  const bool bases_only = !*config.netmail_dir && config.base_count > 0;
  harvest_sources(platform, run,
                  !bases_only && netmail_directory_present(platform, config.netmail_dir), harvest);
  if (would_lists) would_lists->assign(config.uplink_count, std::string());
  WouldLists lists(platform, config, harvest, counts, would_lists);
  update_lists(platform, config, list_paths, lists);
  // A hub that stopped answering, unless a reply of it waits now.
  for (const SilentUplink& silent : silent_uplinks(platform, config, list_paths)) {
    bool answered = false;
    for (uint32_t k = 0; k < config.uplink_count; ++k)
      answered = answered || (same_uplink(config.uplinks[k], config.uplinks[silent.uplink]) &&
                              harvest.replies.count(list_paths[k]));
    if (!answered) tell(platform, silent_uplink_text(platform, config, silent));
  }
  if (config.report_netmail && (counts.new_areas || counts.gone_areas))
    tell(platform, digest_forecast(config, counts.new_areas, counts.gone_areas));
  tell(platform, "Nothing was changed: " + std::to_string(counts.harvested) +
                    (counts.harvested == 1 ? " message" : " messages") + " to harvest, " +
                    std::to_string(counts.left) + " to leave, " +
                    std::to_string(counts.new_areas) +
                    (counts.new_areas == 1 ? " new area" : " new areas"));
  return 0;
}
