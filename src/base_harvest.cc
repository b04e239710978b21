// base_harvest.cc: harvesting the replies kept in JAM and Squish netmail bases.
#include "base_harvest.h"

#include <algorithm>

#include "journal.h"
#include "msgbase/jam.h"
#include "msgbase/squish.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"
#include "text_stream.h"

namespace {

void say(Platform& platform, const std::string& text) { platform.print(text + "\n"); }

// The message for good, as the journal records where a reply came from:
// the base's header file, the header's place and a hash of its bytes.
FileVersion base_message_version(const FileInfo& header_file, const BaseMessage& message) {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (char c : message.stored_header) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  FileVersion version;
  version.device = header_file.device;
  version.inode = header_file.inode;
  version.size = message.header_offset;
  version.mtime_ns = static_cast<int64_t>(hash >> 1);
  return version;
}

void note_harvested(HarvestReport& report, const BaseReply& reply, const UplinkEntry& uplink) {
  if (std::none_of(report.lists.begin(), report.lists.end(),
                   [&](const HarvestedList& l) { return l.path == uplink.path; }))
    report.lists.push_back({uplink.path});
  std::string line = reply.name + " from " + uplink.address_text + " -> " + uplink.path;
  if (uplink.kind == TOSSER_AUTO)
    line += std::string(" (") + robot_rules(reply.decision.kind).word + ")";
  report.messages.push_back(line);
}

}  // namespace

std::unique_ptr<MessageBase> make_message_base(Platform& platform, BaseKind kind) {
  if (kind == BASE_SQUISH) return std::make_unique<SquishBase>(platform);
  return std::make_unique<JamBase>(platform);
}

std::string base_message_name(const NetmailBase& base, const MessageBase& opened,
                              const BaseMessage& message) {
  std::string_view path(base.path);
  std::string_view name = file_name(path);
  return std::string(path.substr(0, path.size() - name.size())) + opened.message_name(message);
}

bool decide_base(Platform& platform, const Config& config, const NetmailBase& base,
                 MessageBase& opened, bool writable, int lock_wait,
                 const std::vector<std::string>* list_paths, std::vector<BaseReply>& replies,
                 HarvestReport* report, uint32_t* left) {
  std::string reason;
  if (!opened.open(base.path, writable, reason)) {
    say(platform, std::string("Can't read ") + base.path + ": " + reason);
    return false;
  }
  // A delete that a run left cut short may be finished where its reply is
  // known to wait in a list's journal.
  if (writable && list_paths) {
    opened.set_handed_over([&platform, &opened, list_paths](const BaseMessage& message) {
      const FileVersion version = base_message_version(opened.header_file(), message);
      for (const std::string& list : *list_paths) {
        char journal[JOURNAL_PATH_CAPACITY];
        if (list.empty() || !make_journal_path(list.c_str(), journal)) continue;
        int fd = platform.open_read(journal);
        if (fd < 0) continue;
        JournalContents contents;
        bool held = read_journal(platform, fd, FileInfo(), contents, JOURNAL_IDENTITIES) &&
                    journal_holds_message(contents, version);
        platform.close(fd);
        if (held) return true;
      }
      return false;
    });
  }
  opened.set_wanted([&config, list_paths](const BaseMessage& message) {
    return decide_base_header(message, config, list_paths).verdict == TAKE;
  });
  // The scan holds the base's lock: only the headers are read under it, the
  // texts of the few candidates after it.
  std::vector<BaseReply> candidates;
  BaseResult scanned = opened.scan(
      lock_wait,
      [&](const BaseMessage& message) {
        MessageDecision decision = decide_base_header(message, config, list_paths);
        if (decision.verdict == TAKE) candidates.push_back({"", message, "", decision});
      },
      reason);
  if (scanned == BaseResult::BUSY) {
    say(platform, std::string("Left ") + base.path + " for the next run: " + reason);
    return false;
  }
  if (scanned != BaseResult::OK) {
    say(platform, std::string("Can't read ") + base.path + ": " + reason);
    return false;
  }
  if (opened.repaired() && report)
    report->left.push_back(std::string(base.path) + ": put right what a delete cut short left");
  std::vector<char> block(STREAM_BLOCK);
  for (BaseReply& reply : candidates) {
    reply.name = base_message_name(base, opened, reply.message);
    if (!opened.read_body(reply.message, reply.text, reason)) {
      if (report) report->left.push_back(reply.name + ": " + reason);  // for the log
      continue;
    }
    reply.decision = decide_base_message(platform, reply.message, reply.text, config, list_paths,
                                         block);
    // A later part without areas may be the footer of a reply whose part
    // before it the caller takes: the caller decides it then.
    if (reply.decision.verdict == NO_AREAS && reply.decision.part != 0 &&
        reply.decision.part != 1) {
      replies.push_back(std::move(reply));
      continue;
    }
    if (reply.decision.verdict == NO_AREAS) {
      say(platform, "No areas in " + reply.name);
      if (left) ++*left;
    }
    if (reply.decision.verdict == TAKE) replies.push_back(std::move(reply));
  }
  return true;
}

bool continues_reply(Platform& platform, BaseReply& reply, const ReplyParts& parts,
                     uint32_t* left) {
  if (reply.decision.verdict != NO_AREAS) return true;
  if (parts.continues_taken(reply.decision)) {
    reply.decision.verdict = TAKE;
    return true;
  }
  say(platform, "No areas in " + reply.name);
  if (left) ++*left;
  return false;
}

