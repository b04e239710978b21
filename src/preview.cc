// preview.cc: the dry run.
#include "preview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "convert.h"
#include "decision.h"
#include "harvest.h"
#include "new_areas.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"

namespace {

// Whether the harvest could append to the list: the list itself is writable,
// or, when it does not exist yet, its directory is.
bool can_append(Platform& platform, const std::string& list) {
  FileInfo info = platform.stat(list.c_str());
  if (info.exists) return info.is_regular && platform.can_write(list.c_str());
  return platform.can_write(directory_part(list).c_str());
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

void say(Platform& platform, const std::string& text) { platform.print(text + "\n"); }

// Decides every message as the harvest would and gathers the replies of
// each list, by its resolved path.
void preview_harvest(Platform& platform, const Config& config,
                     const std::vector<std::string>& list_paths,
                     std::map<std::string, std::vector<PreviewReply>>& replies, Counts& counts) {
  MessageList messages;
  if (!list_messages(platform, config.netmail_dir, messages)) {
    say(platform, std::string("Can't read ") + (*config.netmail_dir ? config.netmail_dir : "./"));
    return;
  }
  std::vector<char> block(STREAM_BLOCK);
  for (size_t i = 0; i < messages.size(); ++i) {
    std::string msg_path = config.netmail_dir + std::string(messages.name(i));
    int fd = platform.open_read(msg_path.c_str());
    if (fd < 0) continue;
    MessageDecision decision = decide_message(platform, fd, msg_path, config, &list_paths, block);
    platform.close(fd);
    std::string verdict;
    if (decision.verdict == STILL_BEING_WRITTEN) {
      verdict = "Would leave " + msg_path + ": still being written";
    } else if (decision.verdict == NO_AREAS) {
      verdict = "No areas in " + msg_path;
    } else if (decision.verdict == TAKE) {
      const UplinkEntry& uplink = config.uplinks[decision.slot];
      if (!can_append(platform, decision.target)) {
        verdict = std::string("Can't open ") + uplink.path;
      } else {
        say(platform, "Would harvest " + msg_path + " -> " + uplink.path);
        replies[decision.target].push_back({msg_path, decision.kind});
        counts.harvested++;
      }
    }
    if (!verdict.empty()) {
      say(platform, verdict);
      counts.left++;
    }
  }
}

void preview_list(Platform& platform, const UplinkEntry& uplink, const std::string& path,
                  const std::vector<PreviewReply>& replies, Counts& counts) {
  FileInfo info = platform.stat(path.c_str());
  if (!info.exists && replies.empty()) return;
  if (info.exists && !info.is_regular) {
    // A FIFO or a device is never a list; a directory is passed over.
    if (!info.is_dir) say(platform, std::string("Can't open ") + uplink.path);
    return;
  }
  int list_fd = info.exists ? platform.open_read(path.c_str()) : -1;
  if (info.exists && list_fd < 0) return;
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
    say(platform, std::string("Can't read ") + uplink.path);
    return;
  }
  bool unchanged = replies.empty() && compare.same &&
                   compare.extent == static_cast<int64_t>(in.consumed()) &&
                   in.consumed() == static_cast<uint64_t>(info.size);
  // The new list is made beside the old one and renamed over it.
  if (!unchanged && !platform.can_write(directory_part(path).c_str())) {
    say(platform, std::string("Can't open ") + uplink.path);
    return;
  }
  say(platform, std::string("Would convert ") + uplink.path + ": " + std::to_string(count) +
                    (count == 1 ? " area" : " areas") + (unchanged ? ", unchanged" : ""));
  platform.print(new_area_lines(areas));
  counts.new_areas += areas.count();
}

}  // namespace

int preview_run(Platform& platform, const Config& config,
                const std::vector<std::string>& list_paths) {
  Counts counts;
  std::map<std::string, std::vector<PreviewReply>> replies;
  preview_harvest(platform, config, list_paths, replies, counts);
  const std::vector<PreviewReply> none;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    if (list_paths[i].empty()) continue;
    auto found = replies.find(list_paths[i]);
    preview_list(platform, config.uplinks[i], list_paths[i],
                 found == replies.end() ? none : found->second, counts);
  }
  say(platform, "Nothing was changed: " + std::to_string(counts.harvested) +
                    (counts.harvested == 1 ? " message" : " messages") + " to harvest, " +
                    std::to_string(counts.left) + " to leave, " +
                    std::to_string(counts.new_areas) +
                    (counts.new_areas == 1 ? " new area" : " new areas"));
  return 0;
}
