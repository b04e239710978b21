// journal.cc: the journal beside each list and the list's lock.
#include "journal.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert.h"
#include "paths.h"
#include "robots/robots.h"

bool make_journal_path(const char* list_path, char* journal_path) {
  size_t len = std::strlen(list_path);
  if (len + sizeof JOURNAL_SUFFIX > JOURNAL_PATH_CAPACITY) return false;
  std::memcpy(journal_path, list_path, len);
  std::memcpy(journal_path + len, JOURNAL_SUFFIX, sizeof JOURNAL_SUFFIX);
  return true;
}

FileVersion version_of(const FileInfo& info) {
  return {info.device, info.inode, info.size, info.mtime_ns};
}

namespace {

std::string version_text(const FileVersion& v) {
  std::string text;
  for (uint64_t n : {v.device, v.inode, static_cast<uint64_t>(v.size),
                     static_cast<uint64_t>(v.mtime_ns)}) {
    text += ' ';
    text += std::to_string(n);
  }
  return text;
}

// The four numbers behind a line's key; false unless all are there and
// nothing else follows.
bool parse_version(std::string_view rest, FileVersion& v) {
  std::string text(rest);
  const char* p = text.c_str();
  uint64_t numbers[4];
  for (uint64_t& n : numbers) {
    if (*p != ' ' || !is_digit(static_cast<unsigned char>(p[1]))) return false;
    char* end = nullptr;
    n = std::strtoull(p + 1, &end, 10);
    p = end;
  }
  if (*p) return false;
  v.device = numbers[0];
  v.inode = numbers[1];
  v.size = static_cast<int64_t>(numbers[2]);
  v.mtime_ns = static_cast<int64_t>(numbers[3]);
  return true;
}

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

int lock_journal(Platform& platform, const char* journal_path, int wait_seconds) {
  // A name that someone removed or replaced while this run waited leads
  // to another file than the one locked: the lock would hold for no one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = platform.lock(journal_path, wait_seconds);
    if (fd < 0) return fd;
    FileInfo held = platform.stat_handle(fd);
    // A second name of another file (a hard link planted there) is no
    // journal: the replies would go into that file, and the clearing would
    // empty it.
    if (held.is_regular && held.links != 1) {
      platform.close(fd);
      return JOURNAL_LINKED;
    }
    if (held.is_regular && same_file(held, platform.stat(journal_path))) {
      // The lock holds on a journal that is there but not this run's to
      // write (another user's, left by a run as root): no reply could go
      // in nor be cleared out. Refused here, with the system's reason.
      // A handle's close that works leaves the system's reason as it was.
      if (platform.can_write(journal_path)) return fd;
      platform.close(fd);
      return -1;
    }
    platform.close(fd);
  }
  return JOURNAL_MOVING;
}

std::string journal_lock_reason(Platform& platform, int result) {
  if (result == JOURNAL_LINKED) return "its journal is a second name of another file";
  if (result == JOURNAL_MOVING) return "its journal was replaced each time it was locked";
  return platform.error_reason();
}

std::string journal_lock_failure(Platform& platform, const char* list, int result) {
  std::string reason = journal_lock_reason(platform, result);
  // The system's refusal is the journal file's; what was wrong with the
  // journal's name is said of the list.
  if (result == JOURNAL_LINKED || result == JOURNAL_MOVING) return shown_path(list) + ": " + reason;
  return shown_path(std::string(list) + JOURNAL_SUFFIX) + ": " + reason;
}

bool read_journal(Platform& platform, int fd, const FileInfo& list, JournalContents& contents) {
  contents = JournalContents();
  if (!platform.seek(fd, 0)) return false;
  FileSource source(platform, fd);
  TextReader in(source);
  char piece[LINE_CAPACITY];
  bool in_reply = false;
  bool at_line_start = true;
  JournalReply reply;
  FileVersion list_version = version_of(list);
  while (size_t n = in.read_line(piece)) {
    bool starts_line = at_line_start;
    at_line_start = piece[n - 1] == '\n';
    std::string_view line(piece, at_line_start ? n - 1 : n);
    if (starts_line && !line.empty() && line[0] == '\x01') {
      if (line.substr(0, NEW_TEXT_MARKER.size()) == NEW_TEXT_MARKER &&
          (line.size() == NEW_TEXT_MARKER.size() || line[NEW_TEXT_MARKER.size()] == ' ')) {
        // A reply that was begun and never ended was cut short: its
        // message is still in the netmail directory.
        reply = JournalReply();
        reply.kind = marked_kind(piece, line.size());
        in_reply = true;
        continue;
      }
      FileVersion v;
      if (line.substr(0, JOURNAL_END.size()) == JOURNAL_END && in_reply &&
          parse_version(line.substr(JOURNAL_END.size()), v)) {
        reply.message = v;
        contents.replies.push_back(std::move(reply));
        reply = JournalReply();
        in_reply = false;
        continue;
      }
      if (line.substr(0, JOURNAL_APPLIED.size()) == JOURNAL_APPLIED &&
          parse_version(line.substr(JOURNAL_APPLIED.size()), v)) {
        contents.has_applied = true;
        // The list is that version: what came before is in it. Another
        // version was never put in place (or was replaced since): applying
        // the replies again is harmless, as each area is in a list once.
        if (list.exists && v == list_version) contents.replies.clear();
        in_reply = false;
        continue;
      }
      in_reply = false;  // a line this version does not know: nothing to trust
      continue;
    }
    if (in_reply) {
      reply.text.append(line);
      if (at_line_start) reply.text.append("\r\n");
    }
  }
  contents.size = static_cast<int64_t>(in.consumed());
  return !in.failed();
}

