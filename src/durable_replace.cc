// durable_replace.cc: staging a file under a temporary name and renaming it into place.
#include "durable_replace.h"

const char* replace_step_name(ReplaceStep step) {
  static const char* const NAMES[] = {"",      "create", "write",  "sync",
                                      "close", "check",  "rename", "sync the directory of"};
  return NAMES[step];
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) platform_.close(fd_);
}

bool StagedFile::fail(ReplaceStep step, const std::string& reason) {
  if (failed_ == REPLACE_DONE) {
    failed_ = step;
    reason_ = reason;
  }
  return false;
}

bool StagedFile::create(unsigned mode) {
  platform_.remove(temp_.c_str());
  fd_ = platform_.create(temp_.c_str(), mode);
  if (fd_ < 0) return fail(REPLACE_CREATE, platform_.error_reason());
  return true;
}

bool StagedFile::write(const char* data, size_t size) {
  if (failed_ != REPLACE_DONE) return false;
  if (!platform_.write(fd_, data, size)) return fail(REPLACE_WRITE, platform_.error_reason());
  return true;
}

bool StagedFile::seal() {
  if (failed_ != REPLACE_DONE || fd_ < 0) return false;
  bool ok = platform_.sync(fd_) || fail(REPLACE_SYNC, platform_.error_reason());
  if (ok) staged_ = platform_.stat_handle(fd_);
  int fd = fd_;
  fd_ = -1;
  // The close releases the handle whatever it reports.
  if (!platform_.close(fd) && ok) ok = fail(REPLACE_CLOSE, platform_.error_reason());
  if (ok && !staged_.exists) ok = fail(REPLACE_CHECK, platform_.error_reason());
  return ok;
}

bool StagedFile::place(const char* path, bool replace, bool must_be_durable) {
  if (failed_ != REPLACE_DONE || fd_ >= 0 || !staged_.exists) return false;
  // A file that someone put at the temporary name meanwhile would take the
  // list's place: the name must still lead to the file this run wrote.
  FileInfo named = platform_.stat(temp_.c_str());
  if (!named.exists || named.device != staged_.device || named.inode != staged_.inode)
    return fail(REPLACE_CHECK, named.exists ? std::string("the temporary file was replaced")
                                            : platform_.error_reason());
  bool renamed = replace ? platform_.rename(temp_.c_str(), path)
                         : platform_.rename_new(temp_.c_str(), path);
  if (!renamed) {
    std::string reason = platform_.error_reason();
    target_taken_ = !replace && platform_.stat(path).exists;
    // A name taken meanwhile is no failure of the file's: another may do.
    if (target_taken_) return false;
    return fail(REPLACE_RENAME, reason);
  }
  target_taken_ = false;
  placed_ = true;
  durable_ = platform_.sync_dir(path);
  if (!durable_ && must_be_durable) return fail(REPLACE_SYNC_DIR, platform_.error_reason());
  return true;
}

void StagedFile::discard() {
  if (fd_ >= 0) {
    platform_.close(fd_);
    fd_ = -1;
  }
  if (!placed_) platform_.remove(temp_.c_str());
}
