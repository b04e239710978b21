// decision.cc: whether a message that passed the address tests is a robot's list answer.
#include "decision.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "convert.h"
#include "harvest.h"
#include "robots/robots.h"

namespace {

// Collects what the body copy writes, block by block.
struct ChunkSink : ByteSink {
  bool write(const char* bytes, size_t size) override {
    data.append(bytes, size);
    return true;
  }
  bool seek(int64_t) override { return false; }
  std::string data;
};

// The text that the harvest would append, read from the message body.
struct BodySource : ByteSource {
  BodySource(Platform& platform, int fd, std::vector<char>& block)
      : platform(platform), fd(fd), block(block), writer(chunk, STREAM_BLOCK) {}
  int64_t read(char* buf, size_t size) override {
    while (served == chunk.data.size()) {
      if (state == BODY_END) return 0;
      int64_t n = platform.read(fd, block.data(), block.size());
      if (n < 0) return -1;
      chunk.data.clear();
      served = 0;
      if (n == 0)
        state = BODY_END;
      else
        state = copy_body(state, block.data(), static_cast<size_t>(n), writer);
      writer.flush();
    }
    size_t take = std::min(size, chunk.data.size() - served);
    std::memcpy(buf, chunk.data.data() + served, take);
    served += take;
    return static_cast<int64_t>(take);
  }
  Platform& platform;
  int fd;
  std::vector<char>& block;
  ChunkSink chunk;
  TextWriter writer;
  BodyState state = LINE_START;
  size_t served = 0;
};

// Counts what a conversion writes and keeps none of it.
struct CountingSink : ByteSink {
  bool write(const char*, size_t size) override {
    position += size;
    extent = std::max(extent, position);
    return true;
  }
  bool seek(int64_t offset) override {
    position = static_cast<uint64_t>(offset);
    return true;
  }
  uint64_t position = 0;
  uint64_t extent = 0;
};

// The message opened once more for a pass over its body, which a reader
// then takes from where the header ends; -1 when it cannot be opened and read
// so far, or is no longer the file the harvest opened.
int open_body(Platform& platform, const char* msg_path, const FileInfo& identity) {
  int fd = platform.open_read(msg_path);
  if (fd < 0) return -1;
  FileInfo info = platform.stat_handle(fd);
  char header[MSG_HEADER_SIZE];
  size_t got = 0;
  while (info.device == identity.device && info.inode == identity.inode && got < sizeof header) {
    int64_t n = platform.read(fd, header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof header) return fd;
  platform.close(fd);
  return -1;
}

// One pass over the body: which of the markers appear. Returns false when
// the body cannot be read.
bool find_markers(Platform& platform, const char* msg_path, const FileInfo& identity,
                  std::vector<char>& block, const TosserKind* kinds, size_t count,
                  int8_t* found) {
  int fd = open_body(platform, msg_path, identity);
  if (fd < 0) return false;
  BodySource source(platform, fd, block);
  TextReader in(source);
  char line[LINE_CAPACITY];
  while (in.read_line(line)) {
    size_t len = in.first_zero();
    if (len && line[len - 1] == '\n') --len;
    // A line that says the message is no list outweighs any other.
    for (size_t i = 0; i < count; ++i)
      if (found[i] != NOT_A_LIST_MARKER)
        if (MarkerResult r = robot_rules(kinds[i]).body_marker(line, len)) found[i] = r;
  }
  bool ok = !in.failed();
  platform.close(fd);
  return ok;
}

// Converts the body on its own by the rules of kind and tells whether that
// yields any line: 1 yes, 0 no, -1 the body cannot be read.
int yields_lines(Platform& platform, const char* msg_path, const FileInfo& identity,
                 std::vector<char>& block, TosserKind kind) {
  int fd = open_body(platform, msg_path, identity);
  if (fd < 0) return -1;
  BodySource source(platform, fd, block);
  TextReader in(source);
  CountingSink sink;
  TextWriter out(sink);
  convert_stream(kind, in, out, 0);
  out.flush();
  bool ok = !in.failed();
  platform.close(fd);
  if (!ok) return -1;
  return sink.extent > 0 ? 1 : 0;
}

}  // namespace

ReplyCheck check_reply(Platform& platform, const char* msg_path, const FileInfo& identity,
                       const MsgHeader& header, const UplinkEntry& uplink,
                       std::vector<char>& block) {
  ReplyCheck check;
  std::string_view from = uplink.robot_name;
  // The robots that the reply may be from, in the order they are tried; the
  // first that needs no marker ends the list.
  TosserKind candidates[AUTO_KIND_COUNT];
  size_t count = 0;
  if (uplink.kind == TOSSER_AUTO) {
    for (TosserKind kind : AUTO_KINDS) {
      const RobotRules& row = robot_rules(kind);
      if (!row.header(header, from)) continue;
      candidates[count++] = kind;
      if (!row.body_marker) break;
    }
  } else {
    candidates[count++] = uplink.kind;
  }

  int8_t found[AUTO_KIND_COUNT] = {};
  TosserKind marked[AUTO_KIND_COUNT];
  size_t marked_count = 0;
  for (size_t i = 0; i < count; ++i)
    if (robot_rules(candidates[i]).body_marker) marked[marked_count++] = candidates[i];
  if (marked_count &&
      !find_markers(platform, msg_path, identity, block, marked, marked_count, found)) {
    check.verdict = UNREADABLE;
    return check;
  }
  bool chosen = false;
  for (size_t i = 0, m = 0; i < count && !chosen; ++i) {
    if (robot_rules(candidates[i]).body_marker && found[m++] != MARKS_LIST) continue;
    check.kind = candidates[i];
    chosen = true;
  }
  if (!chosen) return check;

  int yields = yields_lines(platform, msg_path, identity, block, check.kind);
  check.verdict = yields < 0 ? UNREADABLE : yields ? LIST_REPLY : NO_AREAS;
  return check;
}

