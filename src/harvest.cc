// harvest.cc: the netmail list harvester.
#include "harvest.h"

#include <algorithm>
#include <cstring>

#include "convert.h"
#include "decision.h"
#include "journal.h"
#include "paths.h"
#include "reply_text.h"
#include "robots/robots.h"

namespace {

void report_path(Platform& platform, const char* what, const std::string& path) {
  platform.print(what + shown_path(path) + "\n");
}

// Records a message appended to its list, read by the rules of kind.
void note_harvested(HarvestReport& report, const std::string& msg_path,
                    const UplinkEntry& uplink, TosserKind kind) {
  if (std::none_of(report.lists.begin(), report.lists.end(),
                   [&](const HarvestedList& l) { return l.path == uplink.path; })) {
    report.lists.push_back({uplink.path});
  }
  std::string line =
      shown_path(msg_path) + " from " + uplink.address_text + " -> " + shown_path(uplink.path);
  if (uplink.kind == TOSSER_AUTO) line += std::string(" (") + robot_rules(kind).word + ")";
  report.messages.push_back(line);
}

}  // namespace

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

bool is_message_name(const char* name) {
  size_t len = std::strlen(name);
  if (len < 4) return false;
  const char* ext = name + len - 4;
  return ext[0] == '.' && fold_case(static_cast<unsigned char>(ext[1])) == 'm' &&
         fold_case(static_cast<unsigned char>(ext[2])) == 's' &&
         fold_case(static_cast<unsigned char>(ext[3])) == 'g';
}

bool message_name_less(const char* a, const char* b) {
  auto digits = [](const char* s) {
    size_t n = 0;
    while (is_digit(static_cast<unsigned char>(s[n]))) ++n;
    return n;
  };
  size_t da = digits(a), db = digits(b);
  if ((da == 0) != (db == 0)) return da != 0;  // numbered names first
  if (da && db) {
    // Compare the numbers by value, however many digits they have.
    const char* na = a;
    const char* nb = b;
    while (da > 1 && *na == '0') ++na, --da;
    while (db > 1 && *nb == '0') ++nb, --db;
    if (da != db) return da < db;
    int order = std::memcmp(na, nb, da);
    if (order != 0) return order < 0;
  }
  return std::strcmp(a, b) < 0;
}

namespace {


bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// Puts a message that was decided to be taken into its list's journal,
// under the list's own lock, and deletes it; wherever that fails, the text
// goes back out of the journal and the message stays. Closes msg_fd.
void take_message(Platform& platform, int msg_fd, const std::string& msg_path,
                  const UplinkEntry& uplink, const MessageDecision& decision,
                  std::vector<char>& block, int lock_wait, HarvestReport& report) {
  const char* list = uplink.path;
  const char* target = decision.target;
  const FileInfo& msg_info = decision.identity;
  // The message stays because of its list; one that failed (not one that
  // another run holds) is not converted this run either.
  auto stays = [&](const char* why) {
    report.left.push_back(shown_path(msg_path) + ": its list " + shown_path(list) + why);
    report.stays.push_back(report.left.back());
    platform.close(msg_fd);
  };
  // fault: the file at fault and why, "LIST.jnl: Permission denied".
  auto list_failed = [&](const char* said, const std::string& fault, const char* why) {
    report_path(platform, said, fault);
    report.failed_lists.push_back(list);
    stays(why);
  };
  if (!platform.seek(msg_fd, static_cast<int64_t>(MSG_HEADER_SIZE))) {
    platform.close(msg_fd);
    return;
  }
  // The reply waits in the journal until a conversion puts it into the
  // list, which must be a file.
  FileInfo list_info = platform.stat(target);
  char journal[JOURNAL_PATH_CAPACITY];
  int journal_fd = -1;
  if (!list_info.exists || list_info.is_regular)
    journal_fd = make_journal_path(target, journal)
                     ? lock_journal(platform, journal, journal_wait(report, journal, lock_wait))
                     : -1;
  if (journal_fd < 0) {
    if (journal_fd == Platform::LOCK_BUSY && journal_wait(report, journal, lock_wait))
      report.busy.push_back(journal);
    if (journal_fd != Platform::LOCK_BUSY) {
      std::string fault =
          list_info.exists && !list_info.is_regular
              ? std::string(list) + (list_info.is_dir ? ": a directory" : ": not a regular file")
              : journal_lock_failure(platform, list, journal_fd, journal);
      list_failed("Can't open ", fault, " cannot be opened");
      return;
    }
    report_path(platform, "Another run holds ", std::string(list) + JOURNAL_SUFFIX);
    stays(" cannot be opened");
    return;
  }
  // A reply is taken only for a list that this run can read, and so
  // convert: one that is there but not readable keeps it in the netmail.
  if (list_info.exists) {
    int list_fd = platform.open_read(target);
    if (list_fd < 0) {
      std::string reason = platform.error_reason();
      platform.close(journal_fd);
      list_failed("Can't read ", std::string(list) + ": " + reason, " cannot be read");
      return;
    }
    platform.close(list_fd);
  }
  FileVersion message = version_of(msg_info);
  JournalContents contents;
  // The texts are read only where a reply of that message is there.
  bool ok = read_journal(platform, journal_fd, FileInfo(), contents, JOURNAL_IDENTITIES);
  if (ok && journal_holds_message(contents, message))
    ok = read_journal(platform, journal_fd, FileInfo(), contents);
  int64_t size_before = contents.size;
  // A run that ended between the journal's sync and the delete left the
  // reply there already: it is not taken twice.
  bool held_already = false;
  if (ok && journal_holds_message(contents, message)) {
    ReplyTextSource held_text(platform, msg_fd, block, false, nullptr);
    held_already = journal_holds_message(contents, message, held_text);
    ok = held_already || platform.seek(msg_fd, static_cast<int64_t>(MSG_HEADER_SIZE));
  }
  if (ok && !held_already) {
    ReplyTextSource text(platform, msg_fd, block, false, nullptr);
    ok = append_journal_reply(platform, journal_fd, journal, uplink.kind, decision.kind, message,
                              decision.written, text);
  }
  auto undo = [&] {
    if (!held_already && platform.truncate(journal_fd, size_before)) platform.sync(journal_fd);
    platform.close(journal_fd);
  };
  if (!ok) {
    std::string reason = platform.error_reason();
    platform.close(journal_fd);
    list_failed("Can't write ", std::string(list) + JOURNAL_SUFFIX + ": " + reason,
                " cannot be written");
    return;
  }
  // The journal's name must still lead to the file the reply went into:
  // one removed (an empty file, to a clean-up) or replaced meanwhile holds
  // it for no later run.
  if (!same_file(platform.stat_handle(journal_fd), platform.stat(journal))) {
    undo();
    list_failed("Can't write ", std::string(list) + ": " + JOURNAL_LOST, " cannot be written");
    return;
  }
  // Only the message that was read is deleted, and only when it did not
  // change while it was copied: otherwise the text is taken back and the
  // message waits for the next run.
  FileInfo after = platform.stat_handle(msg_fd);
  platform.close(msg_fd);
  // The change time too: a file written anew in place with its time put
  // back shows no other size or modification time.
  if (!same_file(after, msg_info) || after.size != msg_info.size ||
      after.mtime_ns != msg_info.mtime_ns || after.ctime_ns != msg_info.ctime_ns ||
      !same_file(platform.stat(msg_path.c_str()), msg_info)) {
    undo();
    report.left.push_back(shown_path(msg_path) + ": changed while it was read");  // for the log
    report.stays.push_back(report.left.back());
    return;
  }
  if (!platform.remove(msg_path.c_str())) {
    std::string reason = platform.error_reason();
    undo();
    report_path(platform, "Can't delete ", msg_path + ": " + reason);
    report.stays.push_back(shown_path(msg_path) + ": cannot be deleted (" + reason + ")");
    return;
  }
  platform.close(journal_fd);
  note_harvested(report, msg_path, uplink, decision.kind);
}

}  // namespace

