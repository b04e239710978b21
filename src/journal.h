// journal.h: the journal beside each list, where harvested replies wait, and the list's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// The line in front of each reply, which names the robot whose rules read
// it. Earlier versions appended replies to the list file itself behind such
// a line: there all text in front of the first one was converted by an
// earlier run and passes through, all text behind it goes through the
// robot's rules. No reply line can look like it: the harvest drops lines
// that begin with ^A.
constexpr std::string_view NEW_TEXT_MARKER = "\x01QUORVEX NEW";

// The robot that a marker line names, or TOSSER_AUTO when it names none.
TosserKind marked_kind(const char* line, size_t len);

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

// Whether the journal of one of the lists (links resolved, empty for one
// that cannot be reached) holds a whole reply from that message: read
// without their locks, for a delete that a run left cut short.
bool any_journal_holds(Platform& platform, const std::vector<std::string>& list_paths,
                       const FileVersion& message);

// Appends a reply: its first line, its text as body yields it (CR LF,
// without control lines), its end line, and all of it made durable. On a
// failure the journal is cut back to where it was. True when the reply is
// in the journal and on the disk. This is the one way text goes into a list.
// An empty journal gets the first line of list_kind's word first.
// written is the message's own date, 0 where unknown.
// With durable false, the reply is written but left for the caller to
// sync (with the journal's name, when it was empty): a batch of replies
// costs one sync per journal.
bool append_journal_reply(Platform& platform, int fd, const char* journal_path,
                          TosserKind list_kind, TosserKind kind, const FileVersion& message,
                          int64_t written, ByteSource& body, bool durable = true);

// Records, durably, that the replies now in the journal are in the list
// version new_list, so that they are not applied twice when the run ends
// between the list's replacement and the journal's clearing.
bool journal_mark_applied(Platform& platform, int fd, const FileVersion& new_list);

// Empties the journal once its replies are in the list for good, down to
// its first line, which then names list_kind's word and the newest whole
// reply's date that the list holds now.
bool clear_journal(Platform& platform, int fd, const JournalContents& contents,
                   TosserKind list_kind, int64_t newest_whole);

// --- The hand-over ----------------------------------------------------------

// What became of a reply handed to its list's journal.
enum class Delivery {
  DONE,          // in the journal, durably, and its message deleted
  LIST_BUSY,     // another run kept the list's lock for the whole wait
  CANT_OPEN,     // the journal could not be locked (or the list is no file)
  CANT_READ_LIST,  // the list is there but cannot be read: it could not be converted
  CANT_WRITE,    // the reply could not be put into the journal durably
  TEXT_FAILED,   // the message's text could not be read: nothing changed
  NOT_DELETED,   // the message could not be deleted (remove said why)
  // Another run holds the journal while the batch holds others: the batch
  // is finished first, so that no run waits for a lock while it keeps one,
  // and the reply is handed over again.
  FINISH_FIRST,
};

// What became of a message's delete.
enum class Removal {
  DONE,
  BUSY,     // another program kept the source's lock for the whole wait: nothing changed
  CHANGED,  // the message is no longer as it was read: nothing changed
  REFUSED,  // the system refused the delete: nothing changed
  // The delete failed part way and the message may be partly gone: its
  // reply stays in the journal, which knows the message, so that it is
  // never counted twice.
  BROKEN,
};

// A harvested reply and the message it came from, as its source gives them.
struct HandedReply {
  const char* target = nullptr;  // its list, links resolved
  const char* name = nullptr;    // the list as configured, for the lines
  TosserKind list_kind = TOSSER_AUTO;  // the word the list is converted by
  TosserKind kind = TOSSER_AUTO;       // the robot whose rules read the reply
  FileVersion message;
  int64_t written = 0;  // the message's own date (message_date.h), 0 where unknown
  // The message's text from its start, anew on each call; null when it
  // cannot be read.
  std::function<std::unique_ptr<ByteSource>()> text;
  // Deletes the message once its reply is durably in the journal.
  std::function<Removal()> remove;
};

