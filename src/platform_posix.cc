// platform_posix.cc: the file services on a POSIX host.
#include "platform_posix.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // sync_file_range, renameat2
#endif
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The program's own refusals, kept in errno beside the system's codes (far
// above any of them) so that error_reason() tells the last failure's cause
// whichever it was.
constexpr int REFUSED_DIRECTORY = 0x7101;
constexpr int REFUSED_FIFO = 0x7102;
constexpr int REFUSED_DEVICE = 0x7103;
constexpr int REFUSED_OTHER = 0x7104;

int refusal_of(mode_t mode) {
  if (S_ISDIR(mode)) return REFUSED_DIRECTORY;
  if (S_ISFIFO(mode)) return REFUSED_FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return REFUSED_DEVICE;
  return REFUSED_OTHER;
}

FileInfo info_from(const struct stat& st) {
  FileInfo info;
  info.exists = true;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.is_fifo = S_ISFIFO(st.st_mode);
  info.owner_writable = (st.st_mode & S_IWUSR) != 0;
  info.mode = st.st_mode & 07777;
  info.size = st.st_size;
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info.links = static_cast<uint32_t>(st.st_nlink);
  return info;
}

// Opens without waiting: a FIFO or a device at the path must never hang
// the run (and with it the run's lock).
int open_nonblocking(const char* path, int flags, unsigned mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens and insists on a regular file, so that a directory, a FIFO or a
// device never passes for a list or a message.
int open_regular(const char* path, int flags, unsigned mode = 0) {
  int fd = open_nonblocking(path, flags, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = refusal_of(st.st_mode);
    return -1;
  }
  return fd;
}

}  // namespace

bool is_path_separator(char c) { return c == '/'; }
const char DIRECTORY_SEPARATOR = '/';

std::vector<std::string> PosixPlatform::program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

int PosixPlatform::open_read(const char* path) {
  return open_regular(path, O_RDONLY);
}

int PosixPlatform::open_message(const char* path) {
  // O_NOCTTY: a terminal swapped in for the name never becomes ours.
  return open_regular(path, O_RDONLY | O_NOCTTY);
}

int PosixPlatform::open_update(const char* path) {
  return open_regular(path, O_RDWR | O_NOCTTY);
}

int PosixPlatform::create(const char* path, unsigned mode) {
  int fd = open_nonblocking(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 07777);
  // The file is our own new one: the umask must not change the mode asked for.
  if (fd >= 0 && ::fchmod(fd, mode & 07777) != 0) {
    ::close(fd);
    ::unlink(path);
    return -1;
  }
  return fd;
}

int PosixPlatform::open_append(const char* path) {
  return open_regular(path, O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW, 0666);
}

int64_t PosixPlatform::read(int fd, char* buf, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool PosixPlatform::write(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PosixPlatform::append_whole(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done == size) return true;
  if (done == 0) return false;
  // The part ends where this handle's offset is; when the file ends there
  // too, nobody appended behind it, and it goes again.
  off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (end >= static_cast<off_t>(done) && ::fstat(fd, &st) == 0 && st.st_size == end) {
    while (::ftruncate(fd, end - static_cast<off_t>(done)) != 0 && errno == EINTR) {
    }
  }
  return false;
}

bool PosixPlatform::seek(int fd, int64_t offset) {
  return ::lseek(fd, offset, SEEK_SET) == offset;
}

bool PosixPlatform::sync(int fd) {
  finish_background_sync(fd);
  bool background_ok = failed_fd_ != fd;
  if (!background_ok) failed_fd_ = -1;
  if (::fsync(fd) != 0) return false;
  // The error that an earlier flush saw and this fsync no longer reports.
  if (!background_ok) errno = EIO;
  return background_ok;
}

void PosixPlatform::start_writeback(int fd, int64_t offset, int64_t size) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Hand the new range to the disk now rather than when it is synced.
  if (::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE) != 0 && errno == EIO)
    failed_fd_ = fd;
#else
  (void)offset, (void)size;
#endif
  // And flush what the disk has so far while the next range is made, so
  // that the work and the disk's flushing overlap. The kernel reports a
  // write-back error to one flush only: whichever sees it, sync() says so.
  if (background_sync_busy_) {
    if (background_sync_.aio_fildes != fd || ::aio_error(&background_sync_) == EINPROGRESS) return;
    take_background_result();
  }
  background_sync_ = {};
  background_sync_.aio_fildes = fd;
  background_sync_busy_ = ::aio_fsync(O_DSYNC, &background_sync_) == 0;
}

