// preview.cc: the dry run.
#include "preview.h"

#include "digest.h"
#include "netmail_out.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "base_harvest.h"
#include "config.h"
#include "convert.h"
#include "decision.h"
#include "harvest.h"
#include "journal.h"
#include "list_merge.h"
#include "new_areas.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"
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

// A reply that a run would harvest, and the robot it would be read by.
struct PreviewReply {
  std::string path;
  TosserKind kind;
  int64_t written = 0;  // the message's own date
  // A base message's text, which the base gave already.
  std::shared_ptr<const std::string> text = nullptr;
};

// Compares the converted list with the text it was made from, as the
// conversion does, without writing anything.
struct CompareSink : ByteSink {
  explicit CompareSink(const TextReader& input) : input(input) {}
  bool write(const char* data, size_t size) override {
    same = same && input.holds_same(static_cast<uint64_t>(position), data, size);
    position += static_cast<int64_t>(size);
    extent = std::max(extent, position);
    return true;
  }
  bool seek(int64_t offset) override {
    position = offset;
    return true;
  }
  const TextReader& input;
  int64_t position = 0;
  int64_t extent = 0;
  bool same = true;
};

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

// Decides every message as the harvest would and gathers the replies of
// each list, by its resolved path.
void preview_harvest(Platform& platform, const Config& config,
                     const std::vector<std::string>& list_paths,
                     std::map<std::string, std::vector<PreviewReply>>& replies, Counts& counts,
                     std::set<std::string>& unwritable, int verbosity) {
  // A node whose netmail is only in bases has no directory to harvest.
  if (!*config.netmail_dir && config.base_count > 0) return;
  MessageList messages;
  if (!list_messages(platform, config.netmail_dir, messages)) {
    const char* netmail = *config.netmail_dir ? config.netmail_dir : "./";
    FileInfo dir = platform.stat(netmail);
    std::string reason = dir.exists && !dir.is_dir ? "not a directory" : platform.error_reason();
    say(platform, "Can't read " + shown_path(netmail) + ": " + reason);
    return;
  }
  std::vector<char> block(STREAM_BLOCK);
  ReplyParts parts(std::size(config.uplinks));
  for (size_t i = 0; i < messages.size(); ++i) {
    std::string msg_path = config.netmail_dir + std::string(messages.name(i));
    int fd = platform.open_message(msg_path.c_str());
    // The closing count is of the messages that the lines name as left.
    if (fd < 0) {
      if (verbosity > 1) {
        tell(platform, "Would leave " + shown_path(msg_path) + ": cannot be opened (" +
                           platform.error_reason() + ")");
        counts.left++;
      }
      continue;
    }
    MessageDecision decision = decide_message(platform, fd, msg_path, config, &list_paths, block);
    platform.close(fd);
    if (parts.continues_taken(decision)) decision.verdict = TAKE;
    std::string verdict;
    if (decision.verdict == READ_ONLY) {
      // A run leaves it, and logs so.
      verdict = "Would leave " + shown_path(msg_path) + ": read-only";
    } else if (decision.verdict == STILL_BEING_WRITTEN) {
      verdict = "Would leave " + shown_path(msg_path) + ": still being written";
    } else if (decision.verdict == NO_AREAS) {
      verdict = "No areas in " + shown_path(msg_path);
    } else if (decision.verdict == TAKE) {
      const UplinkEntry& uplink = config.uplinks[decision.slot];
      if (std::string refusal = append_refusal(platform, decision.target, uplink.path);
          !refusal.empty()) {
        verdict = refusal;
        // As in a run, the list is not converted after that.
        unwritable.insert(decision.target);
      } else {
        tell(platform, "Would harvest " + shown_path(msg_path) + " -> " + shown_path(uplink.path));
        replies[decision.target].push_back({msg_path, decision.kind, decision.written});
        counts.harvested++;
        parts.taken(decision);
      }
    }
    if (!verdict.empty()) {
      if (verdict.rfind("Would ", 0) == 0)
        tell(platform, verdict);
      else
        say(platform, verdict);
      counts.left++;
    } else if (decision.verdict != TAKE && verbosity > 1) {
      // -vv: why each of the other messages stays, as a run's -vv says.
      tell(platform, "Would leave " + shown_path(msg_path) + ": " + decision.why);
      counts.left++;
    }
  }
}

