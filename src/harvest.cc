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
  auto list_failed = [&](const char* said, const std::string& reason, const char* why) {
    report_path(platform, said, std::string(list) + ": " + reason);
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
      std::string reason = list_info.exists && !list_info.is_regular
                               ? (list_info.is_dir ? "a directory" : "not a regular file")
                               : journal_lock_reason(platform, journal_fd);
      list_failed("Can't open ", reason, " cannot be opened");
      return;
    }
    report_path(platform, "Another run holds ", std::string(list) + JOURNAL_SUFFIX);
    stays(" cannot be opened");
    return;
  }
  FileVersion message = version_of(msg_info);
  JournalContents contents;
  bool ok = read_journal(platform, journal_fd, FileInfo(), contents);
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
    ok = append_journal_reply(platform, journal_fd, journal, decision.kind, message, text);
  }
  auto undo = [&] {
    if (!held_already && platform.truncate(journal_fd, size_before)) platform.sync(journal_fd);
    platform.close(journal_fd);
  };
  if (!ok) {
    std::string reason = platform.error_reason();
    platform.close(journal_fd);
    list_failed("Can't write ", reason, " cannot be written");
    return;
  }
  // The journal's name must still lead to the file the reply went into:
  // one removed (an empty file, to a clean-up) or replaced meanwhile holds
  // it for no later run.
  if (!same_file(platform.stat_handle(journal_fd), platform.stat(journal))) {
    undo();
    list_failed("Can't write ", JOURNAL_LOST, " cannot be written");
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
