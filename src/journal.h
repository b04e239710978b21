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
// works on the list; it holds no reply while nothing waits.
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
// Its first line, once a run wrote into it: "^AQUORVEX LIST" and the tosser
// word that the list is converted by, so that a configuration of another
// word, which would read the list by other rules, leaves it alone; then,
// once there is one, the date of the newest whole reply put into the list.
// It stays when the journal is emptied; a journal without it (of an
// earlier version) binds no word.
constexpr std::string_view JOURNAL_LIST = "\x01QUORVEX LIST";
std::string journal_header(TosserKind list_kind, int64_t newest_whole = 0);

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
constexpr int JOURNAL_SYMLINK = -5;  // the name is a symbolic link
int lock_journal(Platform& platform, const char* journal_path, int wait_seconds);
// Why lock_journal failed, to be asked right after it: the system's words,
// or the program's own where it refused the file, naming the journal at
// journal_path where that is at fault rather than the list.
std::string journal_lock_reason(Platform& platform, int result, const char* journal_path);
// The same after the file at fault: "LIST.jnl: REASON" for the system's
// refusal of the journal, "LIST: REASON" for the program's own.
std::string journal_lock_failure(Platform& platform, const char* list, int result,
                                 const char* journal_path);
// Why a reply written into a journal does not count: the name leads to
// another file by then, which no later run would read it from.
constexpr const char JOURNAL_LOST[] = "its journal was removed or replaced while it was written";

// One harvested reply as the journal holds it: its text, CR LF, without
// control lines, and the robot whose rules read it.
struct JournalReply {
  TosserKind kind = TOSSER_AUTO;
  std::string text;
  FileVersion message;  // the message it came from
  int64_t written = 0;  // that message's own date (message_date.h), 0 where unknown
  // Older than the newest whole reply that the list holds already: it adds
  // and describes, and never counts as the uplink's whole offer.
  bool older = false;
};

struct JournalContents {
  // The replies that no list version holds yet, in the order in which they
  // arrived: by the date each message gives, and where that is the same or
  // unknown, in the order in which they came into the journal (their
  // sources' order). A reply that waited a run for its base comes before
  // the later ones that were taken first.
  std::vector<JournalReply> replies;
  // The date of the newest whole reply that the list holds, from the
  // journal's first line; 0 where none is recorded.
  int64_t newest_whole = 0;
  int64_t size = 0;           // the journal's length
  bool has_applied = false;   // it records a version that holds replies
  bool has_list_kind = false;  // its first line names the list's tosser word
  TosserKind list_kind = TOSSER_AUTO;
  int64_t header_size = 0;    // the length of that line, 0 without one
  // Whether the journal holds more than its first line.
  bool holds_more() const { return size > header_size; }
};

// Whether a journal file of that look may hold replies (or another word
// than list_kind's): anything but an empty one or one of this word's first
// line alone, which only a read tells for sure.
bool journal_may_hold_replies(const FileInfo& journal, TosserKind list_kind);
// Why a list that a journal binds to another tosser word is not converted
// by list_kind's rules; empty when it may be.
std::string journal_word_refusal(const JournalContents& contents, TosserKind list_kind);

// Puts replies in the order in which they arrived, as read_journal gives
// them, and marks those older than newest_whole.
void order_replies(std::vector<JournalReply>& replies, int64_t newest_whole);

// Reads the journal through its locked handle. list, when it exists, is the
// list as it stands: replies in front of an APPLIED line of that version are
// in it already and are left out. False when the journal cannot be read.
// With JOURNAL_IDENTITIES the replies' texts are skipped, not kept: the
// harvest asks only whether a message is there already.
enum JournalReading : uint8_t { JOURNAL_TEXTS, JOURNAL_IDENTITIES };
bool read_journal(Platform& platform, int fd, const FileInfo& list, JournalContents& contents,
                  JournalReading reading = JOURNAL_TEXTS);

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
// An empty journal gets the first line of list_kind's word first.
// written is the message's own date, 0 where unknown.
bool append_journal_reply(Platform& platform, int fd, const char* journal_path,
                          TosserKind list_kind, TosserKind kind, const FileVersion& message,
                          int64_t written, ByteSource& body);

// Records, durably, that the replies now in the journal are in the list
// version new_list, so that they are not applied twice when the run ends
// between the list's replacement and the journal's clearing.
bool journal_mark_applied(Platform& platform, int fd, const FileVersion& new_list);

// Empties the journal once its replies are in the list for good, down to
// its first line, which then names list_kind's word and the newest whole
// reply's date that the list holds now.
bool clear_journal(Platform& platform, int fd, const JournalContents& contents,
                   TosserKind list_kind, int64_t newest_whole);