// The wait for a list's lock: none once this run found it kept (busy holds
// such journals).
int journal_wait(const std::vector<std::string>& busy, const char* journal, int lock_wait);

// The replies of a run of messages, handed over together: each goes into
// its list's journal under the list's lock (waited for up to lock_wait
// seconds once in a run: busy holds the journals found kept), unless a run
// that ended before its delete left it there already; then each journal
// touched is synced once (and its name, when it was new), and only then are
// the messages deleted, in the order they came, each right after its
// journal's name is found to lead to the file it went into. A reply whose
// message is not deleted goes back out of its journal; one whose journal
// cannot be synced has none of its journal's messages deleted. The locks
// are kept until finish.
class ReplyBatch {
 public:
  ReplyBatch(Platform& platform, int lock_wait, std::vector<std::string>& busy);
  ~ReplyBatch();
  ReplyBatch(const ReplyBatch&) = delete;
  ReplyBatch& operator=(const ReplyBatch&) = delete;
  // DONE: the reply waits in its journal for finish. Otherwise nothing of
  // it is there, and fault names the file at fault and why ("LIST.jnl:
  // REASON", shown) for CANT_OPEN, CANT_READ_LIST and CANT_WRITE.
  Delivery add(const HandedReply& reply, std::string& fault);
  // What became of each reply added since the last finish, in their order:
  // DONE, CANT_WRITE (with fault) or NOT_DELETED.
  using Outcome = std::function<void(Delivery delivery, const std::string& fault)>;
  void finish(const Outcome& outcome);
  size_t size() const;
  int64_t bytes() const { return bytes_; }

 private:
  struct Journal;
  struct Entry;
  void lost_from(size_t entry, const std::string& fault);
  bool take_out(size_t entry);

  Platform& platform_;
  int lock_wait_;
  std::vector<std::string>& busy_;
  std::vector<Journal> journals_;
  std::vector<Entry> entries_;
  int64_t bytes_ = 0;
};

// --- The merge ---------------------------------------------------------------

// What the merge's apply returns when the list's name no longer leads to the
// file that was read (replaced, or written in place meanwhile): nothing was
// put in place, and the merge starts over with the file there now.
constexpr int LIST_REPLACED = 2;

// The conversion's side of the hand-over, for one list.
struct JournalMerge {
  const char* list_path = nullptr;     // links resolved
  const char* journal_path = nullptr;  // beside it
  const char* name = nullptr;          // as configured, for messages
  TosserKind list_kind = TOSSER_AUTO;  // the word the list is converted by
  int lock_wait = 0;
  // A dry run's: nothing is locked, marked or cleared, the journal is only
  // read; the replies that its harvest would add come behind the waiting ones.
  bool would = false;
  const std::vector<JournalReply>* harvested = nullptr;
};

// What apply tells of a conversion that went through.
struct JournalApplied {
  bool durable = true;     // the new list, where there is one, is on the disk
  bool unchanged = false;  // the list was left as it was
  int64_t newest_whole = 0;  // the date of the newest whole reply it took, 0: none
};

// Puts the waiting replies into the list through apply, which is given
// them, the list's handle (-1 when it cannot be opened), and a check to run
// with the new version just before it replaces the list (false stops the
// replacement); apply may take the replies (their texts need not stay once
// it holds their areas), returns 0 once converted, filling applied, and
// LIST_REPLACED to start over. Under the list's lock, the journal is read
// against the list as opened, and a list that the journal binds to another
// tosser word is left alone; the journal records which version holds its
// replies before that version replaces the list, so that a run ending in
// between applies them once, and is emptied down to its first line once
// that version is on the disk. Returns apply's result, or 1 after saying
// why the list could not be worked on.
using JournalApply = std::function<int(std::vector<JournalReply>& replies, int list_fd,
                                       const std::function<bool(const FileInfo&)>& before_replace,
                                       JournalApplied& applied)>;
int merge_journal(Platform& platform, const JournalMerge& merge, const JournalApply& apply);
