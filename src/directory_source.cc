// directory_source.cc: the netmail directory's *.msg files as a message source.
#include "directory_source.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "message.h"
#include "paths.h"
#include "reply_text.h"

// Turns the *.msg files of one directory into messages that a caller takes one at a time. open()
// lists and sorts the names; each next() then closes the previous message's handle, opens the
// following file and has decide_message judge it. text(), version() and keep() work on the message
// that next() left current, through its handle and identity. keep() hands that handle to a Held,
// whose remove() deletes the file only if it still is the one that was read.
bool is_message_name(const char* name) {
  size_t len = std::strlen(name);
  if (len < 4) return false;
  const char* ext = name + len - 4;
  return ext[0] == '.' && fold_case(static_cast<unsigned char>(ext[1])) == 'm' &&
         fold_case(static_cast<unsigned char>(ext[2])) == 's' &&
         fold_case(static_cast<unsigned char>(ext[3])) == 'g';
}

// The order is by value, so "9.msg" comes before "10.msg", and both before "note.msg".
bool message_name_less(const char* a, const char* b) {
  auto digits = [](const char* s) {
    size_t n = 0;
    while (is_digit(static_cast<unsigned char>(s[n]))) ++n;
    return n;
  };
  size_t da = digits(a), db = digits(b);
  if ((da == 0) != (db == 0)) return da != 0;  // numbered names first
  if (da && db) {
    // Compare the numbers by value, however many digits they have.
    const char* na = a;
    const char* nb = b;
    while (da > 1 && *na == '0') ++na, --da;
    while (db > 1 && *nb == '0') ++nb, --db;
    // With leading zeros skipped, more digits mean a larger number, so no conversion can overflow.
    if (da != db) return da < db;
    int order = std::memcmp(na, nb, da);
    if (order != 0) return order < 0;
  }
  // Equal numbers, as in "07.msg" and "7.msg", are told apart here, so that only identical names
  // compare equal.
  return std::strcmp(a, b) < 0;
}

bool list_messages(Platform& platform, const char* dir, MessageList& messages) {
  messages = MessageList();
  bool listed = platform.list_files(dir, [&](const char* name) {
    if (!is_message_name(name)) return;
    // An offset stays valid when the arena grows and moves, where a pointer into it would not.
    messages.offsets.push_back(static_cast<uint32_t>(messages.names.size()));
    messages.names.append(name);
    messages.names.push_back('\0');
  });
  std::sort(messages.offsets.begin(), messages.offsets.end(), [&](uint32_t a, uint32_t b) {
    return message_name_less(messages.names.c_str() + a, messages.names.c_str() + b);
  });
  return listed;
}

namespace {

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// A message kept for its delete, by the handle it was read through.
struct Held {
  Held(Platform& platform, int fd, std::string path, const FileInfo& identity)
      : platform(platform), fd(fd), path(std::move(path)), identity(identity) {}
  ~Held() { let_go(); }
  void let_go() {
    if (fd >= 0) platform.close(fd);
    fd = -1;
  }
  // The handle shows whether the file that was read was altered, the path whether its name leads
  // to another file by now. The handle is closed on every outcome, so a second call reports
  // CHANGED.
  Removal remove(std::string& reason) {
    FileInfo after = fd >= 0 ? platform.stat_handle(fd) : FileInfo();
    let_go();
    // The change time too: a file written anew in place with its time put
    // back shows no other size or modification time.
    if (!same_file(after, identity) || after.size != identity.size ||
        after.mtime_ns != identity.mtime_ns || after.ctime_ns != identity.ctime_ns ||
        !same_file(platform.stat(path.c_str()), identity)) {
      reason = "changed while it was read";
      return Removal::CHANGED;
    }
    if (!platform.remove(path.c_str())) {
      reason = platform.error_reason();
      return Removal::REFUSED;
    }
    return Removal::DONE;
  }

  Platform& platform;
  int fd;
  std::string path;
  FileInfo identity;
};

class DirectorySource : public MessageSource {
 public:
  explicit DirectorySource(Platform& platform) : platform_(platform) {}
  ~DirectorySource() override { let_go(); }

  bool open(const char* path, const SourceRun& run, std::vector<std::string>&) override {
    run_ = run;
    dir_ = path;
    if (list_messages(platform_, path, messages_)) {
      block_.resize(STREAM_BLOCK);
      return true;
    }
    // Said on every run, as nothing is harvested.
    platform_.print("Can't read " + shown_path(*path ? path : "./") + ": " +
                    platform_.error_reason() + "\n");
    return false;
  }

  // False means only that the names have run out. A file that cannot be opened still returns true,
  // with the reason in the decision.
  bool next(std::string& name, MessageDecision& decision) override {
    let_go();
    if (next_ >= messages_.size()) return false;
    // Nothing is put between the two parts, so the directory must be empty or end in a separator.
    path_.assign(dir_);
    path_.append(messages_.name(next_++));
    name = shown_path(path_);
    fd_ = platform_.open_message(path_.c_str());
    if (fd_ < 0) {
      decision = MessageDecision();
      decision.why = "cannot be opened (" + platform_.error_reason() + ")";
    } else {
      decision = decide_message(platform_, fd_, path_, *run_.config, run_.list_paths, block_);
    }
    identity_ = decision.identity;
    return true;
  }

  std::unique_ptr<ByteSource> text() override {
    // The seek starts the text just behind the header, wherever earlier reads left the handle.
    if (fd_ < 0 || !platform_.seek(fd_, static_cast<int64_t>(MSG_HEADER_SIZE))) return nullptr;
    return std::make_unique<ReplyTextSource>(platform_, fd_, block_, false, nullptr);
  }

  FileVersion version() override { return version_of(identity_); }

  // Only the message that was read is deleted, and only when it did not
  // change while it was copied. Its handle stays open until then.
  Deleter keep() override {
    // Copies of the deleter share one Held, and the last to go closes the handle even if no delete
    // was asked for.
    auto held = std::make_shared<Held>(platform_, fd_, path_, identity_);
    // Held owns the handle now; without this, next() would close the same number a second time.
    fd_ = -1;
    return [held](std::string& reason) { return held->remove(reason); };
  }

 private:
  void let_go() {
    if (fd_ >= 0) platform_.close(fd_);
    fd_ = -1;
  }

  Platform& platform_;
  SourceRun run_;
  std::string dir_;
  MessageList messages_;
  size_t next_ = 0;
  std::string path_;
  int fd_ = -1;
  FileInfo identity_;
  std::vector<char> block_;
};

}  // namespace

bool netmail_directory_present(Platform& platform, const char* dir) {
  const char* name = *dir ? dir : "./";
  FileInfo info = platform.stat(name);
  if (info.is_dir) return true;
  // The platform's error is asked for only when the stat found nothing.
  std::string reason = info.exists ? "not a directory" : platform.error_reason();
  platform.print("Can't read " + shown_path(name) + ": " + reason + "\n");
  return false;
}

std::unique_ptr<MessageSource> make_directory_source(Platform& platform) {
  return std::make_unique<DirectorySource>(platform);
}
