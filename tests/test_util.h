// test_util.h: temporary directories, files, captured output and the binary.
#pragma once

#include <initializer_list>

#include <chrono>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert.h"
#include "msg_file.h"
#include "platform_host.h"

// The host that the tests run on, for the facts that only one kind of host
// has: permission bits, symbolic links, mounts and root are POSIX's; drive
// letters, device names and file attributes are Windows'.
#ifdef _WIN32
constexpr bool WINDOWS_HOST = true;
#else
constexpr bool WINDOWS_HOST = false;
#endif

// What a call that a test made to fail gives as its reason.
inline constexpr char INJECTED_REASON[] = "injected fault";

// The host's words for a failure, as error_reason() gives them, named by its
// POSIX code: strerror's text on POSIX, the system's text for the Windows
// error that stands for it on Windows (ENOENT: the file not found).
std::string host_reason(int posix_errno);
// A path through a directory that is not there: ENOENT's text on POSIX;
// Windows tells a missing directory from a missing file.
std::string missing_dir_reason();
#ifdef _WIN32
// The system's text for a Windows error, as error_reason() gives it.
std::string windows_reason(unsigned long code);
#endif

// A HostPlatform whose standard output is kept for the test to read.
struct CapturePlatform : HostPlatform, Console {
  CapturePlatform() { console = this; }
  CapturePlatform(const CapturePlatform&) = delete;
  void print(std::string_view text) override { output.append(text); }
  std::string output;
};

// A fresh directory, removed with everything in it when the test ends.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// A new directory; false when it cannot be made.
bool make_dir(const std::string& path);
// A symbolic link at link to target; false where the host refuses.
bool make_symlink(const std::string& target, const std::string& link);
bool make_hard_link(const std::string& target, const std::string& link);
// Puts from in the place of to, also where to exists.
bool replace_file(const std::string& from, const std::string& to);
// Makes a directory immutable, or mutable again, where the file system has
// such a flag; false where it has none.
bool set_immutable(const std::string& dir, bool immutable);
bool running_as_root();
// Sets the file's modification time this many seconds into the past.
void age_file(const std::string& path, int seconds);
// The names in a directory, sorted.
std::vector<std::string> list_dir(const std::string& dir);

// The journal beside a list as it reads, each reply's end line without the
// identity of its message (which the file system chooses), its first line
// (the list's word, which stays) left out: "<missing>" when there is none.
std::string read_journal_text(const std::string& list_path);
// A reply's end line as read_journal_text shows it.
extern const std::string JOURNAL_END_LINE;

// "a\nb\n" -> "a\r\nb\r\n".
std::string crlf(const std::string& text);

// Converts text in memory, through the real reader and writer.
std::string convert_text(TosserKind kind, const std::string& input,
                         uint64_t old_part = 0);

// A configuration file's text as the reader takes it: its result, the
// configuration, and what the reader printed.
struct ParsedConfig {
  int result = -1;
  Config config;
  std::string output;
};
ParsedConfig parse_config(const std::string& text);

struct RunResult {
  std::string output;  // standard output
  int status = -1;     // exit status, or -1 when it did not exit
};

// Runs the built quorvex binary with args in directory cwd, program given
// as its name (argv[0]), and with env ("NAME=value") added to the
// environment.
RunResult run_quorvex(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& program = QUORVEX_BINARY,
                      const std::vector<std::string>& env = {});

// POSIX: the binary as run_quorvex runs it, as the given user and group (the
// tests' user needs the right to become them: root).
RunResult run_quorvex_as(int uid, int gid, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& program = QUORVEX_BINARY);
// POSIX: the binary as run_quorvex runs it, but as an unprivileged user when
// the tests run as root (nobody, given the tree owned and a way through the
// directories above it), so that modes refuse what they refuse a sysop's
// tosser user.
RunResult run_quorvex_unprivileged(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& owned,
                                   const std::string& program = QUORVEX_BINARY);

// Starts the binary like run_quorvex, without arguments and output, and
// kills it after delay.
void kill_quorvex_after(const std::string& program, const std::string& cwd,
                        std::chrono::microseconds delay);