// The replies of the message bases, in the configuration's order after the
// directory's. The bases are read without their locks: a dry run writes
// nothing.
void preview_bases(Platform& platform, const Config& config,
                   const std::vector<std::string>& list_paths,
                   std::map<std::string, std::vector<PreviewReply>>& replies, Counts& counts) {
  for (uint32_t b = 0; b < config.base_count; ++b) {
    std::unique_ptr<MessageBase> opened = make_message_base(platform, config.bases[b].kind);
    std::vector<BaseReply> taken;
    decide_base(platform, config, config.bases[b], *opened, false, 0, &list_paths, taken, nullptr,
                &counts.left);
    ReplyParts parts(std::size(config.uplinks));
    for (BaseReply& reply : taken) {
      if (!continues_reply(platform, reply, parts, &counts.left)) continue;
      const UplinkEntry& uplink = config.uplinks[reply.decision.slot];
      if (std::string refusal = append_refusal(platform, reply.decision.target, uplink.path);
          !refusal.empty()) {
        say(platform, refusal);
        counts.left++;
        continue;
      }
      tell(platform, "Would harvest " + reply.name + " -> " + shown_path(uplink.path));
      parts.taken(reply.decision);
      replies[reply.decision.target].push_back(
          {reply.name, reply.decision.kind, reply.decision.written,
           std::make_shared<const std::string>(std::move(reply.text))});
      counts.harvested++;
    }
  }
}

// The replies that a run would merge into the list: those that wait in its
// journal, then those it would harvest, each read as the harvest writes it.
std::vector<JournalReply> waiting_replies(Platform& platform, const std::string& path,
                                          const FileInfo& list,
                                          const std::vector<PreviewReply>& harvested,
                                          TosserKind list_kind, std::string& refusal,
                                          bool& failed) {
  std::vector<JournalReply> all;
  int64_t newest_whole = 0;
  std::vector<char> block(STREAM_BLOCK);
  char journal[JOURNAL_PATH_CAPACITY];
  if (make_journal_path(path.c_str(), journal) && platform.stat(journal).is_regular) {
    int fd = platform.open_read(journal);
    JournalContents contents;
    if (fd < 0 || !read_journal(platform, fd, list, contents)) failed = true;
    if (fd >= 0) platform.close(fd);
    all = std::move(contents.replies);
    newest_whole = contents.newest_whole;
    refusal = journal_word_refusal(contents, list_kind);
  }
  for (const PreviewReply& reply : harvested) {
    if (reply.text) {
      JournalReply text;
      text.kind = reply.kind;
      text.written = reply.written;
      ReplyTextSource source(platform, *reply.text, block, false, nullptr);
      char buf[4096];
      while (int64_t n = source.read(buf, sizeof buf)) {
        if (n < 0) break;
        text.text.append(buf, static_cast<size_t>(n));
      }
      all.push_back(std::move(text));
      continue;
    }
    int msg_fd = platform.open_read(reply.path.c_str());
    if (msg_fd < 0) continue;
    JournalReply text;
    text.kind = reply.kind;
    text.written = reply.written;
    if (platform.seek(msg_fd, static_cast<int64_t>(MSG_HEADER_SIZE))) {
      ReplyTextSource source(platform, msg_fd, block, false, nullptr);
      char buf[4096];
      while (int64_t n = source.read(buf, sizeof buf)) {
        if (n < 0) break;
        text.text.append(buf, static_cast<size_t>(n));
      }
      all.push_back(std::move(text));
    }
    platform.close(msg_fd);
  }
  // In the order that the run's journal would give them.
  order_replies(all, newest_whole);
  return all;
}

