// harvest.cc: the one harvest loop over every message source, and a run's doer.
#include "harvest.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "journal.h"
#include "paths.h"
#include "robots/robots.h"

int journal_wait(const HarvestReport& report, const char* journal, int lock_wait) {
  return journal_wait(report.busy, journal, lock_wait);
}

namespace {

// A batch of replies ends at this many messages or bytes: the handles of
// its messages stay open and a failed delete moves its journal's later
// replies through memory.
constexpr size_t BATCH_MESSAGES = 64;
constexpr int64_t BATCH_BYTES = 4 << 20;

// The doer of a run; each reply goes to its list's journal, under the list's
// lock, waiting up to lock_wait seconds for another run that holds it. The
// replies of a run of messages are made durable together, one sync per
// journal, before any of their messages is deleted; every line is said in
// the messages' order.
class RunHarvest : public HarvestDoer {
 public:
  RunHarvest(Platform& platform, const Config& config, HarvestReport& report, int lock_wait)
      : platform_(platform), config_(config), report_(report),
        batch_(platform, lock_wait, report.busy) {}
  ~RunHarvest() override { finish(); }
  bool take(MessageSource& source, const std::string& name,
            const MessageDecision& decision) override;
  void leave(const std::string& name, const MessageDecision& decision) override;
  void note(const std::string& line) override {
    finish();
    report_.left.push_back(line);
  }
  std::vector<bool> settle() override {
    finish();
    return std::exchange(outcomes_, {});
  }

 private:
  // A message whose reply waits in the batch.
  struct Waiting {
    std::string shown;
    int slot = 0;
    TosserKind kind = TOSSER_AUTO;
    MessageSource::Deleter remove;
    Removal removal = Removal::DONE;
    std::string reason;
  };
  void finish();
  bool outcome(const std::string& shown, int slot, TosserKind kind, Delivery delivery,
               const std::string& fault, Removal removal, const std::string& reason);
  void harvested(const std::string& name, const UplinkEntry& uplink, TosserKind kind);
  void stays(const std::string& line, bool logged);

  Platform& platform_;
  const Config& config_;
  HarvestReport& report_;
  ReplyBatch batch_;
  std::vector<std::shared_ptr<Waiting>> waiting_;
  std::vector<bool> outcomes_;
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
  finish();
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

void RunHarvest::finish() {
  if (waiting_.empty()) return;
  size_t at = 0;
  batch_.finish([&](Delivery delivery, const std::string& fault) {
    const Waiting& w = *waiting_[at++];
    outcomes_.push_back(
        outcome(w.shown, w.slot, w.kind, delivery, fault, w.removal, w.reason));
  });
  waiting_.clear();
}

bool RunHarvest::take(MessageSource& source, const std::string& shown,
                      const MessageDecision& decision) {
  if (batch_.size() >= BATCH_MESSAGES || batch_.bytes() >= BATCH_BYTES) finish();
  const UplinkEntry& uplink = config_.uplinks[decision.slot];
  HandedReply reply;
  reply.target = decision.target;
  reply.name = uplink.path;
  reply.list_kind = uplink.kind;
  reply.kind = decision.kind;
  reply.message = source.version();
  reply.written = decision.written;
  reply.text = [&source] { return source.text(); };
  // The message is deleted by the batch's finish, long after the source
  // moved on: it is kept, and what its delete did and why is kept with it.
  auto w = std::make_shared<Waiting>();
  reply.remove = [w] { return w->removal = w->remove(w->reason); };
  // The file at fault and why, "LIST.jnl: Permission denied".
  std::string fault;
  Delivery delivery = batch_.add(reply, fault);
  if (delivery == Delivery::FINISH_FIRST) {
    finish();
    delivery = batch_.add(reply, fault);
  }
  if (delivery == Delivery::DONE) {
    w->shown = shown;
    w->slot = decision.slot;
    w->kind = decision.kind;
    w->remove = source.keep();
    waiting_.push_back(std::move(w));
    return true;
  }
  // What the messages before it came to is said first.
  finish();
  return outcome(shown, decision.slot, decision.kind, delivery, fault, Removal::DONE, "");
}

bool RunHarvest::outcome(const std::string& shown, int slot, TosserKind kind,
                         Delivery delivery, const std::string& fault, Removal removal,
                         const std::string& reason) {
  const UplinkEntry& uplink = config_.uplinks[slot];
  // The message stays because of its list; one that failed (not one that
  // another run holds) is not converted this run either.
  auto list_failed = [&](const char* said, const char* why) {
    platform_.print(said + fault + "\n");
    report_.failed_lists.push_back(uplink.path);
    stays(shown + ": its list " + shown_path(uplink.path) + why, true);
  };
  switch (delivery) {
    case Delivery::DONE:
      harvested(shown, uplink, kind);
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
    case Delivery::FINISH_FIRST:  // not after a finish
      list_failed("Can't write ", " cannot be written");
      return false;
    case Delivery::TEXT_FAILED:
      stays(shown + ": its text cannot be read", false);
      return false;
    case Delivery::NOT_DELETED:
      break;
  }
  switch (removal) {
    case Removal::BUSY:
      platform_.print("Left " + shown + " for the next run: " + reason + "\n");
      stays(shown + ": left for the next run (" + reason + ")", false);
      break;
    case Removal::CHANGED:
      stays(shown + ": " + reason, true);
      break;
    default:
      platform_.print("Can't delete " + shown + ": " + reason + "\n");
      stays(shown + ": cannot be deleted (" + reason + ")", false);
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

// Taken messages whose outcome the loop waits for at most.
constexpr size_t HANDED_AT_MOST = 64;

void harvest_source(Platform& platform, const SourceKind& kind, const char* path,
                    const SourceRun& run, HarvestDoer& doer, ReplyParts& parts) {
  std::unique_ptr<MessageSource> source = kind.make(platform);
  std::vector<std::string> notes;
  bool opened = source->open(path, run, notes);
  for (const std::string& line : notes) doer.note(line);
  if (!opened) return;
  // The messages that the doer said yes to and may still keep: what the
  // parts record of them, and whether a part after them goes with them,
  // waits for what became of them.
  std::vector<MessageDecision> handed;
  auto settle = [&] {
    if (handed.empty()) return;
    std::vector<bool> outcomes = doer.settle();
    for (size_t i = 0; i < handed.size(); ++i) {
      bool taken = outcomes.empty() || (i < outcomes.size() && outcomes[i]);
      if (taken) parts.taken(handed[i]);
      parts.decided(handed[i], taken);
    }
    handed.clear();
  };
  std::string name;
  MessageDecision decision;
  while (source->next(name, decision)) {
    if (decision.verdict == NO_AREAS || decision.later_part_only ||
        handed.size() >= HANDED_AT_MOST)
      settle();
    settle_later_part(platform, parts, decision);
    if (parts.continues_taken(decision)) decision.verdict = TAKE;
    if (decision.verdict != TAKE) {
      settle();
      doer.leave(name, decision);
      parts.decided(decision, false);
    } else if (doer.take(*source, name, decision)) {
      handed.push_back(decision);
    } else {
      settle();
      parts.decided(decision, false);
    }
  }
  // Every message is dealt with while its source is open.
  settle();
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
