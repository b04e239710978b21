// platform.h: the operating system's file services, behind one narrow interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console.h"

// The host's path rules: which characters separate the parts of a path, and
// the one added to a directory's name that ends in none of them.
bool is_path_separator(char c);
extern const char DIRECTORY_SEPARATOR;

struct FileInfo {
  bool exists = false;
  bool is_dir = false;
  bool is_regular = false;
  bool is_fifo = false;         // a FIFO (a named pipe on POSIX)
  bool owner_writable = false;  // the owner-write permission bit
  unsigned mode = 0;            // permission bits
  int64_t size = 0;
  uint64_t device = 0;   // with inode, which file this is
  uint64_t inode = 0;
  int64_t mtime_ns = 0;  // last modification, nanoseconds since the epoch
  // Last change of the data or of the file's own facts (size, times, links),
  // set by the system alone: no tool can put it back, so together with the
  // rest it tells one version of a file from any other.
  int64_t ctime_ns = 0;
  uint32_t links = 1;    // names the file has
};

// A moment as the local clock shows it.
struct LocalTime {
  int year = 0;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Every file operation of the program goes through one of these calls, so
// that a test can watch them or make any single one fail.
struct Platform {
  virtual ~Platform() = default;

  // Opens return a handle, or -1 on failure. None of them waits for a FIFO
  // or a device to answer.
  virtual int open_read(const char* path) = 0;        // regular files only
  // A stored message, for reading only: a regular file, or a link to one.
  // No terminal, device or FIFO is ever opened for writing, and reading a
  // message leaves no trace that a watcher of written files would see; its
  // delete needs no handle at all.
  virtual int open_message(const char* path) = 0;
  // An existing regular file (or a link to one) for reading and writing in
  // place: the files of a message base, which the tosser keeps open too.
  virtual int open_update(const char* path) = 0;
  // A new file with these permission bits; fails when anything, a link
  // included, stands at path already, so that no other file is ever written.
  virtual int create(const char* path, unsigned mode) = 0;
  // A regular file for reading and appending, created when missing; a link
  // at path is not followed (resolve it with real_path first).
  virtual int open_append(const char* path) = 0;

  // Bytes read, 0 at the end of the file, -1 on an error.
  virtual int64_t read(int fd, char* buf, size_t size) = 0;
  // Writes all of data or fails.
  virtual bool write(int fd, const char* data, size_t size) = 0;
  // Appends data to a file opened with open_append, whole or not at all: a
  // part that got in before a failure (a full disk) is cut off again, unless
  // something else was appended behind it meanwhile.
  virtual bool append_whole(int fd, const char* data, size_t size) = 0;
  // Moves to an offset from the start of the file.
  virtual bool seek(int fd, int64_t offset) = 0;
  // False when any data written through fd since it was opened failed to
  // reach the disk, also when the failure was seen by a background flush.
  virtual bool sync(int fd) = 0;
  // Asks the system to begin making the file's data durable now, without
  // waiting, so that the sync at the end has little left to do. Only a hint:
  // sync() still decides whether the data is on the disk.
  virtual void start_writeback(int fd, int64_t offset, int64_t size) = 0;
  virtual bool truncate(int fd, int64_t size) = 0;
  // Releases the handle even when it reports a failure.
  virtual bool close(int fd) = 0;

  virtual bool rename(const char* from, const char* to) = 0;
  // Gives the file at from the name to only where nothing stands at to: a
  // message that a tosser wrote there in the meantime is never replaced.
  // False, with both names as they were, when to exists or on an error.
  virtual bool rename_new(const char* from, const char* to) = 0;
  // Removes the name; a link is removed, not what it points to. Succeeds
  // when nothing stands at path.
  virtual bool remove(const char* path) = 0;
  // Makes the directory entries of the directory holding path durable.
  virtual bool sync_dir(const char* path) = 0;
  virtual FileInfo stat(const char* path) = 0;
  virtual FileInfo stat_handle(int fd) = 0;
  // Whether users other than the file's owner and group may read the open
  // file, as a file that holds passwords must not allow. A host without such
  // permission bits answers false.
  virtual bool readable_by_others(int fd) = 0;
  // The permission bits that this process's umask takes from the files it
  // makes of its own (create keeps the bits asked for: a list's copy keeps
  // the list's mode). 0 on a host without such bits.
  virtual unsigned creation_mask() = 0;
  // The path with symbolic links resolved, so that a list that is a link is
  // staged beside its target. A path that is no link comes back as it is,
  // whether it exists or not; false for a link that leads nowhere.
  virtual bool real_path(const char* path, std::string& resolved) = 0;
  // Whether path is no symbolic link, or only leads through links that
  // belong to this process's user or to root: a link that someone else
  // planted may not steer what the run appends to.
  virtual bool links_trusted(const char* path) = 0;
  // Takes the run's exclusive lock on the file at path (created when
  // missing, never removed), waiting up to wait_seconds for another run to
  // let it go. The lock counts only while path still names the locked file:
  // one taken on a file whose name was removed or replaced meanwhile is let
  // go and taken again on what path names now. Returns a handle that holds
  // it until closed; LOCK_BUSY when another run kept it, -1 when the file
  // cannot be opened. The wait is measured on a clock that setting the
  // system's time does not move.
  static constexpr int LOCK_BUSY = -2;
  virtual int lock(const char* path, int wait_seconds) = 0;
  // Takes an exclusive lock on length bytes at offset of the open file fd,
  // the record lock that message-base programs take among themselves (their
  // header file's first byte), waiting up to wait_seconds for another
  // program to let it go. 0 when held, until unlock_range or the handle's
  // close; LOCK_BUSY when another program kept it, -1 on an error.
  virtual int lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) = 0;
  virtual bool unlock_range(int fd, int64_t offset, int64_t length) = 0;
  // Takes an exclusive lock on the directory itself, waiting as lock does:
  // removing a file in it (a lock file taken for stale) does not undo it.
  // Returns a handle that holds it until closed; LOCK_BUSY when another run
  // kept it, -1 where the host or the file system cannot lock a directory.
  virtual int lock_directory(const char* dir, int wait_seconds) = 0;
  // The time now, nanoseconds since the epoch, on the clock of file times.
  virtual int64_t now_ns() = 0;
  // The moment time_ns in the host's local time zone.
  virtual LocalTime local_time(int64_t time_ns) = 0;
  // This run's process id, which tells one run's log lines from another's.
  virtual int process_id() = 0;
  // Whether this process may write to the file or directory at path; false
  // when nothing is there. Only a forecast: the operation itself decides.
  virtual bool can_write(const char* path) = 0;
  // Calls found(name) for every regular file of dir whose name does not begin
  // with '.'; false when dir cannot be read.
  virtual bool list_files(const char* dir,
                          const std::function<void(const char* name)>& found) = 0;
  // Makes dir the current directory. On a host with drive letters this is
  // also where the drive that dir names becomes the default drive.
  virtual bool change_dir(const char* dir) = 0;

  // Every message goes to the console in place: standard output, unless a
  // caller put another there (the log's, a test's).
  Console* console = &standard_output();
  void print(std::string_view text) { console->print(text); }
  void warn(std::string_view text) { console->warn(text); }
  void report(std::string_view text) { console->report(text); }

  // Why the last call that failed did, for the end of a "Can't ..." line:
  // the system's words for its error, or the program's own where it refused
  // the file ("a FIFO", "a directory", "a device"). Asked right after the
  // failure, before another call can fail.
  virtual std::string error_reason() = 0;
};
