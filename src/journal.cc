// journal.cc: the journal beside each list and the list's lock.
#include "journal.h"

#include <algorithm>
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
// nothing else follows but, where written is given, a fifth one for it.
bool parse_version(std::string_view rest, FileVersion& v, int64_t* written = nullptr) {
  std::string text(rest);
  const char* p = text.c_str();
  uint64_t numbers[5] = {0, 0, 0, 0, 0};
  size_t count = 0;
  while (count < (written ? 5u : 4u) && *p) {
    if (*p != ' ' || !is_digit(static_cast<unsigned char>(p[1]))) return false;
    char* end = nullptr;
    numbers[count++] = std::strtoull(p + 1, &end, 10);
    p = end;
  }
  if (*p || count < 4) return false;
  if (written) *written = static_cast<int64_t>(numbers[4]);
  v.device = numbers[0];
  v.inode = numbers[1];
  v.size = static_cast<int64_t>(numbers[2]);
  v.mtime_ns = static_cast<int64_t>(numbers[3]);
  return true;
}

// The rest of the first line: " word" and, where recorded, " date".
bool parse_list_line(std::string_view rest, JournalContents& contents) {
  if (rest.empty() || rest[0] != ' ') return false;
  std::string_view word = rest.substr(1);
  size_t blank = word.find(' ');
  std::string_view date =
      blank == std::string_view::npos ? std::string_view() : word.substr(blank + 1);
  word = word.substr(0, blank);
  auto digit = [](char c) { return is_digit(static_cast<unsigned char>(c)); };
  if (date.size() > 18 || !std::all_of(date.begin(), date.end(), digit)) return false;
  if (blank != std::string_view::npos && date.empty()) return false;
  TosserKind kind = TOSSER_AUTO;
  std::string_view from_name;
  if (!parse_tosser_word(word, kind, from_name)) return false;
  contents.has_list_kind = true;
  contents.list_kind = kind;
  contents.newest_whole = date.empty() ? 0 : std::strtoll(std::string(date).c_str(), nullptr, 10);
  return true;
}

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

std::string journal_header(TosserKind list_kind, int64_t newest_whole) {
  std::string line = std::string(JOURNAL_LIST) + " " + robot_rules(list_kind).word;
  if (newest_whole > 0) {
    line += ' ';
    line += std::to_string(newest_whole);
  }
  return line + "\r\n";
}

bool journal_may_hold_replies(const FileInfo& journal, TosserKind list_kind) {
  // Its first line alone: without a date, or with one of this century.
  return journal.size > 0 &&
         journal.size != static_cast<int64_t>(journal_header(list_kind).size()) &&
         journal.size != static_cast<int64_t>(journal_header(list_kind, 1000000000).size());
}

std::string journal_word_refusal(const JournalContents& contents, TosserKind list_kind) {
  if (!contents.has_list_kind || contents.list_kind == list_kind) return std::string();
  return std::string("its journal says it is converted as ") +
         robot_rules(contents.list_kind).word + ", not " + robot_rules(list_kind).word +
         " (another configuration shares it)";
}

// A reply of no known date keeps its place behind the one in front of it.
void order_replies(std::vector<JournalReply>& replies, int64_t newest_whole) {
  std::vector<int64_t> key(replies.size());
  int64_t last = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    if (replies[i].written > 0) last = replies[i].written;
    key[i] = last;
    replies[i].older = replies[i].written > 0 && replies[i].written < newest_whole;
  }
  std::vector<size_t> order(replies.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<JournalReply> sorted;
  sorted.reserve(replies.size());
  for (size_t i : order) sorted.push_back(std::move(replies[i]));
  replies = std::move(sorted);
}

