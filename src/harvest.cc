// harvest.cc: the one harvest loop over every message source, and a run's doer.
#include "harvest.h"

#include <algorithm>

#include "journal.h"
#include "paths.h"
#include "robots/robots.h"

int journal_wait(const HarvestReport& report, const char* journal, int lock_wait) {
  return journal_wait(report.busy, journal, lock_wait);
}

namespace {

// The doer of a run; each reply goes to its list's journal, under the list's
// lock, waiting up to lock_wait seconds for another run that holds it.
class RunHarvest : public HarvestDoer {
 public:
  RunHarvest(Platform& platform, const Config& config, HarvestReport& report, int lock_wait)
      : platform_(platform), config_(config), report_(report), lock_wait_(lock_wait) {}
  bool take(MessageSource& source, const std::string& name,
            const MessageDecision& decision) override;
  void leave(const std::string& name, const MessageDecision& decision) override;
  void note(const std::string& line) override { report_.left.push_back(line); }

 private:
  void harvested(const std::string& name, const UplinkEntry& uplink, TosserKind kind);
  void stays(const std::string& line, bool logged);

  Platform& platform_;
  const Config& config_;
  HarvestReport& report_;
  int lock_wait_;
};

void RunHarvest::harvested(const std::string& name, const UplinkEntry& uplink, TosserKind kind) {
  if (std::none_of(report_.lists.begin(), report_.lists.end(),
                   [&](const HarvestedList& l) { return l.path == uplink.path; }))
    report_.lists.push_back({uplink.path});
  std::string line =
      name + " from " + uplink.address_text + " -> " + shown_path(uplink.path);
  if (uplink.kind == TOSSER_AUTO) line += std::string(" (") + robot_rules(kind).word + ")";
  report_.messages.push_back(line);
}

// A message that stays: for -vv, and, when logged, for the log.
void RunHarvest::stays(const std::string& line, bool logged) {
  if (logged) report_.left.push_back(line);
  report_.stays.push_back(line);
}

void RunHarvest::leave(const std::string& shown, const MessageDecision& decision) {
  switch (decision.verdict) {
    case READ_ONLY:
      report_.left.push_back(shown + ": read-only");  // for the log
      break;
    case ADDRESS_UNREADABLE:
      report_.left.push_back(shown + ": unreadable address line");  // for the log
      break;
    case STILL_BEING_WRITTEN:
      report_.left.push_back(shown + ": still being written");  // for the log
      break;
    case NO_AREAS:
      platform_.print("No areas in " + shown + "\n");
      break;
    default:
      break;
  }
  report_.stays.push_back(shown + ": " + decision.why);
}

bool RunHarvest::take(MessageSource& source, const std::string& shown,
                      const MessageDecision& decision) {
  const UplinkEntry& uplink = config_.uplinks[decision.slot];
  // What the source's delete did and why, filled by the hand-over.
  struct Deleted {
    Removal removal = Removal::DONE;
    std::string reason;
  } deleted;
  HandedReply reply;
  reply.target = decision.target;
  reply.name = uplink.path;
  reply.list_kind = uplink.kind;
  reply.kind = decision.kind;
  reply.message = source.version();
  reply.written = decision.written;
  reply.text = [&source] { return source.text(); };
  reply.remove = [&source, &deleted] { return deleted.removal = source.remove(deleted.reason); };
  // The file at fault and why, "LIST.jnl: Permission denied".
  std::string fault;
  // The message stays because of its list; one that failed (not one that
  // another run holds) is not converted this run either.
  auto list_failed = [&](const char* said, const char* why) {
    platform_.print(said + fault + "\n");
    report_.failed_lists.push_back(uplink.path);
    stays(shown + ": its list " + shown_path(uplink.path) + why, true);
  };
  switch (deliver_reply(platform_, reply, lock_wait_, report_.busy, fault)) {
    case Delivery::DONE:
      harvested(shown, uplink, decision.kind);
      return true;
    case Delivery::LIST_BUSY:
      platform_.print("Another run holds " + shown_path(std::string(uplink.path) + JOURNAL_SUFFIX) +
                      "\n");
      stays(shown + ": its list " + shown_path(uplink.path) + " cannot be opened", true);
      return false;
    case Delivery::CANT_OPEN:
      list_failed("Can't open ", " cannot be opened");
      return false;
    case Delivery::CANT_READ_LIST:
      list_failed("Can't read ", " cannot be read");
      return false;
    case Delivery::CANT_WRITE:
      list_failed("Can't write ", " cannot be written");
      return false;
    case Delivery::TEXT_FAILED:
      stays(shown + ": its text cannot be read", false);
      return false;
    case Delivery::NOT_DELETED:
      break;
  }
  switch (deleted.removal) {
    case Removal::BUSY:
      platform_.print("Left " + shown + " for the next run: " + deleted.reason + "\n");
      stays(shown + ": left for the next run (" + deleted.reason + ")", false);
      break;
    case Removal::CHANGED:
      stays(shown + ": " + deleted.reason, true);
      break;
    default:
      platform_.print("Can't delete " + shown + ": " + deleted.reason + "\n");
      stays(shown + ": cannot be deleted (" + deleted.reason + ")", false);
      break;
  }
  return false;
}

}  // namespace

