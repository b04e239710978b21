// platform_windows.h: the Platform of a Windows host.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

// The real operating system of a Windows host, through its wide-character
// calls: paths are UTF-8 inside the program and UTF-16 at the boundary.
struct WindowsPlatform : Platform {
  WindowsPlatform();

  // The command line as Windows holds it, in UTF-8; the program's own file
  // stands in for an empty program name.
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
  struct OpenFile {
    void* handle = nullptr;  // a HANDLE; nullptr while the slot is free
    bool append = false;     // every write goes to the end of the file
  };
  // Opens path unless it names a device; with regular_only, keeps only a
  // regular file on a disk, and with no_link, no link either. With
  // keep_name, nobody may delete or rename the file while it is open.
  int open_file(const char* path, unsigned long access, unsigned long disposition,
                unsigned long flags, bool regular_only, bool no_link, bool append,
                bool keep_name = false);
  int add_handle(void* handle, bool append);
  void* handle_of(int fd) const;

  // The program's handles are small numbers: slots of this table.
  std::vector<OpenFile> files_;
};
