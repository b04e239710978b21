// base_harvest.cc: harvesting the replies kept in JAM and Squish netmail bases.
#include "base_harvest.h"

#include <algorithm>

#include "msgbase/jam.h"
#include "msgbase/squish.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"
#include "text_stream.h"

namespace {

void say(Platform& platform, const std::string& text) { platform.print(text + "\n"); }

// Takes an append back: the list is cut to its old size, or removed when this
// reply created it.
void undo_append(Platform& platform, const char* list, bool existed, int64_t size_before) {
  if (!existed) {
    platform.remove(list);
    return;
  }
  int fd = platform.open_append(list);
  if (fd < 0) return;
  if (platform.truncate(fd, size_before)) platform.sync(fd);
  platform.close(fd);
}

// Appends the reply's text to its list, on a fresh line and behind the
// line that names its robot; true when all of it is in the list and on the
// disk. existed and size_before tell undo_append what to go back to.
bool append_reply(Platform& platform, const BaseReply& reply, std::vector<char>& block,
                  bool& existed, int64_t& size_before) {
  const char* target = reply.decision.target;
  existed = platform.stat(target).exists;
  int fd = platform.open_append(target);
  if (fd < 0) return false;
  size_before = existed ? platform.stat_handle(fd).size : 0;
  bool fresh_line = false;
  bool ok = true;
  if (size_before > 0) {
    char last = 0;
    ok = platform.seek(fd, size_before - 1) && platform.read(fd, &last, 1) == 1;
    fresh_line = last != '\n';
  }
  if (ok) {
    FileSink sink(platform, fd);
    sink.position = size_before;
    ReplyTextSource text(platform, reply.text, block, fresh_line,
                         robot_rules(reply.decision.kind).word);
    ok = text.copy_to(sink) && platform.sync(fd);
  }
  ok = platform.close(fd) && ok;
  if (ok && !existed) ok = platform.sync_dir(target);
  if (!ok) undo_append(platform, target, existed, size_before);
  return ok;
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
                 HarvestReport* report) {
  std::string reason;
  if (!opened.open(base.path, writable, reason)) {
    say(platform, std::string("Can't read ") + base.path + ": " + reason);
    return false;
  }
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
  std::vector<char> block(STREAM_BLOCK);
  for (BaseReply& reply : candidates) {
    reply.name = base_message_name(base, opened, reply.message);
    if (!opened.read_body(reply.message, reply.text, reason)) {
      if (report) report->left.push_back(reply.name + ": " + reason);  // for the log
      continue;
    }
    reply.decision = decide_base_message(platform, reply.message, reply.text, config, list_paths,
                                         block);
    if (reply.decision.verdict == NO_AREAS) say(platform, "No areas in " + reply.name);
    if (reply.decision.verdict == TAKE) replies.push_back(std::move(reply));
  }
  return true;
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
    for (const BaseReply& reply : replies) {
      const UplinkEntry& uplink = config.uplinks[reply.decision.slot];
      bool existed = false;
      int64_t size_before = 0;
      // The reply is in its list, durably, before the base loses it.
      if (!append_reply(platform, reply, block, existed, size_before)) {
        say(platform, std::string("Can't write ") + uplink.path);
        continue;
      }
      std::string reason;
      BaseResult removed = opened->remove(reply.message, reply.text, lock_wait, reason);
      if (removed == BaseResult::OK) {
        note_harvested(report, reply, uplink);
        continue;
      }
      // Nothing of the base was written: the reply stays there alone.
      if (removed == BaseResult::BUSY || removed == BaseResult::CHANGED)
        undo_append(platform, reply.decision.target, existed, size_before);
      if (removed == BaseResult::BUSY)
        say(platform, "Left " + reply.name + " for the next run: " + reason);
      else if (removed == BaseResult::CHANGED)
        report.left.push_back(reply.name + ": " + reason);  // for the log
      else
        say(platform, "Can't delete " + reply.name + ": " + reason);
    }
  }
}