int journal_wait(const HarvestReport& report, const char* journal, int lock_wait) {
  for (const std::string& busy : report.busy)
    if (busy == journal) return 0;
  return lock_wait;
}

bool list_messages(Platform& platform, const char* dir, MessageList& messages) {
  messages = MessageList();
  bool listed = platform.list_files(dir, [&](const char* name) {
    if (!is_message_name(name)) return;
    messages.offsets.push_back(static_cast<uint32_t>(messages.names.size()));
    messages.names.append(name);
    messages.names.push_back('\0');
  });
  std::sort(messages.offsets.begin(), messages.offsets.end(), [&](uint32_t a, uint32_t b) {
    return message_name_less(messages.names.c_str() + a, messages.names.c_str() + b);
  });
  return listed;
}

void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report,
                     const std::vector<std::string>* list_paths, int lock_wait) {
  MessageList messages;
  if (!list_messages(platform, config.netmail_dir, messages)) {
    // The directory is there (the run took its lock in it) but cannot be
    // listed: said on every run, as nothing is harvested.
    std::string reason = platform.error_reason();
    report_path(platform, "Can't read ",
                std::string(*config.netmail_dir ? config.netmail_dir : "./") + ": " + reason);
    return;
  }
  std::vector<char> block(STREAM_BLOCK);
  std::string msg_path;
  ReplyParts parts(std::size(config.uplinks));
  for (size_t i = 0; i < messages.size(); ++i) {
    msg_path.assign(config.netmail_dir);
    msg_path.append(messages.name(i));
    int msg_fd = platform.open_message(msg_path.c_str());
    if (msg_fd < 0) {
      report.stays.push_back(shown_path(msg_path) + ": cannot be opened (" +
                             platform.error_reason() + ")");
      continue;
    }
    MessageDecision decision =
        decide_message(platform, msg_fd, msg_path, config, list_paths, block);
    if (parts.continues_taken(decision)) decision.verdict = TAKE;
    if (decision.verdict != TAKE) report.stays.push_back(shown_path(msg_path) + ": " + decision.why);
    switch (decision.verdict) {
      case TAKE: {
        size_t taken = report.messages.size();
        take_message(platform, msg_fd, msg_path, config.uplinks[decision.slot], decision, block,
                     lock_wait, report);
        if (report.messages.size() > taken) parts.taken(decision);
        continue;
      }
      case READ_ONLY:
        report.left.push_back(shown_path(msg_path) + ": read-only");  // for the log
        break;
      case ADDRESS_UNREADABLE:
        report.left.push_back(shown_path(msg_path) + ": unreadable address line");  // for the log
        break;
      case STILL_BEING_WRITTEN:
        report.left.push_back(shown_path(msg_path) + ": still being written");  // for the log
        break;
      case NO_AREAS:
        report_path(platform, "No areas in ", msg_path);
        break;
      default:
        break;
    }
    platform.close(msg_fd);
  }
}
