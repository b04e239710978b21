// decision.cc: whether a message in the netmail directory is taken, for the harvest and the dry run.
#include "decision.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "convert.h"
#include "harvest.h"
#include "message_date.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"

namespace {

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

// Where a reply's text is read from, once for each test that needs it: a
// stored message (opened anew each time, and checked to be the one the
// caller opened) or a base message's text in memory.
struct BodyOrigin {
  const char* msg_path = nullptr;
  const FileInfo* identity = nullptr;
  const std::string* text = nullptr;
};

// One pass's reader of the body; false from open when it cannot be read.
struct BodyPass {
  BodyPass(Platform& platform, std::vector<char>& block) : platform(platform), block(block) {}
  ~BodyPass() {
    source.reset();
    if (fd >= 0) platform.close(fd);
  }
  bool open(const BodyOrigin& origin) {
    if (origin.text) {
      source = std::make_unique<ReplyTextSource>(platform, *origin.text, block, false, nullptr);
      return true;
    }
    fd = open_body(platform, origin.msg_path, *origin.identity);
    if (fd < 0) return false;
    source = std::make_unique<ReplyTextSource>(platform, fd, block, false, nullptr);
    return true;
  }
  Platform& platform;
  std::vector<char>& block;
  int fd = -1;
  std::unique_ptr<ReplyTextSource> source;
};

// One pass over the body: which of the markers appear. Returns false when
// the body cannot be read.
bool find_markers(Platform& platform, const BodyOrigin& origin, std::vector<char>& block,
                  const TosserKind* kinds, size_t count, int8_t* found) {
  BodyPass pass(platform, block);
  if (!pass.open(origin)) return false;
  TextReader in(*pass.source);
  char line[LINE_CAPACITY];
  while (in.read_line(line)) {
    size_t len = in.first_zero();
    if (len && line[len - 1] == '\n') --len;
    // A line that says the message is no list outweighs any other.
    for (size_t i = 0; i < count; ++i)
      if (found[i] != NOT_A_LIST_MARKER)
        if (MarkerResult r = robot_rules(kinds[i]).body_marker(line, len)) found[i] = r;
  }
  return !in.failed();
}

// Converts the body on its own by the rules of kind and tells whether that
// yields any line: 1 yes, 0 no, -1 the body cannot be read.
int yields_lines(Platform& platform, const BodyOrigin& origin, std::vector<char>& block,
                 TosserKind kind) {
  BodyPass pass(platform, block);
  if (!pass.open(origin)) return -1;
  TextReader in(*pass.source);
  CountingSink sink;
  TextWriter out(sink);
  convert_stream(kind, in, out, 0);
  out.flush();
  if (in.failed()) return -1;
  return sink.extent > 0 ? 1 : 0;
}

// Whether a body without areas is its robot's whole answer on its own (a
// report of no areas, with the robot's header and count): 1 yes, 0 no, -1
// it cannot be told (unreadable, or longer than any footer).
int whole_without_areas(Platform& platform, const BodyOrigin& origin, std::vector<char>& block,
                        TosserKind kind) {
  WholeTest whole = robot_rules(kind).whole;
  if (!whole) return 0;
  constexpr size_t MOST = 64 * 1024;
  BodyPass pass(platform, block);
  if (!pass.open(origin)) return -1;
  TextReader in(*pass.source);
  std::string text;
  char line[LINE_CAPACITY];
  while (in.read_line(line)) {
    text.append(line, in.first_zero());
    if (text.size() > MOST) return -1;
  }
  if (in.failed()) return -1;
  return whole(text, 0) ? 1 : 0;
}

struct ReplyCheck {
  MessageVerdict verdict = NOT_A_LIST;
  TosserKind kind = TOSSER_FASTECHO;  // the robot recognised, for TOSSER_AUTO
  bool answer_of_its_own = false;     // without areas, but no footer of another part
};

// Reads the message's body (block as scratch space) once per test that the
// verdict needs, each time through a handle of its own, so that the caller's
// handle can go back to where the body begins; identity is the message as
// the caller opened it.
ReplyCheck check_reply(Platform& platform, const BodyOrigin& origin, const MsgHeader& header,
                       const UplinkEntry& uplink, std::vector<char>& block) {
  ReplyCheck check;
  std::string_view from = uplink.robot_name;
  // The robots that the reply may be from, in the order they are tried; the
  // first that needs no marker ends the list.
  TosserKind candidates[ROBOT_COUNT];
  size_t count = 0;
  if (uplink.kind == TOSSER_AUTO) {
    for (TosserKind kind : auto_kinds()) {
      const RobotRules& row = robot_rules(kind);
      if (!row.header(header, from)) continue;
      candidates[count++] = kind;
      if (!needs_body_marker(kind, header, from)) break;
    }
  } else {
    candidates[count++] = uplink.kind;
  }

  int8_t found[ROBOT_COUNT] = {};
  TosserKind marked[ROBOT_COUNT];
  size_t marked_count = 0;
  for (size_t i = 0; i < count; ++i)
    if (needs_body_marker(candidates[i], header, from)) marked[marked_count++] = candidates[i];
  if (marked_count &&
      !find_markers(platform, origin, block, marked, marked_count, found)) {
    check.verdict = UNREADABLE;
    return check;
  }
  bool chosen = false;
  for (size_t i = 0, m = 0; i < count && !chosen; ++i) {
    if (needs_body_marker(candidates[i], header, from) && found[m++] != MARKS_LIST) continue;
    check.kind = candidates[i];
    chosen = true;
  }
  if (!chosen) return check;

  int yields = yields_lines(platform, origin, block, check.kind);
  check.verdict = yields < 0 ? UNREADABLE : yields ? TAKE : NO_AREAS;
  if (check.verdict == NO_AREAS)
    check.answer_of_its_own = whole_without_areas(platform, origin, block, check.kind) != 0;
  return check;
}


}  // namespace