void PosixPlatform::take_background_result() {
  if (::aio_error(&background_sync_) != 0 || ::aio_return(&background_sync_) != 0)
    failed_fd_ = background_sync_.aio_fildes;
  background_sync_busy_ = false;
}

void PosixPlatform::finish_background_sync(int fd) {
  if (!background_sync_busy_ || background_sync_.aio_fildes != fd) return;
  const struct aiocb* pending[1] = {&background_sync_};
  while (::aio_error(&background_sync_) == EINPROGRESS) ::aio_suspend(pending, 1, nullptr);
  take_background_result();
}

bool PosixPlatform::truncate(int fd, int64_t size) {
  return ::ftruncate(fd, size) == 0;
}

bool PosixPlatform::close(int fd) {
  finish_background_sync(fd);
  bool background_ok = failed_fd_ != fd;
  if (!background_ok) failed_fd_ = -1;
  return ::close(fd) == 0 && background_ok;
}

bool PosixPlatform::rename(const char* from, const char* to) {
  return ::rename(from, to) == 0;
}

bool PosixPlatform::rename_new(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system without the no-replace rename: a second name, which
  // fails where one stands, and then the first name goes.
  if (::link(from, to) != 0) return false;
  if (::unlink(from) != 0) {
    int saved = errno;
    ::unlink(to);
    errno = saved;
    return false;
  }
  return true;
}

bool PosixPlatform::remove(const char* path) {
  return ::unlink(path) == 0 || errno == ENOENT;
}

bool PosixPlatform::sync_dir(const char* path) {
  std::string_view whole(path);
  size_t slash = whole.rfind('/');
  // Built whole rather than assigned to: gcc's -O3 warns of a bogus overlap
  // in the assignment of a short literal.
  std::string dir(slash == std::string_view::npos ? std::string_view(".")
                  : slash == 0                    ? std::string_view("/")
                                                  : whole.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

FileInfo PosixPlatform::stat(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return FileInfo();
  return info_from(st);
}

namespace {

// Whether the file's extended access list lets a named user other than its
// owner, or a named group other than its own, read it: the permission bits
// show only the list's mask then. The list as the kernel stores it: a
// version word, then entries of a tag, permissions and an id, little-endian.
bool access_list_lets_others_read(int fd, const struct stat& st) {
  constexpr char NAME[] = "system.posix_acl_access";
  // None (ENODATA), or none on this file system: the bits tell it all.
  ssize_t n = ::fgetxattr(fd, NAME, nullptr, 0);
  if (n < 4) return false;
  std::vector<unsigned char> buf(static_cast<size_t>(n));
  n = ::fgetxattr(fd, NAME, buf.data(), buf.size());
  // One that changed in between is taken as open: the run is refused, not
  // the password shown.
  if (n < 0) return errno == ERANGE;
  auto le16 = [&](size_t at) { return static_cast<unsigned>(buf[at] | buf[at + 1] << 8); };
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(le16(at)) | static_cast<uint32_t>(le16(at + 2)) << 16;
  };
  constexpr unsigned NAMED_USER = 0x02, NAMED_GROUP = 0x08, MASK = 0x10, READ = 0x04;
  bool mask_reads = true;
  bool named_reads = false;
  for (size_t at = 4; at + 8 <= static_cast<size_t>(n); at += 8) {
    unsigned tag = le16(at), perm = le16(at + 2);
    uint32_t id = le32(at + 4);
    if (tag == MASK) mask_reads = (perm & READ) != 0;
    if ((perm & READ) && ((tag == NAMED_USER && id != st.st_uid) ||
                          (tag == NAMED_GROUP && id != st.st_gid)))
      named_reads = true;
  }
  return named_reads && mask_reads;
}

}  // namespace

bool PosixPlatform::readable_by_others(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return (st.st_mode & S_IROTH) != 0 || access_list_lets_others_read(fd, st);
}

unsigned PosixPlatform::creation_mask() {
  // Read by setting it: put straight back, in a run of one thread.
  mode_t mask = ::umask(077);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

FileInfo PosixPlatform::stat_handle(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FileInfo();
  return info_from(st);
}

bool PosixPlatform::real_path(const char* path, std::string& resolved) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
    resolved.assign(path);
    return true;
  }
  char* full = ::realpath(path, nullptr);
  if (!full) return false;
  resolved.assign(full);
  ::free(full);
  return true;
}