void preview_list(Platform& platform, const UplinkEntry& uplink, const std::string& path,
                  const std::vector<PreviewReply>& replies, bool shared, Counts& counts) {
  FileInfo info = platform.stat(path.c_str());
  if (info.exists && !info.is_regular) {
    // A FIFO, a device or a directory is never a list: said, as a run says it.
    say(platform, "Can't open " + shown_path(uplink.path) + ": " +
                      (info.is_dir ? "a directory" : info.is_fifo ? "a FIFO" : "a device"));
    return;
  }
  bool failed = false;
  std::string refusal;
  std::vector<JournalReply> waiting =
      waiting_replies(platform, path, info, replies, uplink.kind, refusal, failed);
  if (!refusal.empty()) {
    say(platform, "Can't write " + shown_path(uplink.path) + ": " + refusal);
    return;
  }
  if (!info.exists && waiting.empty()) return;
  int list_fd = info.exists ? platform.open_read(path.c_str()) : -1;
  if ((info.exists && list_fd < 0) || failed) {
    say(platform, "Can't read " + shown_path(uplink.path) + ": " + platform.error_reason());
    if (list_fd >= 0) platform.close(list_fd);
    return;
  }
  ListMerge merge(waiting, uplink.prune, uplink.prune_over_half, !shared, uplink.kind);
  FileSource file_source(platform, list_fd);
  StringSource no_list("");
  ByteSource& source = list_fd >= 0 ? static_cast<ByteSource&>(file_source) : no_list;
  bool read_failed = false;
  if (merge.needs_count_pass()) {
    TextReader counted(source);
    TextWriter counter(merge.counting_sink(), STREAM_BLOCK / 4);
    convert_stream(uplink.kind, counted, counter, WHOLE_FILE);
    counter.flush();
    merge.decide_pruning();
    read_failed = counted.failed() || (list_fd >= 0 && !platform.seek(list_fd, 0));
  }
  TextReader in(source);
  CompareSink compare(in);
  NewAreas areas;
  TagSink tags(&compare, areas);
  BufferedSink merged(tags, STREAM_BLOCK / 4);
  TextWriter out(merge.filter(merged), STREAM_BLOCK / 4);
  convert_stream(uplink.kind, in, out, WHOLE_FILE);
  out.flush();
  merge.end_old();
  areas.new_text_start = merged.position;
  uint32_t count = merge.append_new();
  merged.flush();
  tags.finish();
  if (list_fd >= 0) platform.close(list_fd);
  if (read_failed || in.failed()) {
    say(platform, "Can't read " + shown_path(uplink.path) + ": " + platform.error_reason());
    return;
  }
  bool unchanged = compare.same && compare.extent == static_cast<int64_t>(in.consumed()) &&
                   in.consumed() == static_cast<uint64_t>(info.size);
  // The new list is made beside the old one and renamed over it.
  if (!unchanged && !platform.can_write(directory_part(path).c_str())) {
    say(platform, "Can't open " + shown_path(uplink.path) + ": " + platform.error_reason());
    return;
  }
  tell(platform, std::string("Would convert ") + shown_path(uplink.path) + ": " +
                    std::to_string(count) + (count == 1 ? " area" : " areas") +
                    (unchanged ? ", unchanged" : ""));
  platform.report(new_area_lines(areas));
  platform.report(gone_area_lines(merge.gone()));
  counts.new_areas += areas.count();
  counts.gone_areas += merge.gone().count;
}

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
                const std::vector<std::string>& list_paths, int verbosity) {
  Counts counts;
  std::map<std::string, std::vector<PreviewReply>> replies;
  std::set<std::string> unwritable;
  preview_harvest(platform, config, list_paths, replies, counts, unwritable, verbosity);
  preview_bases(platform, config, list_paths, replies, counts);
  const std::vector<PreviewReply> none;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    if (list_paths[i].empty() || unwritable.count(list_paths[i])) continue;
    auto found = replies.find(list_paths[i]);
    bool shared = false;
    for (uint32_t k = 0; k < config.uplink_count; ++k)
      shared = shared || (k != i && list_paths[k] == list_paths[i]);
    preview_list(platform, config.uplinks[i], list_paths[i],
                 found == replies.end() ? none : found->second, shared, counts);
  }
  // A hub that stopped answering, unless a reply of it waits now.
  for (const SilentUplink& silent : silent_uplinks(platform, config, list_paths)) {
    bool answered = false;
    for (uint32_t k = 0; k < config.uplink_count; ++k)
      answered = answered || (same_uplink(config.uplinks[k], config.uplinks[silent.uplink]) &&
                              replies.count(list_paths[k]));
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