// Runs the job of the node whose configuration is NODE/quorvex.cfg in this
// process, through the given platform, and comes back to the current
// directory; -1 when it cannot.
int run_in_process(Platform& platform, const std::string& node);
// The same with the program's arguments (argv[0] left out), so that no test
// leaves the process in a node's directory that is removed behind it.
int run_in_process(Platform& platform, std::initializer_list<const char*> arguments);

// A node in a temporary directory: DIR/node and its netmail directory, for
// its configuration, messages and lists. The program runs as if it were
// installed in the node's directory, started from DIR.
// A message from uplink 5020/orig_node, by robot from, under subject; the
// body's LF line ends become the CR of stored messages.
MsgFields robot_message(const std::string& from, uint16_t orig_node, const std::string& subject,
                        const std::string& body);

struct TestNode {
  TestNode();
  std::string at(const std::string& name) const { return node + "/" + name; }
  void config(const std::string& text) { write_file(at("quorvex.cfg"), text); }
  void file(const std::string& name, const std::string& bytes) { write_file(at(name), bytes); }
  std::string file(const std::string& name) const { return read_file(at(name)); }
  // A stored message netmail/NAME.
  void msg(const std::string& name, const MsgFields& fields) {
    write_file(at("netmail/" + name), build_msg(fields));
  }
  RunResult run(const std::vector<std::string>& args = {}) const {
    return run_quorvex(args, dir.dir, at("quorvex"));
  }

  TempDir dir;
  std::string node = dir.path("node");
};

// The same as a test fixture.
struct NodeTest : ::testing::Test, TestNode {};

// Mounts a tmpfs of the given size; false where the machine refuses.
bool mount_tmpfs(const std::string& dir, const std::string& size);
// Mounts the tmpfs at dir again with another size, read-only if asked.
bool remount_tmpfs(const std::string& dir, const std::string& size, bool read_only = false);
void unmount(const std::string& dir);

// Makes the Nth file operation fail (counted over open, read, write, seek,
// sync, truncate, close, rename, delete, stat and lock), the way a full disk, a broken
// medium or a vanished file would. A failing write stores half of its bytes
// first; a failing close still releases the handle.
struct FaultPlatform : CapturePlatform {
  int open_read(const char* path) override;
  int open_message(const char* path) override;
  int create(const char* path, unsigned mode) override;
  int open_append(const char* path) override;
  int64_t read(int fd, char* buf, size_t size) override;
  bool write(int fd, const char* data, size_t size) override;
  bool append_whole(int fd, const char* data, size_t size) override;
  bool seek(int fd, int64_t offset) override;
  bool sync(int fd) override;
  bool truncate(int fd, int64_t size) override;
  bool close(int fd) override;
  bool rename(const char* from, const char* to) override;
  bool rename_new(const char* from, const char* to) override;  // counted as "rename"
  bool remove(const char* path) override;
  bool sync_dir(const char* path) override;
  FileInfo stat(const char* path) override;
  FileInfo stat_handle(int fd) override;
  int lock(const char* path, int wait_seconds) override;

  bool fails(const char* op);
  // The same for a call on a file: kept as "op NAME" where recording is on.
  bool fails(const char* op, const char* path);
  bool fails(const char* op, int fd);
  int open_update(const char* path) override;
  int lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) override;

  int fail_at = 0;          // 1-based; 0 never fails
  std::string only;         // when set, only operations of this name count
  int count = 0;            // operations counted so far
  std::string failed_op;    // the one that was made to fail
  bool injected = false;    // a call was made to fail: its reason stands for every later one
  std::string error_reason() override;

  // With recording on, every call on a file, in the order made: its
  // operation's name and the last part of the path it names or that its
  // handle was opened by ("sync hub.lst.jnl", "rename hub.$$$ hub.lst"); a
  // directory's sync names the file whose directory it is.
  bool recording = false;
  std::vector<std::string> calls;

 private:
  int opened(int fd, const char* path);
  std::vector<std::string> fd_names_;
};