namespace {

// A later part that only its note marks as a list answer's is one behind the
// part before it, taken in this run right before it or left waiting in the
// list's journal by an earlier one; anything else that robot writes under
// that note (another report's rest) stays.
void settle_later_part(Platform& platform, const ReplyParts& parts, MessageDecision& decision) {
  if (!decision.later_part_only || (decision.verdict != TAKE && decision.verdict != NO_AREAS))
    return;
  if (parts.follows_taken(decision) ||
      (!parts.list_seen(decision) && journal_holds_part_before(platform, decision))) {
    // A part with the footer alone goes with the parts before it.
    decision.verdict = TAKE;
    return;
  }
  decision.verdict = NOT_A_LIST;
  decision.why = "a later part of an answer whose part before it was not taken as a list";
}

void harvest_source(Platform& platform, const SourceKind& kind, const char* path,
                    const SourceRun& run, HarvestDoer& doer, ReplyParts& parts) {
  std::unique_ptr<MessageSource> source = kind.make(platform);
  std::vector<std::string> notes;
  bool opened = source->open(path, run, notes);
  for (const std::string& line : notes) doer.note(line);
  if (!opened) return;
  std::string name;
  MessageDecision decision;
  while (source->next(name, decision)) {
    settle_later_part(platform, parts, decision);
    if (parts.continues_taken(decision)) decision.verdict = TAKE;
    bool taken = false;
    if (decision.verdict != TAKE)
      doer.leave(name, decision);
    else if ((taken = doer.take(*source, name, decision)))
      parts.taken(decision);
    parts.decided(decision, taken);
  }
}

}  // namespace

void harvest_source(Platform& platform, const SourceKind& kind, const char* path,
                    const SourceRun& run, HarvestDoer& doer) {
  ReplyParts parts(std::size(run.config->uplinks));
  harvest_source(platform, kind, path, run, doer, parts);
}

void harvest_sources(Platform& platform, const SourceRun& run, bool with_directory,
                     HarvestDoer& doer) {
  const Config& config = *run.config;
  // The parts of one answer may lie in two sources.
  ReplyParts parts(std::size(config.uplinks));
  if (with_directory)
    harvest_source(platform, *find_source_kind("msg"), config.netmail_dir, run, doer, parts);
  for (uint32_t b = 0; b < config.base_count; ++b)
    harvest_source(platform, base_source_kind(config.bases[b].kind), config.bases[b].path, run,
                   doer, parts);
}

void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report,
                     const std::vector<std::string>* list_paths, int lock_wait) {
  SourceRun run{&config, list_paths, lock_wait, true};
  RunHarvest doer(platform, config, report, lock_wait);
  harvest_source(platform, *find_source_kind("msg"), config.netmail_dir, run, doer);
}

void harvest_messages(Platform& platform, const Config& config, HarvestReport& report,
                      const std::vector<std::string>* list_paths, int lock_wait,
                      bool with_directory, bool every_message) {
  SourceRun run{&config, list_paths, lock_wait, true, every_message};
  RunHarvest doer(platform, config, report, lock_wait);
  harvest_sources(platform, run, with_directory, doer);
}
