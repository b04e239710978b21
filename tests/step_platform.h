// step_platform.h: a host platform that fails, or kills the process at, the Nth step of a run.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_util.h"

// Counts the calls that read or change files, or only those that change
// them, and makes the Nth fail (a write stores half of its bytes first) or,
// with kill, ends the process there with SIGKILL.
struct StepPlatform : CapturePlatform {
  bool armed = false;
  int fail_at = 0;
  bool kill = false;
  bool only_changes = false;  // count writes, syncs, truncates, renames, removes, locks
  int count = 0;
  bool failed_write = false;

  bool hit(bool change) {
    if (!armed || (only_changes && !change)) return false;
    if (++count != fail_at) return false;
#ifndef _WIN32
    if (kill) ::raise(SIGKILL);
#endif
    return true;
  }
  int64_t read(int fd, char* buf, size_t size) override {
    return hit(false) ? -1 : CapturePlatform::read(fd, buf, size);
  }
  bool write(int fd, const char* data, size_t size) override {
    if (hit(true)) {
      failed_write = true;
      CapturePlatform::write(fd, data, size / 2);
      return false;
    }
    return CapturePlatform::write(fd, data, size);
  }
  bool seek(int fd, int64_t offset) override {
    return !hit(false) && CapturePlatform::seek(fd, offset);
  }
  bool sync(int fd) override { return !hit(true) && CapturePlatform::sync(fd); }
  bool truncate(int fd, int64_t size) override {
    return !hit(true) && CapturePlatform::truncate(fd, size);
  }
  bool rename(const char* from, const char* to) override {
    return !hit(true) && CapturePlatform::rename(from, to);
  }
  bool remove(const char* path) override { return !hit(true) && CapturePlatform::remove(path); }
  int lock_range(int fd, int64_t offset, int64_t length, int wait) override {
    return hit(true) ? -1 : CapturePlatform::lock_range(fd, offset, length, wait);
  }
};

#ifndef _WIN32
// Runs job in a child process through a StepPlatform that counts only the
// calls that change files and kills the child at the step-th; true when the
// job finished before that step (the child exited instead of being killed).
inline bool run_killed_at(int step, const std::function<int(Platform&)>& job) {
  pid_t child = ::fork();
  if (child < 0) return true;
  if (child == 0) {
    StepPlatform platform;
    platform.only_changes = true;
    platform.kill = true;
    platform.fail_at = step;
    platform.armed = true;
    ::_exit(job(platform) == 0 ? 0 : 3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return true;
  return WIFEXITED(status);
}
#endif