void harvest_bases(Platform& platform, const Config& config, HarvestReport& report,
                   const std::vector<std::string>* list_paths, int lock_wait) {
  std::vector<char> block(STREAM_BLOCK);
  for (uint32_t b = 0; b < config.base_count; ++b) {
    const NetmailBase& base = config.bases[b];
    std::unique_ptr<MessageBase> opened = make_message_base(platform, base.kind);
    std::vector<BaseReply> replies;
    if (!decide_base(platform, config, base, *opened, true, lock_wait, list_paths, replies,
                     &report))
      continue;
    const FileInfo header_file = opened->header_file();
    ReplyParts parts(std::size(config.uplinks));
    for (BaseReply& reply : replies) {
      if (!continues_reply(platform, reply, parts, nullptr)) continue;
      const UplinkEntry& uplink = config.uplinks[reply.decision.slot];
      const char* target = reply.decision.target;
      // The reply waits in the list's journal, under the list's own lock,
      // until a conversion puts it into the list, which must be a file.
      FileInfo list_info = platform.stat(target);
      char journal[JOURNAL_PATH_CAPACITY];
      int journal_fd = -1;
      if (!list_info.exists || list_info.is_regular)
        journal_fd =
            make_journal_path(target, journal)
                ? lock_journal(platform, journal, journal_wait(report, journal, lock_wait))
                : -1;
      if (journal_fd == Platform::LOCK_BUSY && journal_wait(report, journal, lock_wait))
        report.busy.push_back(journal);
      if (journal_fd < 0) {
        std::string fault =
            list_info.exists && !list_info.is_regular
                ? shown_path(uplink.path) +
                      (list_info.is_dir ? ": a directory" : ": not a regular file")
                : journal_lock_failure(platform, uplink.path, journal_fd, journal);
        say(platform, journal_fd == Platform::LOCK_BUSY
                          ? "Another run holds " + shown_path(std::string(uplink.path) + JOURNAL_SUFFIX)
                          : "Can't open " + fault);
        if (journal_fd != Platform::LOCK_BUSY) report.failed_lists.push_back(uplink.path);
        continue;
      }
      // Taken only for a list that this run can read, and so convert.
      if (list_info.exists) {
        int list_fd = platform.open_read(target);
        if (list_fd < 0) {
          std::string reason = platform.error_reason();
          platform.close(journal_fd);
          say(platform, "Can't read " + shown_path(uplink.path) + ": " + reason);
          report.failed_lists.push_back(uplink.path);
          continue;
        }
        platform.close(list_fd);
      }
      FileVersion message = base_message_version(header_file, reply.message);
      JournalContents contents;
      // The texts are read only where a reply of that message is there.
      bool ok = read_journal(platform, journal_fd, FileInfo(), contents, JOURNAL_IDENTITIES);
      if (ok && journal_holds_message(contents, message))
        ok = read_journal(platform, journal_fd, FileInfo(), contents);
      const int64_t size_before = contents.size;
      // A run that ended between the journal's sync and the delete left the
      // reply there already: it is not taken twice.
      // Only with the very text: the same place in the base may hold another
      // message by now.
      bool held_already = false;
      if (ok) {
        ReplyTextSource held_text(platform, reply.text, block, false, nullptr);
        held_already = journal_holds_message(contents, message, held_text);
      }
      if (ok && !held_already) {
        ReplyTextSource text(platform, reply.text, block, false, nullptr);
        ok = append_journal_reply(platform, journal_fd, journal, uplink.kind, reply.decision.kind,
                                  message, reply.decision.written, text);
      }
      std::string reason = ok ? std::string() : platform.error_reason();
      // The journal's name must still lead to the file the reply went into.
      FileInfo held = platform.stat_handle(journal_fd);
      FileInfo named = platform.stat(journal);
      if (ok && !(held.exists && named.exists && held.device == named.device &&
                  held.inode == named.inode)) {
        if (!held_already && platform.truncate(journal_fd, size_before)) platform.sync(journal_fd);
        ok = false;
        reason = JOURNAL_LOST;
      }
      if (!ok) {
        platform.close(journal_fd);
        // The system's refusal is the journal's; a journal that changed
        // under the run is said of the list.
        say(platform, "Can't write " +
                          shown_path(reason == JOURNAL_LOST
                                         ? std::string(uplink.path)
                                         : std::string(uplink.path) + JOURNAL_SUFFIX) +
                          ": " + reason);
        report.failed_lists.push_back(uplink.path);
        continue;
      }
      // The reply is in the journal, durably, before the base loses it.
      reason.clear();
      BaseResult removed = opened->remove(reply.message, reply.text, lock_wait, reason);
      // Where the base may have been written, the reply stays in the
      // journal too: the journal knows it, so it is never counted twice.
      if (!held_already && (removed == BaseResult::BUSY || removed == BaseResult::CHANGED) &&
          platform.truncate(journal_fd, size_before))
        platform.sync(journal_fd);
      platform.close(journal_fd);
      if (removed == BaseResult::OK) {
        note_harvested(report, reply, uplink);
        parts.taken(reply.decision);
      }
      else if (removed == BaseResult::BUSY)
        say(platform, "Left " + reply.name + " for the next run: " + reason);
      else if (removed == BaseResult::CHANGED)
        report.left.push_back(reply.name + ": " + reason);  // for the log
      else
        say(platform, "Can't delete " + reply.name + ": " + reason);
    }
  }
}
