// journal.h: the journal beside each list, where harvested replies wait, and the list's own lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

// The journal is the list's path with this added. It is never replaced, so
// that a lock taken on it holds for every run, of any configuration, that
// works on the list; it is empty while nothing waits.
constexpr char JOURNAL_SUFFIX[] = ".jnl";
constexpr size_t JOURNAL_PATH_CAPACITY = PATH_CAPACITY + sizeof JOURNAL_SUFFIX;
bool make_journal_path(const char* list_path, char* journal_path);

// Its lines, each on a line of its own: a reply begins with
// "^AQUORVEX NEW robot" (the line that earlier versions wrote into the list
// itself) and counts only once "^AQUORVEX END" and the identity of the
// message it came from follow its text, so that a reply cut short by a
// killed run is never applied. "^AQUORVEX APPLIED" and the identity of a list
// version says that the replies in front of it are in that version. No reply
// line begins with ^A: the harvest drops such lines.
constexpr std::string_view JOURNAL_END = "\x01QUORVEX END";
constexpr std::string_view JOURNAL_APPLIED = "\x01QUORVEX APPLIED";

// A file's version, for good: which file, its size and its last change.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileVersion&) const = default;
};
FileVersion version_of(const FileInfo& info);

// Takes the list's lock on its journal (created when missing), waiting up
// to wait_seconds, and checks that the locked handle is still the file of
// that name: one that was removed or replaced in between is let go and the
// name locked again. Returns the handle, Platform::LOCK_BUSY, -1 when the
// file cannot be opened, or one of the refusals below.
constexpr int JOURNAL_LINKED = -3;  // the name is a second name of another file
constexpr int JOURNAL_MOVING = -4;  // the name led elsewhere each time it was locked
int lock_journal(Platform& platform, const char* journal_path, int wait_seconds);
// Why lock_journal failed, to be asked right after it: the system's words,
// or the program's own where it refused the file.
std::string journal_lock_reason(Platform& platform, int result);
// The same after the file at fault: "LIST.jnl: REASON" for the system's
// refusal of the journal, "LIST: REASON" for the program's own.
std::string journal_lock_failure(Platform& platform, const char* list, int result);
// Why a reply written into a journal does not count: the name leads to
// another file by then, which no later run would read it from.
constexpr const char JOURNAL_LOST[] = "its journal was removed or replaced while it was written";

// One harvested reply as the journal holds it: its text, CR LF, without
// control lines, and the robot whose rules read it.
struct JournalReply {
  TosserKind kind = TOSSER_AUTO;
  std::string text;
  FileVersion message;  // the message it came from
};

struct JournalContents {
  // The replies that no list version holds yet, in the order of their arrival.
  std::vector<JournalReply> replies;
  int64_t size = 0;           // the journal's length
  bool has_applied = false;   // it records a version that holds replies
};

// Reads the journal through its locked handle. list, when it exists, is the
// list as it stands: replies in front of an APPLIED line of that version are
// in it already and are left out. False when the journal cannot be read.
bool read_journal(Platform& platform, int fd, const FileInfo& list, JournalContents& contents);

// Whether the journal holds a whole reply from that message's file, by its
// identity alone.
bool journal_holds_message(const JournalContents& contents, const FileVersion& message);
// Whether the journal holds a whole reply from that message, with the text
// that body yields now, which a run that ended before it deleted the message
// left there. body is read only when a reply came from that very file.
bool journal_holds_message(const JournalContents& contents, const FileVersion& message,
                           ByteSource& body);

// Appends a reply: its first line, its text as body yields it (CR LF,
// without control lines), its end line, and all of it made durable. On a
// failure the journal is cut back to where it was. True when the reply is
// in the journal and on the disk. This is the one way text goes into a list.
bool append_journal_reply(Platform& platform, int fd, const char* journal_path, TosserKind kind,
                          const FileVersion& message, ByteSource& body);

// Records, durably, that the replies now in the journal are in the list
// version new_list, so that they are not applied twice when the run ends
// between the list's replacement and the journal's clearing.
bool journal_mark_applied(Platform& platform, int fd, const FileVersion& new_list);

// Empties the journal once its replies are in the list for good.
bool clear_journal(Platform& platform, int fd);
