// run_log.h: the log file, one line per event, in the form of FTN tools' logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

// The first column of a log line tells what kind of event it records.
constexpr char LOG_PROBLEM = '!';  // what standard output reported
constexpr char LOG_DONE = '+';     // a message harvested, a list rewritten
constexpr char LOG_MINOR = '-';    // a list unchanged, a reply left

// Appends "M DD Mon HH:MM:SS [PID] text" lines to the log file. Each line
// goes out in one write to a file opened for appending, so that lines of
// programs that share the log never mix. A log that cannot be written is
// reported once on standard output and then left alone: it never stops
// the run.
class RunLog {
 public:
  explicit RunLog(Platform& platform) : platform_(platform) {}
  ~RunLog() { close(); }
  // Opens path for appending; false, and reported, when it cannot be.
  bool open(const char* path);
  void write(char mark, std::string_view text);
  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  void fail();

  Platform& platform_;
  std::string path_;
  std::string line_;
  int fd_ = -1;
};

// The one line of a log entry: "M DD Mon HH:MM:SS [PID] text\n", every line
// end inside text turned into a blank.
std::string log_line(char mark, const LocalTime& time, int pid, std::string_view text);

// Passes every call to the platform beneath and copies each message printed
// on standard output into the log as a problem. Messages printed before
// the log is open are held until then.
struct LoggingPlatform : Platform {
  explicit LoggingPlatform(Platform& base) : base(base), log(base) {}
  // Opens the log, or, with an empty path, drops what was held.
  void open_log(const char* path);

  int open_read(const char* path) override { return base.open_read(path); }
  int open_read_write(const char* path) override { return base.open_read_write(path); }
  int create(const char* path, unsigned mode) override { return base.create(path, mode); }
  int open_append(const char* path) override { return base.open_append(path); }
  int64_t read(int fd, char* buf, size_t size) override { return base.read(fd, buf, size); }
  bool write(int fd, const char* data, size_t size) override { return base.write(fd, data, size); }
  bool seek(int fd, int64_t offset) override { return base.seek(fd, offset); }
  bool sync(int fd) override { return base.sync(fd); }
  void start_writeback(int fd, int64_t offset, int64_t size) override {
    base.start_writeback(fd, offset, size);
  }
  bool truncate(int fd, int64_t size) override { return base.truncate(fd, size); }
  bool close(int fd) override { return base.close(fd); }
  bool rename(const char* from, const char* to) override { return base.rename(from, to); }
  bool remove(const char* path) override { return base.remove(path); }
  bool sync_dir(const char* path) override { return base.sync_dir(path); }
  FileInfo stat(const char* path) override { return base.stat(path); }
  FileInfo stat_handle(int fd) override { return base.stat_handle(fd); }
  bool real_path(const char* path, std::string& resolved) override {
    return base.real_path(path, resolved);
  }
  int lock(const char* path, int wait_seconds) override { return base.lock(path, wait_seconds); }
  int lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) override {
    return base.lock_range(fd, offset, length, wait_seconds);
  }
  bool unlock_range(int fd, int64_t offset, int64_t length) override {
    return base.unlock_range(fd, offset, length);
  }
  int64_t now_ns() override { return base.now_ns(); }
  LocalTime local_time(int64_t time_ns) override { return base.local_time(time_ns); }
  int process_id() override { return base.process_id(); }
  bool can_write(const char* path) override { return base.can_write(path); }
  bool list_files(const char* dir,
                  const std::function<void(const char* name)>& found) override {
    return base.list_files(dir, found);
  }
  bool change_dir(const char* dir) override { return base.change_dir(dir); }
  void print(std::string_view text) override;

  Platform& base;
  RunLog log;
  bool holding = true;  // the log's path is not known yet
  std::vector<std::string> held;
};
