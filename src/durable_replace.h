// durable_replace.h: a new file put in the place of a name, whole or not at all, and on the disk.
#pragma once

#include <cstddef>
#include <string>

#include "platform.h"

// The steps, in their order. A file is staged under a temporary name of its
// own, made durable, and only then given the name: whoever opens the name
// finds the old file or the new one, whole, at every moment, also after a
// power loss.
enum ReplaceStep {
  REPLACE_DONE,
  REPLACE_CREATE,    // the temporary name: created new, never through a link
  REPLACE_WRITE,     // the file's bytes
  REPLACE_SYNC,      // the bytes on the disk
  REPLACE_CLOSE,     // the handle, whose close may report a late write error
  REPLACE_CHECK,     // the temporary name still leads to the file written
  REPLACE_RENAME,    // the name given, over the old file or only where none is
  REPLACE_SYNC_DIR,  // the directory's entry on the disk
};

// What a step is called in a message: "create", "write", ..., "sync the
// directory of".
const char* replace_step_name(ReplaceStep step);

class StagedFile {
 public:
  StagedFile(Platform& platform, std::string temp_path) : platform_(platform), temp_(std::move(temp_path)) {}
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file with these permission bits. A leftover of a
  // killed run there goes first, by its name: whatever a link there leads to
  // stays untouched, and the create fails where anything stands at the name
  // again by then.
  bool create(unsigned mode);
  // Appends bytes to the staged file.
  bool write(const char* data, size_t size);
  // Syncs and closes the staged file; staged() is then its identity, as its
  // own handle gave it.
  bool seal();
  // Gives the staged file the name path: over what is there when replace,
  // else only where nothing is (false, with target_taken() true and no step
  // failed, when something is: the file may be placed under another name). Checked first: the temporary
  // name must still lead to the file written. The directory's sync that
  // follows decides durable(); its failure is one only where must_be_durable.
  bool place(const char* path, bool replace, bool must_be_durable = true);
  // Removes the temporary name, where the file was not placed.
  void discard();

  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_; }
  const FileInfo& staged() const { return staged_; }
  bool durable() const { return durable_; }
  bool target_taken() const { return target_taken_; }
  // The step that failed, and the system's words for why; REPLACE_DONE
  // while none did.
  ReplaceStep failed() const { return failed_; }
  const std::string& reason() const { return reason_; }

 private:
  bool fail(ReplaceStep step, const std::string& reason);

  Platform& platform_;
  std::string temp_;
  int fd_ = -1;
  FileInfo staged_;
  bool placed_ = false;
  bool durable_ = false;
  bool target_taken_ = false;
  ReplaceStep failed_ = REPLACE_DONE;
  std::string reason_;
};
