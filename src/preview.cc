// preview.cc: the dry run.
#include "preview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "config.h"
#include "convert.h"
#include "decision.h"
#include "harvest.h"
#include "new_areas.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"

namespace {

// Why the harvest could not append to the list, empty when it could: the
// list itself must be writable, or, when it does not exist yet, its
// directory.
std::string append_refusal(Platform& platform, const std::string& list) {
  FileInfo info = platform.stat(list.c_str());
  if (info.exists && info.is_dir) return "a directory";
  if (info.exists && !info.is_regular) return info.is_fifo ? "a FIFO" : "a device";
  bool writable = info.exists ? platform.can_write(list.c_str())
                              : platform.can_write(directory_part(list).c_str());
  return writable ? std::string() : platform.error_reason();
}

// A reply that a run would append, and the robot it would be read by.
struct PreviewReply {
  std::string path;
  TosserKind kind;
};

// The list as the harvest would leave it: its text, then each reply's text
// as it would be appended.
struct WouldBeList : ByteSource {
  WouldBeList(Platform& platform, int list_fd, const std::vector<PreviewReply>& replies)
      : platform(platform), list_fd(list_fd), replies(replies) {}
  ~WouldBeList() override { drop_reply(); }

  int64_t read(char* buf, size_t size) override {
    for (;;) {
      if (list_fd >= 0) {
        int64_t n = platform.read(list_fd, buf, size);
        if (n > 0) return took(buf, n);
        if (n < 0) return -1;  // the list cannot be read: so the real run ends too
        list_fd = -1;          // the caller closes it
        continue;
      }
      if (reply) {
        int64_t n = reply->read(buf, size);
        if (n > 0) return took(buf, n);
        drop_reply();
        continue;
      }
      if (next == replies.size()) return 0;
      const PreviewReply& next_reply = replies[next++];
      msg_fd = platform.open_read(next_reply.path.c_str());
      if (msg_fd < 0) continue;
      if (!platform.seek(msg_fd, static_cast<int64_t>(MSG_HEADER_SIZE))) {
        drop_reply();
        continue;
      }
      reply = std::make_unique<ReplyTextSource>(platform, msg_fd, block, last != '\n',
                                                robot_rules(next_reply.kind).word);
    }
  }

  int64_t took(const char* buf, int64_t n) {
    last = buf[n - 1];
    return n;
  }
  void drop_reply() {
    reply.reset();
    if (msg_fd >= 0) platform.close(msg_fd);
    msg_fd = -1;
  }

  Platform& platform;
  int list_fd;
  const std::vector<PreviewReply>& replies;
  size_t next = 0;
  int msg_fd = -1;
  std::unique_ptr<ReplyTextSource> reply;
  std::vector<char> block = std::vector<char>(STREAM_BLOCK);
  char last = '\n';  // an empty list needs no fresh line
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
  MessageList messages;
  if (!list_messages(platform, config.netmail_dir, messages)) {
    std::string reason = platform.error_reason();
    say(platform, "Can't read " + shown_path(*config.netmail_dir ? config.netmail_dir : "./") +
                      ": " + reason);
    return;
  }
  std::vector<char> block(STREAM_BLOCK);
  for (size_t i = 0; i < messages.size(); ++i) {
    std::string msg_path = config.netmail_dir + std::string(messages.name(i));
    int fd = platform.open_message(msg_path.c_str());
    if (fd < 0) {
      if (verbosity > 1)
        tell(platform, "Would leave " + shown_path(msg_path) + ": cannot be opened (" +
                          platform.error_reason() + ")");
      continue;
    }
    MessageDecision decision = decide_message(platform, fd, msg_path, config, &list_paths, block);
    platform.close(fd);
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
      if (std::string refusal = append_refusal(platform, decision.target); !refusal.empty()) {
        verdict = "Can't open " + shown_path(uplink.path) + ": " + refusal;
        // As in a run, the list is not converted after that.
        unwritable.insert(decision.target);
      } else {
        tell(platform, "Would harvest " + shown_path(msg_path) + " -> " + shown_path(uplink.path));
        replies[decision.target].push_back({msg_path, decision.kind});
        counts.harvested++;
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
    }
  }
}

void preview_list(Platform& platform, const UplinkEntry& uplink, const std::string& path,
                  const std::vector<PreviewReply>& replies, Counts& counts) {
  FileInfo info = platform.stat(path.c_str());
  if (!info.exists && replies.empty()) return;
  if (info.exists && !info.is_regular) {
    // A FIFO or a device is never a list; a directory is passed over.
    if (!info.is_dir)
      say(platform, "Can't open " + shown_path(uplink.path) + ": " +
                        (info.is_fifo ? "a FIFO" : "a device"));
    return;
  }
  int list_fd = info.exists ? platform.open_read(path.c_str()) : -1;
  if (info.exists && list_fd < 0) {
    say(platform, "Can't read " + shown_path(uplink.path) + ": " + platform.error_reason());
    return;
  }
  WouldBeList source(platform, list_fd, replies);
  TextReader in(source);
  CompareSink compare(in);
  NewAreas areas;
  TagSink tags(&compare, areas);
  TextWriter out(tags, STREAM_BLOCK / 2);
  uint32_t count = convert_stream(uplink.kind, in, out, WHOLE_FILE, &areas.new_text_start);
  out.flush();
  tags.finish();
  if (list_fd >= 0) platform.close(list_fd);
  if (in.failed()) {
    say(platform, "Can't read " + shown_path(uplink.path) + ": " + platform.error_reason());
    return;
  }
  bool unchanged = replies.empty() && compare.same &&
                   compare.extent == static_cast<int64_t>(in.consumed()) &&
                   in.consumed() == static_cast<uint64_t>(info.size);
  // The new list is made beside the old one and renamed over it.
  if (!unchanged && !platform.can_write(directory_part(path).c_str())) {
    say(platform, "Can't open " + shown_path(uplink.path) + ": " + platform.error_reason());
    return;
  }
  tell(platform, std::string("Would convert ") + shown_path(uplink.path) + ": " + std::to_string(count) +
                    (count == 1 ? " area" : " areas") + (unchanged ? ", unchanged" : ""));
  platform.report(new_area_lines(areas));
  counts.new_areas += areas.count();
}

}  // namespace

int preview_forecast(Platform& platform, const Config& config) {
  // The run's first two steps: without its netmail directory it does
  // nothing and says so; without its lock it stops.
  const char* netmail = *config.netmail_dir ? config.netmail_dir : "./";
  FileInfo dir = platform.stat(netmail);
  if (!dir.is_dir) {
    std::string reason = dir.exists ? "not a directory" : platform.error_reason();
    say(platform, "Can't read " + shown_path(netmail) + ": " + reason);
    tell(platform, "Nothing was changed: 0 messages to harvest, 0 to leave, 0 new areas");
    return 0;
  }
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
  const std::vector<PreviewReply> none;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    if (list_paths[i].empty() || unwritable.count(list_paths[i])) continue;
    auto found = replies.find(list_paths[i]);
    preview_list(platform, config.uplinks[i], list_paths[i],
                 found == replies.end() ? none : found->second, counts);
  }
  tell(platform, "Nothing was changed: " + std::to_string(counts.harvested) +
                    (counts.harvested == 1 ? " message" : " messages") + " to harvest, " +
                    std::to_string(counts.left) + " to leave, " +
                    std::to_string(counts.new_areas) +
                    (counts.new_areas == 1 ? " new area" : " new areas"));
  return 0;
}