MessageDecision decide_message(Platform& platform, int msg_fd, const std::string& msg_path,
                               const Config& config, const std::vector<std::string>* list_paths,
                               std::vector<char>& block) {
  MessageDecision decision;
  unsigned char raw[MSG_HEADER_SIZE];
  bool candidate = false;
  MsgHeader header;
  if (read_fully(platform, msg_fd, reinterpret_cast<char*>(raw), MSG_HEADER_SIZE) ==
      static_cast<int64_t>(MSG_HEADER_SIZE)) {
    header = parse_msg_header(raw);
    decision.written = trusted_date(
        fts_date_seconds(
            std::string_view(reinterpret_cast<const char*>(raw) + MSG_DATE_OFFSET, MSG_DATE_SIZE)),
        platform.now_ns() / 1000000000);
    candidate = is_reply_candidate(header, config);
    if (!candidate) decision.why = why_no_candidate(header, config);
  } else {
    decision.why = "shorter than a message header, or unreadable";
  }
  // Only a candidate is asked more: a regular file, writable by its owner
  // (read-only even for root otherwise), whose control lines name an
  // uplink, whose list can be reached.
  if (candidate) {
    decision.identity = platform.stat_handle(msg_fd);
    // The header was read before the identity was taken: a message written
    // anew in place in between would be judged by another's header. Read
    // again, it must be the same; the checks behind then hold the identity.
    unsigned char again[MSG_HEADER_SIZE];
    if (!platform.seek(msg_fd, 0) ||
        read_fully(platform, msg_fd, reinterpret_cast<char*>(again), MSG_HEADER_SIZE) !=
            static_cast<int64_t>(MSG_HEADER_SIZE) ||
        std::memcmp(raw, again, MSG_HEADER_SIZE) != 0)
      decision.identity = FileInfo();
  }
  const FileInfo& info = decision.identity;
  if (!info.is_regular || !info.owner_writable) {
    if (info.is_regular) {
      decision.verdict = READ_ONLY;
      decision.why = "read-only";
    } else if (candidate) {
      decision.why = "not a regular file";
    }
    return decision;
  }
  MsgKludges kludges;
  bool terminated = false;
  bool scanned = scan_kludges(platform, msg_fd, block, kludges, terminated);
  if (scanned) decision.slot = match_uplink(header, kludges, config);
  if (kludges.unreadable) decision.verdict = ADDRESS_UNREADABLE;
  if (decision.slot < 0) {
    decision.why = scanned ? why_no_uplink(header, kludges, config) : "its text cannot be read";
    return decision;
  }
  const UplinkEntry& uplink = config.uplinks[decision.slot];
  decision.target = list_paths ? (*list_paths)[decision.slot].c_str() : uplink.path;
  if (!*decision.target) {
    decision.verdict = LIST_UNREACHABLE;
    decision.why = "its list " + shown_path(uplink.path) + " cannot be reached";
    return decision;
  }
  // A message that the tosser may still be writing waits for the next run.
  if (platform.now_ns() - info.mtime_ns < SETTLE_SECONDS * 1000000000LL && !terminated) {
    decision.verdict = STILL_BEING_WRITTEN;
    decision.why = "still being written";
    return decision;
  }
  // Only a robot's list answer is taken, and only one that yields areas.
  BodyOrigin origin;
  origin.msg_path = msg_path.c_str();
  origin.identity = &info;
  ReplyCheck check = check_reply(platform, origin, header, uplink, block);
  decision.verdict = check.verdict;
  decision.kind = uplink.kind == TOSSER_AUTO ? check.kind : uplink.kind;
  if (PartNumber part = robot_rules(decision.kind).part) decision.part = part(header.subject);
  decision.answer_of_its_own = check.answer_of_its_own;
  if (check.verdict == NOT_A_LIST)
    decision.why = "no list answer of the robot (a receipt, help or another command's answer)";
  else if (check.verdict == UNREADABLE)
    decision.why = "its text cannot be read";
  else if (check.verdict == NO_AREAS)
    decision.why = "no areas in its text";
  return decision;
}