bool PosixPlatform::links_trusted(const char* path) {
  std::string at(path);
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    char target[PATH_MAX];
    ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n < 0) return true;  // gone meanwhile: the open decides
    target[n] = '\0';
    if (target[0] == '/') {
      at.assign(target);
    } else {
      size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
  }
  return false;
}

namespace {

int64_t monotonic_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int PosixPlatform::lock(const char* path, int wait_seconds) {
  // Polled rather than blocking, so that the wait is bounded without a signal.
  const int64_t deadline = monotonic_ns() + static_cast<int64_t>(wait_seconds) * 1000000000;
  // A name replaced again and again does not keep the run here for ever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = open_regular(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
    if (fd < 0) {
      // The reason is the first open's: the second only tries a lock file
      // that is there but not writable.
      int error = errno;
      fd = open_regular(path, O_RDONLY | O_NOFOLLOW);
      if (fd < 0) {
        errno = error;
        return -1;
      }
    }
    bool busy = false;
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        ::close(fd);
        return -1;
      }
      if (monotonic_ns() >= deadline) {
        busy = true;
        break;
      }
      struct timespec pause = {0, 50 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    if (busy) {
      ::close(fd);
      return LOCK_BUSY;
    }
    // A lock on a file that no longer has this name keeps out nobody: the
    // next run creates the name anew and locks that.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(path, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  return LOCK_BUSY;
}

int PosixPlatform::lock_directory(const char* dir, int wait_seconds) {
  int fd;
  do {
    fd = ::open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int64_t deadline = monotonic_ns() + static_cast<int64_t>(wait_seconds) * 1000000000;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // A file system that locks no directory (NFS takes flock for a byte
    // range lock, which a directory cannot hold) leaves the file's lock.
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (monotonic_ns() >= deadline) {
      ::close(fd);
      return LOCK_BUSY;
    }
    struct timespec pause = {0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
  return -1;
}

// Open-file-description locks where the kernel has them: they belong to
// the handle, as a lock here must, and still conflict with the classic
// record locks that tossers take.
#ifdef F_OFD_SETLK
constexpr int SET_RECORD_LOCK = F_OFD_SETLK;
#else
constexpr int SET_RECORD_LOCK = F_SETLK;
#endif

int PosixPlatform::lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) {
  // On the clock that setting the time does not move, as the run lock's.
  const int64_t deadline = monotonic_ns() + static_cast<int64_t>(wait_seconds) * 1000000000;
  for (;;) {
    struct flock region = {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(offset);
    region.l_len = static_cast<off_t>(length);
    if (::fcntl(fd, SET_RECORD_LOCK, &region) == 0) return 0;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return -1;
    if (monotonic_ns() >= deadline) return LOCK_BUSY;
    struct timespec pause = {0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

bool PosixPlatform::unlock_range(int fd, int64_t offset, int64_t length) {
  struct flock region = {};
  region.l_type = F_UNLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  return ::fcntl(fd, SET_RECORD_LOCK, &region) == 0;
}

int64_t PosixPlatform::now_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

LocalTime PosixPlatform::local_time(int64_t time_ns) {
  time_t seconds = static_cast<time_t>(time_ns / 1000000000);
  struct tm parts = {};
  LocalTime t;
  if (!::localtime_r(&seconds, &parts)) return t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  return t;
}

int PosixPlatform::process_id() { return static_cast<int>(::getpid()); }

bool PosixPlatform::can_write(const char* path) { return ::access(path, W_OK) == 0; }

bool PosixPlatform::list_files(
    const char* dir, const std::function<void(const char* name)>& found) {
  DIR* d = ::opendir(*dir ? dir : ".");
  if (!d) return false;
  std::string path;
  while (struct dirent* entry = ::readdir(d)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // What the link points to, or what the file system did not say, decides.
      path.assign(dir);
      path.append(name);
      struct stat st;
      regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) found(name);
  }
  ::closedir(d);
  return true;
}

bool PosixPlatform::change_dir(const char* dir) { return ::chdir(dir) == 0; }

std::string PosixPlatform::error_reason() {
  switch (errno) {
    case REFUSED_DIRECTORY:
      return "a directory";
    case REFUSED_FIFO:
      return "a FIFO";
    case REFUSED_DEVICE:
      return "a device";
    case REFUSED_OTHER:
      return "not a regular file";
    default:
      return std::strerror(errno);
  }
}

bool standard_output_is_journal() {
  // systemd sets JOURNAL_STREAM to "DEVICE:INODE" of the stream it connected
  // standard output (or error) to; a redirected standard output is another
  // file and gets no prefix.
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  unsigned long long device = 0, inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}