namespace {

// The text of a reply as the journal gives it back: each whole line ended
// by CR LF, a long line's pieces joined.
bool reply_text_of(ByteSource& body, std::string& text) {
  TextReader in(body);
  char piece[LINE_CAPACITY];
  while (size_t n = in.read_line(piece)) {
    bool ends_line = piece[n - 1] == '\n';
    text.append(piece, ends_line ? n - 1 : n);
    if (ends_line) text.append("\r\n");
  }
  // The journal ends an open last line.
  if (!text.empty() && text.back() != '\n') text.append("\r\n");
  return !in.failed();
}

}  // namespace

bool journal_holds_message(const JournalContents& contents, const FileVersion& message) {
  for (const JournalReply& reply : contents.replies)
    if (reply.message == message) return true;
  return false;
}

bool journal_holds_message(const JournalContents& contents, const FileVersion& message,
                           ByteSource& body) {
  if (!journal_holds_message(contents, message)) return false;
  // A file of that name, size and time may still be another message (written
  // anew in place, its time put back): only the same text is the same reply.
  std::string text;
  if (!reply_text_of(body, text)) return false;
  for (const JournalReply& reply : contents.replies)
    if (reply.message == message && reply.text == text) return true;
  return false;
}

bool append_journal_reply(Platform& platform, int fd, const char* journal_path, TosserKind kind,
                          const FileVersion& message, ByteSource& body) {
  FileInfo info = platform.stat_handle(fd);
  if (!info.exists) return false;
  int64_t size_before = info.size;
  // A line cut short by a killed run ends before the new reply begins.
  bool fresh_line = false;
  if (size_before > 0) {
    char last = 0;
    if (!platform.seek(fd, size_before - 1) || platform.read(fd, &last, 1) != 1) return false;
    fresh_line = last != '\n';
  }
  if (!platform.seek(fd, size_before)) return false;
  FileSink sink(platform, fd);
  sink.position = size_before;
  TextWriter out(sink, MIN_STREAM_BLOCK * 8);
  if (fresh_line) out.newline();
  out.write(NEW_TEXT_MARKER);
  out.write(" ");
  out.write(robot_rules(kind).word);
  out.newline();
  bool ok = out.flush();
  std::vector<char> block(STREAM_BLOCK);
  bool ends_line = true;
  while (ok) {
    int64_t n = body.read(block.data(), block.size());
    if (n == 0) break;
    ok = n > 0 && sink.write(block.data(), static_cast<size_t>(n));
    if (ok) ends_line = block[static_cast<size_t>(n) - 1] == '\n';
  }
  if (ok) {
    if (!ends_line) out.newline();
    out.write(JOURNAL_END);
    out.write(version_text(message));
    out.newline();
    ok = out.flush() && platform.sync(fd);
  }
  // The journal's own name is made durable with its first reply.
  if (ok && size_before == 0) ok = platform.sync_dir(journal_path);
  if (!ok && platform.truncate(fd, size_before)) platform.sync(fd);
  return ok;
}

bool journal_mark_applied(Platform& platform, int fd, const FileVersion& new_list) {
  FileInfo info = platform.stat_handle(fd);
  if (!info.exists || !platform.seek(fd, info.size)) return false;
  FileSink sink(platform, fd);
  TextWriter out(sink, MIN_STREAM_BLOCK * 8);
  if (info.size > 0) {
    char last = 0;
    if (!platform.seek(fd, info.size - 1) || platform.read(fd, &last, 1) != 1) return false;
    if (last != '\n') out.newline();
  }
  out.write(JOURNAL_APPLIED);
  out.write(version_text(new_list));
  out.newline();
  return out.flush() && platform.sync(fd);
}

bool clear_journal(Platform& platform, int fd) {
  return platform.truncate(fd, 0) && platform.sync(fd);
}
