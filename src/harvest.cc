// harvest.cc: the netmail list harvester.
#include "harvest.h"

#include <algorithm>
#include <cstring>

#include "convert.h"
#include "decision.h"
#include "journal.h"
#include "robots/robots.h"

namespace {

void report_path(Platform& platform, const char* what, const std::string& path) {
  platform.print(what + path + "\n");
}

// Records a message appended at offset of its list, read by the rules of kind.
void note_harvested(HarvestReport& report, const std::string& msg_path,
                    const UplinkEntry& uplink, int64_t offset, TosserKind kind) {
  if (std::none_of(report.lists.begin(), report.lists.end(),
                   [&](const HarvestedList& l) { return l.path == uplink.path; })) {
    report.lists.push_back({uplink.path, offset});
  }
  std::string line = msg_path + " from " + uplink.address_text + " -> " + uplink.path;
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

// Reads the start of the body into block, from the message's current
// position, up to the end of its control lines; filled receives the bytes
// read, which the copy then takes first. False when the message cannot be
// read.
static_assert(KludgeScanner::SCAN_LIMIT < STREAM_BLOCK);
bool scan_kludges(Platform& platform, int msg_fd, std::vector<char>& block, size_t& filled,
                  MsgKludges& kludges) {
  KludgeScanner scanner;
  filled = 0;
  while (!scanner.done()) {
    int64_t n = platform.read(msg_fd, block.data() + filled, block.size() - filled);
    if (n < 0) return false;
    if (n == 0) break;
    scanner.feed(block.data() + filled, static_cast<size_t>(n));
    filled += static_cast<size_t>(n);
  }
  scanner.finish();
  kludges = scanner.kludges();
  return true;
}

// Reads the body once before anything is written: whether it ends with its
// zero byte, as a message the tosser has finished writing does.
bool body_is_terminated(Platform& platform, int msg_fd, std::vector<char>& block) {
  for (;;) {
    int64_t n = platform.read(msg_fd, block.data(), block.size());
    if (n <= 0) return false;
    if (std::memchr(block.data(), '\0', static_cast<size_t>(n))) return true;
  }
}

namespace {

// A message's address as the header and its control lines give it.
struct MsgAddress {
  uint16_t net;
  uint16_t node;
  uint16_t point;
  bool has_zone;
  uint16_t zone;
};

bool address_matches(const FtnAddress& configured, const MsgAddress& msg) {
  return configured.net == msg.net && configured.node == msg.node &&
         configured.point == msg.point &&
         (configured.any_zone || !msg.has_zone || configured.zone == msg.zone);
}

FtnAddress uplink_address(const UplinkEntry& uplink) {
  FtnAddress a;
  a.net = uplink.net;
  a.node = uplink.node;
  a.zone = uplink.zone;
  a.point = uplink.point;
  a.any_zone = uplink.any_zone;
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
  FtnAddress a;
  a.net = config.own_net;
  a.node = config.own_node;
  a.zone = config.own_zone;
  a.point = config.own_point;
  a.any_zone = config.own_any_zone;
  return a;
}

// The test of a list reply that needs neither address nor robot.
bool is_robot_list_reply(const MsgHeader& header) {
  return (header.attribute & MSG_REFUSED_ATTRIBUTES) == 0;
}

// Whether the message goes to an own address whose sysop it names; with
// exact false, the zone and point are left out of the test.
bool to_own_address(const MsgHeader& header, const MsgAddress& dest, bool exact,
                    const Config& config) {
  for (uint32_t i = 0; i < own_address_count(config); ++i) {
    const char* sysop_name = nullptr;
    FtnAddress own = own_address(config, i, sysop_name);
    bool matches = exact ? address_matches(own, dest)
                         : own.net == dest.net && own.node == dest.node;
    if (matches && equals_ignoring_case(header.to_user_name, sysop_name)) return true;
  }
  return false;
}

}  // namespace

bool is_reply_candidate(const MsgHeader& header, const Config& config) {
  if (!is_robot_list_reply(header)) return false;
  MsgAddress dest{header.dest_net, header.dest_node, 0, false, 0};
  if (!to_own_address(header, dest, false, config)) return false;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    if (uplink.net == header.orig_net && uplink.node == header.orig_node &&
        robot_header_matches(uplink, header))
      return true;
  }
  return false;
}

int match_uplink(const MsgHeader& header, const MsgKludges& kludges, const Config& config) {
  if (!is_robot_list_reply(header)) return -1;
  MsgAddress dest{header.dest_net, header.dest_node, kludges.dest_point, kludges.has_intl,
                  kludges.dest_zone};
  if (!to_own_address(header, dest, true, config)) return -1;
  MsgAddress orig{header.orig_net, header.orig_node, kludges.orig_point, kludges.has_intl,
                  kludges.orig_zone};
  for (uint32_t i = 0; i < config.uplink_count; ++i)
    if (address_matches(uplink_address(config.uplinks[i]), orig) &&
        robot_header_matches(config.uplinks[i], header))
      return static_cast<int>(i);
  return -1;
}

int select_uplink(const MsgHeader& header, const Config& config) {
  return match_uplink(header, MsgKludges(), config);
}

BodyState copy_body(BodyState state, const char* data, size_t size, TextWriter& out) {
  const char* end = data + size;
  const char* p = data;
  while (p != end) {
    switch (state) {
      case AFTER_CR:
        // CR LF is one line end, as a body written on a Unix host has them.
        if (*p == '\n') {
          ++p;
          state = LINE_START;
          break;
        }
        [[fallthrough]];
      case LINE_START:
        if (*p == 0x01) {
          state = CONTROL_LINE;
          ++p;
          break;
        }
        if (*p == CTRL_Z) {
          ++p;
          break;
        }
        if (*p == '\0') return BODY_END;
        if (*p == '\r' || *p == '\n') {
          out.newline();
          state = *p++ == '\r' ? AFTER_CR : LINE_START;
          break;
        }
        state = TEXT_LINE;
        [[fallthrough]];
      case TEXT_LINE: {
        // A run of text up to the CR or LF that ends the line, the zero byte
        // that ends the body, or a Ctrl-Z, which a peer could send to cut
        // the list short and is never copied.
        const char* run = p;
        while (p != end && *p != '\r' && *p != '\n' && *p != '\0' && *p != CTRL_Z) ++p;
        out.write(run, static_cast<size_t>(p - run));
        if (p == end) break;
        if (*p == CTRL_Z) {
          ++p;
          break;
        }
        out.newline();
        if (*p == '\0') return BODY_END;
        state = *p++ == '\r' ? AFTER_CR : LINE_START;
        break;
      }
      case CONTROL_LINE:
        while (p != end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
        if (p == end) break;
        if (*p == '\0') return BODY_END;
        state = *p++ == '\r' ? AFTER_CR : LINE_START;
        break;
      case BODY_END:
        return BODY_END;
    }
  }
  return state;
}

void end_body(BodyState state, TextWriter& out) {
  // The body's open last line is ended, so that the next reply's first line
  // is never glued to it.
  if (state == TEXT_LINE) out.newline();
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


}  // namespace

void harvest_netmail(Platform& platform, const Config& config, HarvestReport& report,
                     const std::vector<std::string>* list_paths, int lock_wait) {
  // All names of the directory, end to end in one arena.
  std::string names;
  std::vector<uint32_t> offsets;
  bool listed = platform.list_files(config.netmail_dir, [&](const char* name) {
    if (!is_message_name(name)) return;
    offsets.push_back(static_cast<uint32_t>(names.size()));
    names.append(name);
    names.push_back('\0');
  });
  if (!listed || offsets.empty()) return;
  std::sort(offsets.begin(), offsets.end(), [&](uint32_t a, uint32_t b) {
    return message_name_less(names.c_str() + a, names.c_str() + b);
  });

  std::vector<char> block(STREAM_BLOCK);
  unsigned char msg_header[MSG_HEADER_SIZE];
  std::string msg_path;
  for (uint32_t offset : offsets) {
    msg_path.assign(config.netmail_dir);
    msg_path.append(names.c_str() + offset);
    int msg_fd = platform.open_read_write(msg_path.c_str());
    if (msg_fd < 0) continue;
    bool candidate = false;
    MsgHeader header;
    if (read_fully(platform, msg_fd, reinterpret_cast<char*>(msg_header), MSG_HEADER_SIZE) ==
        static_cast<int64_t>(MSG_HEADER_SIZE)) {
      header = parse_msg_header(msg_header);
      candidate = is_reply_candidate(header, config);
    }
    // Only a candidate is asked more: a regular file, writable by its owner
    // (read-only even for root otherwise), whose control lines name an
    // uplink, whose list can be reached.
    FileInfo msg_info;
    if (candidate) msg_info = platform.stat_handle(msg_fd);
    if (!msg_info.is_regular || !msg_info.owner_writable) {
      if (msg_info.is_regular) report.left.push_back(msg_path + ": read-only");  // for the log
      platform.close(msg_fd);
      continue;
    }
    MsgKludges kludges;
    size_t filled = 0;
    int slot = -1;
    if (scan_kludges(platform, msg_fd, block, filled, kludges))
      slot = match_uplink(header, kludges, config);
    const char* list = slot >= 0 ? config.uplinks[slot].path : nullptr;
    const char* target = list && list_paths ? (*list_paths)[slot].c_str() : list;
    if (!target || !*target) {
      platform.close(msg_fd);
      continue;
    }
    // A message that the tosser may still be writing waits for the next run.
    if (platform.now_ns() - msg_info.mtime_ns < SETTLE_SECONDS * 1000000000LL &&
        !std::memchr(block.data(), '\0', filled) && !body_is_terminated(platform, msg_fd, block)) {
      report.left.push_back(msg_path + ": still being written");  // for the log
      platform.close(msg_fd);
      continue;
    }
    // Only a robot's list answer is taken, and only one that yields areas.
    ReplyCheck check =
        check_reply(platform, msg_path.c_str(), msg_info, header, config.uplinks[slot], block);
    if (check.verdict != LIST_REPLY) {
      if (check.verdict == NO_AREAS) report_path(platform, "No areas in ", msg_path);
      platform.close(msg_fd);
      continue;
    }
    TosserKind kind = config.uplinks[slot].kind == TOSSER_AUTO ? check.kind
                                                              : config.uplinks[slot].kind;
    if (!platform.seek(msg_fd, static_cast<int64_t>(MSG_HEADER_SIZE))) {
      platform.close(msg_fd);
      continue;
    }
    // The reply waits in the list's journal, under the list's own lock,
    // until the conversion puts it into the list, which must be a file.
    FileInfo list_info = platform.stat(target);
    if (list_info.exists && !list_info.is_regular) {
      report_path(platform, "Can't open ", list);
      platform.close(msg_fd);
      continue;
    }
    char journal[JOURNAL_PATH_CAPACITY];
    std::string journal_name = std::string(list) + JOURNAL_SUFFIX;
    int journal_fd = make_journal_path(target, journal) ? lock_journal(platform, journal, lock_wait)
                                                        : -1;
    if (journal_fd < 0) {
      if (journal_fd == Platform::LOCK_BUSY)
        report_path(platform, "Another run holds ", journal_name);
      else
        report_path(platform, "Can't open ", list);
      platform.close(msg_fd);
      continue;
    }
    FileVersion message = version_of(msg_info);
    JournalContents contents;
    bool ok = read_journal(platform, journal_fd, FileInfo(), contents);
    int64_t size_before = contents.size;
    // A run that ended between the journal's sync and the delete left the
    // reply there already: it is not taken twice.
    bool held_already = ok && journal_holds_message(contents, message);
    if (ok && !held_already) {
      ok = append_journal_reply(platform, journal_fd, journal, kind, message, [&](TextWriter& out) {
        BodyState state = LINE_START;
        while (state != BODY_END) {
          int64_t n = platform.read(msg_fd, block.data(), block.size());
          if (n < 0) return false;
          if (n == 0) break;
          state = copy_body(state, block.data(), static_cast<size_t>(n), out);
        }
        end_body(state, out);
        return true;
      });
    }
    auto undo = [&] {
      if (!held_already && platform.truncate(journal_fd, size_before)) platform.sync(journal_fd);
      platform.close(journal_fd);
    };
    if (!ok) {
      platform.close(journal_fd);
      report_path(platform, "Can't write ", list);
      platform.close(msg_fd);
      continue;
    }
    // Only the message that was read is deleted, and only when it did not
    // change while it was copied: otherwise the text is taken back and the
    // message waits for the next run.
    FileInfo after = platform.stat_handle(msg_fd);
    platform.close(msg_fd);
    if (!same_file(after, msg_info) || after.size != msg_info.size ||
        after.mtime_ns != msg_info.mtime_ns ||
        !same_file(platform.stat(msg_path.c_str()), msg_info)) {
      undo();
      report.left.push_back(msg_path + ": changed while it was read");  // for the log
      continue;
    }
    if (!platform.remove(msg_path.c_str())) {
      undo();
      report_path(platform, "Can't delete ", msg_path);
      continue;
    }
    platform.close(journal_fd);

    note_harvested(report, msg_path, config.uplinks[slot], size_before, kind);
  }
}