int lock_journal(Platform& platform, const char* journal_path, int wait_seconds) {
  // A link there would be opened by no run (the lock follows none): said as
  // the journal's fault, not as the list's.
  std::string resolved;
  if (!platform.real_path(journal_path, resolved) || resolved != journal_path)
    return JOURNAL_SYMLINK;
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

std::string journal_lock_reason(Platform& platform, int result, const char* journal_path) {
  if (result == JOURNAL_SYMLINK)
    return "its journal " + std::string(file_name(journal_path)) + " is a symbolic link";
  if (result == JOURNAL_LINKED) return "its journal is a second name of another file";
  if (result == JOURNAL_MOVING) return "its journal was replaced each time it was locked";
  return platform.error_reason();
}

std::string journal_lock_failure(Platform& platform, const char* list, int result,
                                 const char* journal_path) {
  std::string reason = journal_lock_reason(platform, result, journal_path);
  // The system's refusal is the journal file's; what was wrong with the
  // journal's name is said of the list.
  if (result == JOURNAL_LINKED || result == JOURNAL_MOVING || result == JOURNAL_SYMLINK)
    return shown_path(list) + ": " + reason;
  return shown_path(std::string(list) + JOURNAL_SUFFIX) + ": " + reason;
}

bool read_journal(Platform& platform, int fd, const FileInfo& list, JournalContents& contents,
                  JournalReading reading) {
  contents = JournalContents();
  if (!platform.seek(fd, 0)) return false;
  FileSource source(platform, fd);
  TextReader in(source);
  char piece[LINE_CAPACITY];
  bool in_reply = false;
  bool at_line_start = true;
  JournalReply reply;
  FileVersion list_version = version_of(list);
  bool first_piece = true;
  for (;;) {
    if (reading == JOURNAL_IDENTITIES && at_line_start && !first_piece) {
      // A line that is no control line is text, which is not kept.
      int next = in.peek();
      if (next > 0 && next != '\x01' && next != '\r' && next != CTRL_Z) {
        in.skip_line();
        continue;
      }
    }
    size_t n = in.read_line(piece);
    if (n == 0) break;
    bool starts_line = at_line_start;
    at_line_start = piece[n - 1] == '\n';
    std::string_view line(piece, at_line_start ? n - 1 : n);
    bool first_line = first_piece;
    first_piece = false;
    if (first_line && at_line_start && line.substr(0, JOURNAL_LIST.size()) == JOURNAL_LIST) {
      if (parse_list_line(line.substr(JOURNAL_LIST.size()), contents))
        contents.header_size = static_cast<int64_t>(in.consumed());
      continue;
    }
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
      int64_t written = 0;
      if (line.substr(0, JOURNAL_END.size()) == JOURNAL_END && in_reply &&
          parse_version(line.substr(JOURNAL_END.size()), v, &written)) {
        reply.message = v;
        reply.written = written;
        // Grown line by line: it keeps only what it holds, as many wait.
        reply.text.shrink_to_fit();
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
  order_replies(contents.replies, contents.newest_whole);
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

bool append_journal_reply(Platform& platform, int fd, const char* journal_path,
                          TosserKind list_kind, TosserKind kind, const FileVersion& message,
                          int64_t written, ByteSource& body) {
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
  if (size_before == 0) {
    out.write(JOURNAL_LIST);
    out.write(" ");
    out.write(robot_rules(list_kind).word);
    out.newline();
  }
  out.write(NEW_TEXT_MARKER);
  out.write(" ");
  out.write(robot_rules(kind).word);
  out.newline();
  bool ok = out.flush();
  // A stream block: not zero-filled, and the one a reader used before.
  StreamBuffer block(STREAM_BLOCK);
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
    if (written > 0) {
      out.write(" ");
      out.write(std::to_string(written));
    }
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

bool clear_journal(Platform& platform, int fd, const JournalContents& contents,
                   TosserKind list_kind, int64_t newest_whole) {
  if (contents.has_list_kind && contents.list_kind == list_kind &&
      contents.newest_whole == newest_whole)
    return platform.truncate(fd, contents.header_size) && platform.sync(fd);
  // The new first line over the old one, then the rest cut off: a run that
  // ends in between leaves the replies behind it, whose APPLIED line says
  // that the list holds them, and at worst the remains of a line that was
  // partly overwritten, which belongs to no reply.
  std::string header = journal_header(list_kind, newest_whole);
  return platform.seek(fd, 0) && platform.write(fd, header.data(), header.size()) &&
         platform.truncate(fd, static_cast<int64_t>(header.size())) && platform.sync(fd);
}
