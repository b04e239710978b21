// message_source.h: where the harvest finds messages (the *.msg directory, a JAM or Squish base), behind one interface.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decision.h"
#include "journal.h"
#include "platform.h"
#include "quorvex.h"
#include "text_stream.h"

// What a source is read for.
struct SourceRun {
  const Config* config = nullptr;
  // Each uplink's list with links resolved, empty for one that cannot be
  // reached; null: the lists as configured.
  const std::vector<std::string>* list_paths = nullptr;
  int lock_wait = 0;     // seconds to wait for a base's lock
  bool writable = true;  // false for a dry run: nothing is locked, written or deleted
  // Whether a source offers every message, with why it stays (for -vv), or
  // may keep quiet about those that the header's tests pass over.
  bool every_message = true;
};

// A place where messages wait: it reads them, decides each with the same
// tests, gives their text and deletes them once their reply is in its list's
// journal. A message's name is the one that the run's lines show, escaped
// already.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Reads the source at path and decides its messages. False when nothing of
  // it can be read (said on standard output): nothing of it is touched then.
  // notes receives lines for the log.
  virtual bool open(const char* path, const SourceRun& run, std::vector<std::string>& notes) = 0;
  // The next message in the order in which they are taken, and its
  // decision; false after the last one. The message before is let go.
  virtual bool next(std::string& name, MessageDecision& decision) = 0;
  // The current message's text from its start, read anew on each call; null
  // when it cannot be read.
  virtual std::unique_ptr<ByteSource> text() = 0;
  // The current message for good, as a journal records where a reply came
  // from.
  virtual FileVersion version() = 0;
  // Keeps the current message past next() for a delete once its reply is
  // on the disk: the call deletes it, only when it is still as it was read,
  // and may be made once. A batch of replies is made durable together.
  using Deleter = std::function<Removal(std::string& reason)>;
  virtual Deleter keep() = 0;
  // Deletes the current message, only when it is still as it was read.
  Removal remove(std::string& reason) { return keep()(reason); }
};
