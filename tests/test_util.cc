// test_util.cc: helpers shared by the tests.
#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  char templ[] = "/tmp/quorvex-test-XXXXXX";
  if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  dir = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have left a directory without permissions behind.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string convert_text(TosserKind kind, const std::string& input, uint64_t old_part) {
  StringSource source(input);
  TextReader in(source);
  StringSink sink;
  TextWriter out(sink);
  convert_stream(kind, in, out, old_part);
  out.flush();
  return sink.data;
}

RunResult run_quorvex(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& program) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUORVEX_BINARY, argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  RunResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool mount_tmpfs(const std::string& dir, const std::string& size) {
  std::string options = "size=" + size;
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void unmount(const std::string& dir) { ::umount2(dir.c_str(), MNT_DETACH); }

bool FaultPlatform::fails(const char* op) {
  if (!only.empty() && only != op) return false;
  if (++count != fail_at) return false;
  failed_op = op;
  return true;
}

int FaultPlatform::open_read(const char* path) {
  return fails("open") ? -1 : HostPlatform::open_read(path);
}
int FaultPlatform::open_read_write(const char* path) {
  return fails("open") ? -1 : HostPlatform::open_read_write(path);
}
int FaultPlatform::create(const char* path, unsigned mode) {
  return fails("open") ? -1 : HostPlatform::create(path, mode);
}
int FaultPlatform::open_append(const char* path) {
  return fails("open") ? -1 : HostPlatform::open_append(path);
}
int64_t FaultPlatform::read(int fd, char* buf, size_t size) {
  return fails("read") ? -1 : HostPlatform::read(fd, buf, size);
}
bool FaultPlatform::write(int fd, const char* data, size_t size) {
  if (fails("write")) {
    HostPlatform::write(fd, data, size / 2);
    return false;
  }
  return HostPlatform::write(fd, data, size);
}
bool FaultPlatform::seek(int fd, int64_t offset) {
  return !fails("seek") && HostPlatform::seek(fd, offset);
}
bool FaultPlatform::sync(int fd) { return !fails("sync") && HostPlatform::sync(fd); }
bool FaultPlatform::truncate(int fd, int64_t size) {
  return !fails("truncate") && HostPlatform::truncate(fd, size);
}
bool FaultPlatform::close(int fd) {
  bool fail = fails("close");
  return HostPlatform::close(fd) && !fail;
}
bool FaultPlatform::rename(const char* from, const char* to) {
  return !fails("rename") && HostPlatform::rename(from, to);
}
bool FaultPlatform::remove(const char* path) {
  return !fails("delete") && HostPlatform::remove(path);
}
bool FaultPlatform::sync_dir(const char* path) {
  return !fails("sync") && HostPlatform::sync_dir(path);
}
