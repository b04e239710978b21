// platform_posix.h: the Platform of a POSIX host.
#pragma once

#include <aio.h>

#include <string>
#include <vector>

#include "platform.h"

// The real operating system of a POSIX host.
struct PosixPlatform : Platform {
  // The command line as the program received it.
  static std::vector<std::string> program_arguments(int argc, char** argv);

  int open_read(const char* path) override;
  int open_message(const char* path) override;
  int open_update(const char* path) override;
  int create(const char* path, unsigned mode) override;
  int open_append(const char* path) override;
  int64_t read(int fd, char* buf, size_t size) override;
  bool write(int fd, const char* data, size_t size) override;
  bool append_whole(int fd, const char* data, size_t size) override;
  bool seek(int fd, int64_t offset) override;
  bool sync(int fd) override;
  void start_writeback(int fd, int64_t offset, int64_t size) override;
  bool truncate(int fd, int64_t size) override;
  bool close(int fd) override;
  bool rename(const char* from, const char* to) override;
  bool rename_new(const char* from, const char* to) override;
  bool remove(const char* path) override;
  bool sync_dir(const char* path) override;
  FileInfo stat(const char* path) override;
  FileInfo stat_handle(int fd) override;
  bool readable_by_others(int fd) override;
  unsigned creation_mask() override;
  bool real_path(const char* path, std::string& resolved) override;
  bool links_trusted(const char* path) override;
  int lock(const char* path, int wait_seconds) override;
  int lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) override;
  bool unlock_range(int fd, int64_t offset, int64_t length) override;
  int lock_directory(const char* dir, int wait_seconds) override;
  int64_t now_ns() override;
  LocalTime local_time(int64_t time_ns) override;
  int process_id() override;
  bool can_write(const char* path) override;
  bool list_files(const char* dir,
                  const std::function<void(const char* name)>& found) override;
  bool change_dir(const char* dir) override;
  std::string error_reason() override;

 private:
  // Waits for the background sync of fd, if one is under way, and keeps
  // its result.
  void finish_background_sync(int fd);
  void take_background_result();

  // At most one background sync at a time: the one file being written.
  struct aiocb background_sync_ = {};
  bool background_sync_busy_ = false;
  // The file whose background flush or writeback request failed: its next
  // sync fails, as the kernel reports a write-back error only once.
  int failed_fd_ = -1;
};
