// convert.h: the list conversion frame, which reads a list through its robots' rules.
#pragma once

#include <cstdint>
#include <functional>

#include "new_areas.h"
#include "platform.h"
#include "quorvex.h"
#include "robots/robots.h"
#include "text_stream.h"

class ListMerge;

// The line that the harvest writes in front of each reply it appends: all
// text in front of the first such line was converted by an earlier run and
// passes through, all text behind it goes through the robot's rules. It
// lives in the list file itself, so it is as durable as the text it marks,
// whatever happens to the run. No reply line can look like it: the harvest
// drops lines that begin with ^A.
constexpr std::string_view NEW_TEXT_MARKER = "\x01QUORVEX NEW";

// The robot that a marker line names, or TOSSER_AUTO when it names none.
TosserKind marked_kind(const char* line, size_t len);

// An old part this long covers any file: all of it was there before.
constexpr uint64_t WHOLE_FILE = UINT64_MAX;

// Converts everything that in yields into out by the rules of kind; the first
// old_part input bytes are the list as it stood before this run's harvest.
// Returns the number of areas written. new_text_start, when given, receives
// the output position where the text behind the old part begins.
uint32_t convert_stream(TosserKind kind, TextReader& in, TextWriter& out,
                        uint64_t old_part, int64_t* new_text_start = nullptr);

// Converts the replies that wait for a list, one after another, each by its
// robot's rules, into lines of the list's written form. A robot may cut a
// reply inside an area (hpt's MsgSize between a tag line and the rest of its
// description, CrashMail's AREAFIXMAXLINES between a long tag and its
// description): an area that one reply leaves open goes on into the next one
// of the same robot, the next part, and is written with it.
class ReplyConversion {
 public:
  explicit ReplyConversion(TosserKind list_kind) : list_kind_(list_kind) {}
  // Converts one reply's text into out; more_follows: the next reply is by
  // the same robot. Returns the areas written.
  uint32_t convert(TosserKind kind, std::string_view text, TextWriter& out, bool more_follows);
  // Whether the last reply left an area open, which the next one writes and
  // counts among its own.
  bool holds_open_area() const { return state_.has_pending; }

 private:
  TosserKind list_kind_;
  TosserKind kind_ = TOSSER_KIND_COUNT;  // the robot of the open state
  ConvertState state_;
};

// One list to convert.
struct ListJob {
  TosserKind kind = TOSSER_FASTECHO;
  const char* path = nullptr;       // the list file, links resolved
  const char* name = nullptr;       // as configured, for messages; path when null
  const char* temp_path = nullptr;  // beside path
  uint64_t old_part = WHOLE_FILE;
  NewAreas* new_areas = nullptr;  // when given, filled with the tags this run adds
  // Where given, the waiting replies that the conversion merges into the
  // list, each area once; the list need not exist yet.
  ListMerge* merge = nullptr;
  // Called with the new version, made durable under the temporary name, just
  // before it replaces the list; false stops the replacement.
  std::function<bool(const FileInfo& staged)> before_replace;
  // The list as a run of this program left it, each area once (its mark in
  // the lock file); while the list read is still that very version, its old
  // doubles need no search. exists is false where there is no such mark.
  FileInfo clean_version;
  // Where opened, the caller's handle of the list (-1: there is none), which
  // convert_list reads and closes; otherwise it opens path itself.
  bool opened = false;
  int in_fd = -1;
};

// convert_list's result when the list's name no longer leads to the file
// that was read (replaced, or written in place meanwhile): nothing was put
// in place, and the caller may start over.
constexpr int LIST_REPLACED = 2;

struct ListOutcome {
  uint32_t areas = 0;      // area lines in the new list
  bool unchanged = false;  // the list was already what the conversion makes
  bool durable = true;     // the replacement, where there was one, is on the disk
  FileInfo version;        // the list as the conversion read or wrote it
  // The file that the run read and left as it was, or wrote, as its handle
  // showed it; exists only while the list's name still leads to that very
  // version, so that a mark made from it is never one of another file.
  FileInfo file;
};

// Rewrites the list file when its conversion changes it: the new list is
// written under the temporary name, made durable, and only then renamed
// over the list, so that the list is at every moment either wholly old or
// wholly new. A list that the conversion leaves as it is is not written at
// all. Returns 0 when the list is converted.
int convert_list(Platform& platform, const ListJob& job, ListOutcome& outcome);
