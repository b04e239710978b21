// decision.cc: whether a message is taken, one decision for every source, for the harvest and the dry run.
#include "decision.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "convert.h"
#include "journal.h"
#include "kludges.h"
#include "message_date.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"

// Reads up to size bytes; fewer only at the end of the file or on an error.
int64_t read_fully(Platform& platform, int fd, char* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    int64_t n = platform.read(fd, buf + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

// Reads the body from the message's current position to its end, block by
// block through block, for its control lines, wherever they stand;
// terminated tells whether it ended with its zero byte, as a message the
// tosser has finished writing does. False when the message cannot be read.
bool scan_kludges(Platform& platform, int msg_fd, std::vector<char>& block, MsgKludges& kludges,
                  bool& terminated) {
  KludgeScanner scanner;
  while (!scanner.done()) {
    int64_t n = platform.read(msg_fd, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) break;
    scanner.feed(block.data(), static_cast<size_t>(n));
  }
  scanner.finish();
  kludges = scanner.kludges();
  terminated = scanner.terminated();
  return true;
}

namespace {

// A message's address as the header and its control lines give it: without
// its zone where no INTL line tells it.
FtnAddress message_address(uint16_t net, uint16_t node, uint16_t point, bool has_zone,
                           uint16_t zone) {
  FtnAddress a;
  a.net = net;
  a.node = node;
  a.point = point;
  a.any_zone = !has_zone;
  a.zone = has_zone ? zone : 0;
  return a;
}

// The own addresses in file order: the address= one, then the aka= ones.
uint32_t own_address_count(const Config& config) { return 1 + config.aka_count; }

FtnAddress own_address(const Config& config, uint32_t i, const char*& sysop_name) {
  if (i > 0) {
    const OwnAddress& aka = config.akas[i - 1];
    sysop_name = aka.sysop_name[0] ? aka.sysop_name : config.sysop_name;
    return aka.address;
  }
  sysop_name = config.sysop_name;
  return config.address;
}

// The test of a list reply that needs neither address nor robot.
bool is_robot_list_reply(const MsgHeader& header) {
  return (header.attribute & MSG_REFUSED_ATTRIBUTES) == 0;
}

bool has_high_bytes(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  return false;
}

// Whether the message goes to an own address whose sysop it names; with
// exact false, the zone and point are left out of the test, and so is a
// name with 8-bit characters, which is read once its code page is known.
bool to_own_address(const MsgHeader& header, const FtnAddress& dest, bool exact,
                    const Config& config, Charset charset = CHARSET_BYTES) {
  for (uint32_t i = 0; i < own_address_count(config); ++i) {
    const char* sysop_name = nullptr;
    FtnAddress own = own_address(config, i, sysop_name);
    bool matches = exact ? address_matches(own, dest)
                         : own.net == dest.net && own.node == dest.node;
    if (!matches) continue;
    if (names_match(sysop_name, header.to_user_name, charset)) return true;
    if (!exact && has_high_bytes(header.to_user_name.c_str())) return true;
  }
  return false;
}

}  // namespace

bool is_reply_candidate(const MsgHeader& header, const Config& config) {
  if (!is_robot_list_reply(header)) return false;
  FtnAddress dest = message_address(header.dest_net, header.dest_node, 0, false, 0);
  if (!to_own_address(header, dest, false, config)) return false;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    if (uplink.address.net == header.orig_net && uplink.address.node == header.orig_node &&
        robot_header_matches(uplink, header))
      return true;
  }
  return false;
}

int match_uplink(const MsgHeader& header, const MsgKludges& kludges, const Config& config) {
  // An address line that cannot be read leaves where the message goes in
  // doubt: it is no reply of ours.
  if (!is_robot_list_reply(header) || kludges.unreadable) return -1;
  FtnAddress dest = message_address(header.dest_net, header.dest_node, kludges.dest_point,
                                    kludges.has_intl, kludges.dest_zone);
  if (!to_own_address(header, dest, true, config, kludges.charset)) return -1;
  FtnAddress orig = message_address(header.orig_net, header.orig_node, kludges.orig_point,
                                    kludges.has_intl, kludges.orig_zone);
  for (uint32_t i = 0; i < config.uplink_count; ++i)
    if (address_matches(config.uplinks[i].address, orig) &&
        robot_header_matches(config.uplinks[i], header))
      return static_cast<int>(i);
  return -1;
}

std::string why_no_candidate(const MsgHeader& header, const Config& config) {
  if (!is_robot_list_reply(header)) {
    // The first of its bits that no robot's reply carries.
    if (header.attribute & FTS_LOCAL) return "a local message (written here)";
    if (header.attribute & FTS_FILE_ATTACHED) return "a file attach";
    if (header.attribute & FTS_FILE_REQUEST) return "a file request";
    return "an orphan";
  }
  bool to_node = false;
  for (uint32_t i = 0; i < own_address_count(config); ++i) {
    const char* sysop_name = nullptr;
    FtnAddress own = own_address(config, i, sysop_name);
    to_node = to_node || (own.net == header.dest_net && own.node == header.dest_node);
  }
  if (!to_node) return "not to the node";
  FtnAddress dest = message_address(header.dest_net, header.dest_node, 0, false, 0);
  if (!to_own_address(header, dest, false, config))
    return "to another name (" + shown_path(header.to_user_name) + ")";
  bool from_uplink = false;
  for (uint32_t i = 0; i < config.uplink_count; ++i)
    from_uplink = from_uplink || (config.uplinks[i].address.net == header.orig_net &&
                                  config.uplinks[i].address.node == header.orig_node);
  if (!from_uplink) return "not from an uplink's address";
  return "not the robot's From or subject (" + shown_path(header.from_user_name) + ": " +
         shown_path(header.subject) + ")";
}

std::string why_no_uplink(const MsgHeader& header, const MsgKludges& kludges,
                          const Config& config) {
  if (kludges.unreadable) return "an address line that cannot be read";
  FtnAddress dest = message_address(header.dest_net, header.dest_node, kludges.dest_point,
                                    kludges.has_intl, kludges.dest_zone);
  bool to_address = false, to_name = false;
  for (uint32_t i = 0; i < own_address_count(config); ++i) {
    const char* sysop_name = nullptr;
    FtnAddress own = own_address(config, i, sysop_name);
    if (!address_matches(own, dest)) continue;
    to_address = true;
    to_name = to_name || names_match(sysop_name, header.to_user_name, kludges.charset);
  }
  if (!to_address)
    return kludges.dest_point ? "to a point (." + std::to_string(kludges.dest_point) + ")"
                              : std::string("not to the node (another zone)");
  if (!to_name) return "to another name (" + shown_path(header.to_user_name) + ")";
  if (kludges.orig_point) return "from a point (." + std::to_string(kludges.orig_point) + ")";
  return "not from an uplink's address (another zone)";
}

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
    for (size_t i = 0; i < count; ++i) {
      if (found[i] == NOT_A_LIST_MARKER) continue;
      MarkerResult r = robot_rules(kinds[i]).body_marker(line, len);
      // A later part's note says less than a list heading.
      if (r == NO_MARKER || (r == MARKS_LATER_PART && found[i] != NO_MARKER)) continue;
      found[i] = r;
    }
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
  bool later_part_only = false;       // only a later part's note marks it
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
    if (needs_body_marker(candidates[i], header, from)) {
      int8_t marker = found[m++];
      if (marker != MARKS_LIST && marker != MARKS_LATER_PART) continue;
      check.later_part_only = marker == MARKS_LATER_PART;
    }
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

// The uplink's list for a decision whose uplink is found; false, with the
// why, when the list cannot be reached.
bool find_target(const Config& config, const std::vector<std::string>* list_paths,
                 MessageDecision& decision) {
  const UplinkEntry& uplink = config.uplinks[decision.slot];
  decision.target = list_paths ? (*list_paths)[decision.slot].c_str() : uplink.path;
  if (*decision.target) return true;
  decision.verdict = LIST_UNREACHABLE;
  decision.why = "its list " + shown_path(uplink.path) + " cannot be reached";
  return false;
}

// Decides a reply of a found uplink by its text: a robot's list answer
// with areas is taken, anything else stays, and -vv's words say why.
void judge_text(Platform& platform, const BodyOrigin& origin, const MsgHeader& header,
                const Config& config, std::vector<char>& block, MessageDecision& decision) {
  const UplinkEntry& uplink = config.uplinks[decision.slot];
  ReplyCheck check = check_reply(platform, origin, header, uplink, block);
  decision.verdict = check.verdict;
  decision.kind = uplink.kind == TOSSER_AUTO ? check.kind : uplink.kind;
  if (PartNumber part = robot_rules(decision.kind).part) decision.part = part(header.subject);
  decision.answer_of_its_own = check.answer_of_its_own;
  decision.later_part_only = check.later_part_only;
  decision.why.clear();
  if (check.verdict == NOT_A_LIST)
    decision.why = "no list answer of the robot (a receipt, help or another command's answer)";
  else if (check.verdict == UNREADABLE)
    decision.why = "its text cannot be read";
  else if (check.verdict == NO_AREAS)
    decision.why = "no areas in its text";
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
  if (!find_target(config, list_paths, decision)) return decision;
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
  judge_text(platform, origin, header, config, block, decision);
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
                                   const std::vector<std::string>* list_paths, bool with_why) {
  MessageDecision decision;
  // A message whose addresses the base does not give is no certain reply.
  if (message.orig.any_zone || message.dest.any_zone) {
    if (with_why) decision.why = "no address that can be read";
    return decision;
  }
  MsgHeader header = base_message_header(message);
  if (!is_reply_candidate(header, config)) {
    if (with_why) decision.why = why_no_candidate(header, config);
    return decision;
  }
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
  if (decision.slot < 0) {
    if (with_why) decision.why = why_no_uplink(header, kludges, config);
    return decision;
  }
  if (!find_target(config, list_paths, decision)) return decision;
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
  BodyOrigin origin;
  origin.text = &text;
  judge_text(platform, origin, base_message_header(message), config, block, decision);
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

void ReplyParts::decided(const MessageDecision& decision, bool was_taken) {
  if (decision.slot < 0 || static_cast<size_t>(decision.slot) >= last_.size()) return;
  Seen& seen = seen_[decision.slot];
  seen.any = true;
  seen.part = decision.part;
  seen.kind = decision.kind;
  seen.taken = was_taken;
  if (decision.target) seen_lists_.insert(decision.target);
}

bool ReplyParts::follows_taken(const MessageDecision& decision) const {
  if (decision.slot < 0 || static_cast<size_t>(decision.slot) >= seen_.size()) return false;
  const Seen& seen = seen_[decision.slot];
  return seen.any && seen.taken && seen.kind == decision.kind && decision.part > 1 &&
         seen.part == decision.part - 1;
}

bool ReplyParts::list_seen(const MessageDecision& decision) const {
  return decision.target && seen_lists_.count(decision.target) > 0;
}

bool journal_holds_part_before(Platform& platform, const MessageDecision& decision) {
  PartLinkTest links_of = robot_rules(decision.kind).part_links;
  if (!links_of || decision.part < 2 || !decision.target) return false;
  char journal[JOURNAL_PATH_CAPACITY];
  if (!make_journal_path(decision.target, journal)) return false;
  FileInfo info = platform.stat(journal);
  if (!info.exists || !info.is_regular) return false;
  int fd = platform.open_read(journal);
  if (fd < 0) return false;
  JournalContents contents;
  bool read = read_journal(platform, fd, platform.stat(decision.target), contents);
  platform.close(fd);
  const std::vector<JournalReply>& replies = contents.replies;
  if (!read || replies.empty()) return false;
  // The last reply in the order the conversion reads them must be the part
  // before, left open; its number is counted back to the answer's first part.
  const JournalReply& last = replies.back();
  if (last.kind != decision.kind) return false;
  if (decision.written && last.written && last.written > decision.written) return false;
  PartLinks links = links_of(last.text);
  if (!links.goes_on) return false;
  int8_t list_open = links.list_open;
  int part = 1;
  for (size_t i = replies.size() - 1; links.continues; ++part) {
    if (i == 0 || replies[i - 1].kind != decision.kind) return false;
    links = links_of(replies[--i].text);
    if (!links.goes_on) return false;
    if (list_open == 0) list_open = links.list_open;
  }
  return list_open == 1 && part == decision.part - 1;
}