MsgHeader base_message_header(const BaseMessage& message) {
  MsgHeader header;
  header.from_user_name = message.from;
  header.to_user_name = message.to;
  header.subject = message.subject;
  header.orig_net = static_cast<uint16_t>(message.orig.net);
  header.orig_node = static_cast<uint16_t>(message.orig.node);
  header.dest_net = static_cast<uint16_t>(message.dest.net);
  header.dest_node = static_cast<uint16_t>(message.dest.node);
  header.attribute = message.attributes;
  return header;
}

MessageDecision decide_base_header(const BaseMessage& message, const Config& config,
                                   const std::vector<std::string>* list_paths) {
  MessageDecision decision;
  // A message whose addresses the base does not give is no certain reply.
  if (message.orig.any_zone || message.dest.any_zone) return decision;
  MsgHeader header = base_message_header(message);
  if (!is_reply_candidate(header, config)) return decision;
  // The base's addresses hold the zones and points that a stored message's
  // control lines would; a zone of 0 (left out by some writers) is unknown,
  // as a stored message's zones are without INTL.
  MsgKludges kludges;
  kludges.has_intl = message.orig.zone != 0 && message.dest.zone != 0;
  kludges.orig_zone = message.orig.zone;
  kludges.dest_zone = message.dest.zone;
  kludges.orig_point = message.orig.point;
  kludges.dest_point = message.dest.point;
  decision.slot = match_uplink(header, kludges, config);
  if (decision.slot < 0) return decision;
  const UplinkEntry& uplink = config.uplinks[decision.slot];
  decision.target = list_paths ? (*list_paths)[decision.slot].c_str() : uplink.path;
  if (!*decision.target) {
    decision.verdict = LIST_UNREACHABLE;
    return decision;
  }
  decision.verdict = TAKE;  // so far: the text decides
  return decision;
}

MessageDecision decide_base_message(Platform& platform, const BaseMessage& message,
                                    const std::string& text, const Config& config,
                                    const std::vector<std::string>* list_paths,
                                    std::vector<char>& block) {
  MessageDecision decision = decide_base_header(message, config, list_paths);
  decision.written = trusted_date(message.written, platform.now_ns() / 1000000000);
  if (decision.verdict != TAKE) return decision;
  const UplinkEntry& uplink = config.uplinks[decision.slot];
  BodyOrigin origin;
  origin.text = &text;
  MsgHeader header = base_message_header(message);
  ReplyCheck check = check_reply(platform, origin, header, uplink, block);
  decision.verdict = check.verdict;
  decision.kind = uplink.kind == TOSSER_AUTO ? check.kind : uplink.kind;
  if (PartNumber part = robot_rules(decision.kind).part) decision.part = part(header.subject);
  decision.answer_of_its_own = check.answer_of_its_own;
  return decision;
}

bool ReplyParts::continues_taken(const MessageDecision& decision) const {
  if (decision.verdict != NO_AREAS || decision.slot < 0 || decision.answer_of_its_own)
    return false;
  size_t slot = static_cast<size_t>(decision.slot);
  if (slot >= last_.size() || last_[slot] == 0 || kind_[slot] != decision.kind) return false;
  if (decision.part == LATER_PART) return true;
  return decision.part > 1 && last_[slot] == decision.part - 1;
}

void ReplyParts::taken(const MessageDecision& decision) {
  if (decision.slot < 0 || static_cast<size_t>(decision.slot) >= last_.size()) return;
  last_[decision.slot] = decision.part;
  kind_[decision.slot] = decision.kind;
}
