// journal.cc: the journal beside each list and the list's lock.
#include "journal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "paths.h"
#include "robots/robots.h"

bool make_journal_path(const char* list_path, char* journal_path) {
  size_t len = std::strlen(list_path);
  if (len + sizeof JOURNAL_SUFFIX > JOURNAL_PATH_CAPACITY) return false;
  std::memcpy(journal_path, list_path, len);
  std::memcpy(journal_path + len, JOURNAL_SUFFIX, sizeof JOURNAL_SUFFIX);
  return true;
}

TosserKind marked_kind(const char* line, size_t len) {
  std::string_view word(line + NEW_TEXT_MARKER.size(), len - NEW_TEXT_MARKER.size());
  while (!word.empty() && is_white(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
  while (!word.empty() && is_white(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
  TosserKind kind = TOSSER_AUTO;
  std::string_view from_name;
  if (!parse_tosser_word(word, kind, from_name)) return TOSSER_AUTO;
  return kind;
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

bool any_journal_holds(Platform& platform, const std::vector<std::string>& list_paths,
                       const FileVersion& message) {
  for (const std::string& list : list_paths) {
    char journal[JOURNAL_PATH_CAPACITY];
    if (list.empty() || !make_journal_path(list.c_str(), journal)) continue;
    int fd = platform.open_read(journal);
    if (fd < 0) continue;
    JournalContents contents;
    bool held = read_journal(platform, fd, FileInfo(), contents, JOURNAL_IDENTITIES) &&
                journal_holds_message(contents, message);
    platform.close(fd);
    if (held) return true;
  }
  return false;
}

bool append_journal_reply(Platform& platform, int fd, const char* journal_path,
                          TosserKind list_kind, TosserKind kind, const FileVersion& message,
                          int64_t written, ByteSource& body, bool durable) {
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
    ok = out.flush() && (!durable || platform.sync(fd));
  }
  // The journal's own name is made durable with its first reply.
  if (ok && durable && size_before == 0) ok = platform.sync_dir(journal_path);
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

int journal_wait(const std::vector<std::string>& busy, const char* journal, int lock_wait) {
  for (const std::string& kept : busy)
    if (kept == journal) return 0;
  return lock_wait;
}

// A journal that the batch holds locked.
struct ReplyBatch::Journal {
  std::string path;
  std::string name;  // its list as configured, for the lines
  int fd = -1;
  JournalContents contents;  // the identities it held when it was locked
  int64_t end = 0;           // its length with the batch's replies
  bool written = false;      // the batch put a reply into it
  bool name_new = false;     // it was empty then: its name is synced too
  bool failed = false;       // its sync failed: none of its messages go
  std::string fault;
};

// A reply that the batch handed over, and its message.
struct ReplyBatch::Entry {
  size_t journal = 0;
  int64_t start = 0;  // its bytes in the journal: none for one held already
  int64_t end = 0;
  bool held_already = false;
  FileVersion message;
  std::function<Removal()> remove;
  Delivery result = Delivery::DONE;
  std::string fault;
};

ReplyBatch::ReplyBatch(Platform& platform, int lock_wait, std::vector<std::string>& busy)
    : platform_(platform), lock_wait_(lock_wait), busy_(busy) {}

size_t ReplyBatch::size() const { return entries_.size(); }

// A batch left unfinished leaves its replies in their journals and their
// messages in their sources: the next run finds each held already.
ReplyBatch::~ReplyBatch() {
  for (Journal& journal : journals_)
    if (journal.fd >= 0) platform_.close(journal.fd);
}

Delivery ReplyBatch::add(const HandedReply& reply, std::string& fault) {
  // A message met twice is looked for in its journal once the first is
  // on the disk.
  for (const Entry& entry : entries_)
    if (entry.message == reply.message) return Delivery::FINISH_FIRST;
  char path[JOURNAL_PATH_CAPACITY] = {};
  make_journal_path(reply.target, path);
  // The reply waits in the journal until a conversion puts it into the
  // list, which must be a file.
  FileInfo list = platform_.stat(reply.target);
  if (list.exists && !list.is_regular) {
    fault = shown_path(reply.name) + (list.is_dir ? ": a directory" : ": not a regular file");
    return Delivery::CANT_OPEN;
  }
  size_t at = 0;
  while (at < journals_.size() && journals_[at].path != path) ++at;
  const bool locked = at < journals_.size();
  int fd = locked ? journals_[at].fd : -1;
  if (!locked) {
    const int wait_seconds = journal_wait(busy_, path, lock_wait_);
    // No run waits for a lock while it keeps others.
    if (*path && wait_seconds && !entries_.empty()) {
      fd = lock_journal(platform_, path, 0);
      if (fd == Platform::LOCK_BUSY) return Delivery::FINISH_FIRST;
    } else {
      fd = *path ? lock_journal(platform_, path, wait_seconds) : -1;
    }
    if (fd == Platform::LOCK_BUSY) {
      if (wait_seconds) busy_.push_back(path);
      return Delivery::LIST_BUSY;
    }
    if (fd < 0) {
      fault = journal_lock_failure(platform_, reply.name, fd, path);
      return Delivery::CANT_OPEN;
    }
  }
  auto let_go = [&] {
    if (!locked) platform_.close(fd);
  };
  // A reply is taken only for a list that this run can read, and so
  // convert: one that is there but not readable keeps it in its source.
  if (list.exists) {
    int list_fd = platform_.open_read(reply.target);
    if (list_fd < 0) {
      fault = shown_path(reply.name) + ": " + platform_.error_reason();
      let_go();
      return Delivery::CANT_READ_LIST;
    }
    platform_.close(list_fd);
  }
  auto cant_write = [&] {
    // The system's refusal is the journal's.
    fault = shown_path(std::string(reply.name) + JOURNAL_SUFFIX) + ": " + platform_.error_reason();
    let_go();
    return Delivery::CANT_WRITE;
  };
  JournalContents read;
  if (!locked && !read_journal(platform_, fd, FileInfo(), read, JOURNAL_IDENTITIES))
    return cant_write();
  const JournalContents& contents = locked ? journals_[at].contents : read;
  // A run that ended between the journal's sync and the delete left the
  // reply there already: it is not taken twice. Only with the very text:
  // the same file or place in a base may hold another message by now.
  // The texts are read only where a reply of that message is there.
  bool held_already = false;
  if (journal_holds_message(contents, reply.message)) {
    JournalContents texts;
    if (!read_journal(platform_, fd, FileInfo(), texts)) return cant_write();
    std::unique_ptr<ByteSource> held = reply.text();
    if (!held) {
      let_go();
      return Delivery::TEXT_FAILED;
    }
    held_already = journal_holds_message(texts, reply.message, *held);
  }
  const int64_t start = locked ? journals_[at].end : read.size;
  int64_t end = start;
  if (!held_already) {
    std::unique_ptr<ByteSource> text = reply.text();
    if (!text) {
      let_go();
      return Delivery::TEXT_FAILED;
    }
    if (!append_journal_reply(platform_, fd, path, reply.list_kind, reply.kind, reply.message,
                              reply.written, *text, false))
      return cant_write();
    FileInfo after = platform_.stat_handle(fd);
    if (!after.exists) {
      if (platform_.truncate(fd, start)) platform_.sync(fd);
      return cant_write();
    }
    end = after.size;
  }
  if (!locked) {
    Journal journal;
    journal.path = path;
    journal.name = reply.name;
    journal.fd = fd;
    journal.contents = std::move(read);
    journals_.push_back(std::move(journal));
  }
  Journal& journal = journals_[at];
  journal.end = end;
  if (!held_already) {
    journal.written = true;
    journal.name_new |= start == 0;
  }
  Entry entry;
  entry.journal = at;
  entry.start = start;
  entry.end = end;
  entry.held_already = held_already;
  entry.message = reply.message;
  entry.remove = reply.remove;
  entries_.push_back(std::move(entry));
  bytes_ += end - start;
  return Delivery::DONE;
}

// The journal's name no longer leads to the file that the replies from
// entry on went into, and no later run would read them there: their
// messages stay, and their texts go back out of it.
void ReplyBatch::lost_from(size_t from, const std::string& fault) {
  Journal& journal = journals_[entries_[from].journal];
  bool written = false;
  for (size_t i = from; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.journal != entries_[from].journal || entry.result != Delivery::DONE) continue;
    written |= entry.end > entry.start;
    entry.result = Delivery::CANT_WRITE;
    entry.fault = fault;
  }
  if (written && platform_.truncate(journal.fd, entries_[from].start)) platform_.sync(journal.fd);
}

// Takes the text of a reply whose message stays back out of its journal:
// the replies behind it, whose messages are not deleted yet, move up over
// it. Where that fails they are cut off too and their messages stay.
bool ReplyBatch::take_out(size_t at) {
  Entry& gone = entries_[at];
  Journal& journal = journals_[gone.journal];
  const int64_t length = journal.end - gone.end;
  std::string tail(static_cast<size_t>(length), '\0');
  bool ok = platform_.seek(journal.fd, gone.end);
  for (int64_t got = 0; ok && got < length;) {
    int64_t n = platform_.read(journal.fd, tail.data() + got, static_cast<size_t>(length - got));
    ok = n > 0;
    got += ok ? n : 0;
  }
  ok = ok && platform_.truncate(journal.fd, gone.start) && platform_.seek(journal.fd, gone.start) &&
       (tail.empty() || platform_.write(journal.fd, tail.data(), tail.size())) &&
       platform_.sync(journal.fd);
  const int64_t shift = gone.end - gone.start;
  if (ok) {
    journal.end -= shift;
    for (size_t i = at + 1; i < entries_.size(); ++i)
      if (entries_[i].journal == gone.journal) {
        entries_[i].start -= shift;
        entries_[i].end -= shift;
      }
    gone.end = gone.start;
    return true;
  }
  std::string fault =
      shown_path(journal.name + JOURNAL_SUFFIX) + ": " + platform_.error_reason();
  if (platform_.truncate(journal.fd, gone.start)) platform_.sync(journal.fd);
  journal.end = gone.start;
  gone.end = gone.start;
  for (size_t i = at + 1; i < entries_.size(); ++i)
    if (entries_[i].journal == gone.journal && entries_[i].result == Delivery::DONE) {
      entries_[i].result = Delivery::CANT_WRITE;
      entries_[i].fault = fault;
    }
  return false;
}

void ReplyBatch::finish(const Outcome& outcome) {
  // Each journal on the disk once, with its name where it is new.
  for (Journal& journal : journals_) {
    if (!journal.written) continue;
    if (platform_.sync(journal.fd) &&
        (!journal.name_new || platform_.sync_dir(journal.path.c_str())))
      continue;
    journal.failed = true;
    journal.fault = shown_path(journal.name + JOURNAL_SUFFIX) + ": " + platform_.error_reason();
    if (platform_.truncate(journal.fd, journal.contents.size)) platform_.sync(journal.fd);
  }
  // The replies are in their journals, durably, before their messages go.
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    Journal& journal = journals_[entry.journal];
    if (journal.failed) {
      entry.result = Delivery::CANT_WRITE;
      entry.fault = journal.fault;
      continue;
    }
    if (entry.result != Delivery::DONE) continue;
    // The journal's name must still lead to the file the reply went into:
    // one removed (an empty file, to a clean-up) or replaced meanwhile holds
    // it for no later run. A journal that changed under the run is said of
    // the list.
    if (!same_file(platform_.stat_handle(journal.fd), platform_.stat(journal.path.c_str()))) {
      lost_from(i, shown_path(journal.name) + ": " + JOURNAL_LOST);
      continue;
    }
    Removal removed = entry.remove();
    if (removed == Removal::DONE) continue;
    entry.result = Delivery::NOT_DELETED;
    if (removed != Removal::BROKEN && !entry.held_already) take_out(i);
  }
  for (Journal& journal : journals_) platform_.close(journal.fd);
  journals_.clear();
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  bytes_ = 0;
  for (const Entry& entry : entries) outcome(entry.result, entry.fault);
}

namespace {

void say(Platform& platform, const std::string& text) { platform.print(text + "\n"); }

// A dry run's reading of the journal, without its lock: false when it
// exists and cannot be read.
bool peek_journal(Platform& platform, const char* journal, const FileInfo& list,
                  JournalContents& contents) {
  contents = JournalContents();
  if (!platform.stat(journal).is_regular) return true;
  int fd = platform.open_read(journal);
  bool ok = fd >= 0 && read_journal(platform, fd, list, contents);
  if (fd >= 0) platform.close(fd);
  return ok;
}

}  // namespace

int merge_journal(Platform& platform, const JournalMerge& merge, const JournalApply& apply) {
  const std::string name = merge.name ? merge.name : merge.list_path;
  // The list's lock: no other run harvests into it or replaces it now.
  int fd = merge.would ? -1 : lock_journal(platform, merge.journal_path, merge.lock_wait);
  // Where no journal can be made (a read-only directory), no reply can wait
  // for the list and no other run can change it: the conversion only finds
  // out whether it would change anything.
  bool unlocked = !merge.would && fd == -1 && !platform.stat(merge.journal_path).exists;
  if (fd < 0 && !unlocked && !merge.would) {
    say(platform, fd == Platform::LOCK_BUSY
                      ? "Another run holds " + shown_path(name + JOURNAL_SUFFIX)
                      : "Can't open " + journal_lock_failure(platform, name.c_str(), fd,
                                                            merge.journal_path));
    return 1;
  }
  JournalContents contents;
  JournalApplied applied;
  int result = LIST_REPLACED;
  // A list that someone replaces while it is converted is read again, a
  // few times, from its new file.
  for (int attempt = 0; attempt < 3 && result == LIST_REPLACED; ++attempt) {
    contents = JournalContents();
    // Which replies the list holds already is told by the file that is
    // then read and replaced, through its own handle.
    int list_fd = platform.open_read(merge.list_path);
    // A list that is there but cannot be read is never passed by in
    // silence: its replies wait in the journal until it can be.
    std::string unreadable = list_fd < 0 ? platform.error_reason() : std::string();
    if (list_fd < 0 && platform.stat(merge.list_path).exists) {
      if (fd >= 0) platform.close(fd);
      say(platform, "Can't read " + shown_path(name) + ": " + unreadable);
      return 1;
    }
    FileInfo list_info = list_fd >= 0 ? platform.stat_handle(list_fd) : FileInfo();
    bool read = merge.would ? peek_journal(platform, merge.journal_path, list_info, contents)
                : unlocked  ? true
                            : read_journal(platform, fd, list_info, contents);
    // A list that another configuration converts by another word is read
    // by other rules there: converting it here would drop what they keep.
    std::string refusal = read ? journal_word_refusal(contents, merge.list_kind) : std::string();
    if (!read || !refusal.empty()) {
      std::string reason = read ? refusal : platform.error_reason();
      if (list_fd >= 0) platform.close(list_fd);
      if (fd >= 0) platform.close(fd);
      say(platform, (read ? "Can't write " : "Can't read ") + shown_path(name) + ": " + reason);
      return 1;
    }
    if (merge.harvested) {
      // In the order that the run's journal would give them.
      contents.replies.insert(contents.replies.end(), merge.harvested->begin(),
                              merge.harvested->end());
      order_replies(contents.replies, contents.newest_whole);
    }
    // Before the new list takes the old one's place, the journal says which
    // version holds its replies.
    auto before_replace = [&](const FileInfo& staged) {
      return !contents.holds_more() || journal_mark_applied(platform, fd, version_of(staged));
    };
    applied = JournalApplied();
    result = apply(contents.replies, list_fd, before_replace, applied);
  }
  if (result == LIST_REPLACED) {
    say(platform, "Can't read " + shown_path(name) + ": it was replaced each time it was read");
    result = 1;
  }
  // The replies stay in the journal until the list that holds them is on
  // the disk. A list that this run changed binds its journal to the word it
  // was converted by, also where no reply waited.
  if (result == 0 && applied.durable && fd >= 0 &&
      (contents.holds_more() || (!applied.unchanged && !contents.has_list_kind)))
    clear_journal(platform, fd, contents, merge.list_kind,
                  std::max(contents.newest_whole, applied.newest_whole));
  if (fd >= 0) platform.close(fd);
  return result;
}
