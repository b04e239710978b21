// test_util.cc: helpers shared by the tests.
#include "test_util.h"

#include "config.h"
#include "journal.h"

#include "driver.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifdef _WIN32

namespace {

// Gives the tests their surroundings: temporary directories, file helpers, in-memory conversions,
// runs of the program and injected failures. A test can run the program as a child process, which
// shows its real output and exit status or lets it be killed midway, or call quorvex_main in its
// own process with a platform of its choice. FaultPlatform sits between the program and the host's
// calls and makes a chosen one fail. The process and directory helpers exist twice, for Windows
// and for POSIX, and must keep the same results on both.
std::wstring wide(const std::string& text) {
  // The first call only measures and the second fills. The length is passed explicitly, so no
  // terminator is counted; for an empty text the call returns 0 and the result is empty.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// One argument of a command line, quoted the way the C runtime and
// CommandLineToArgvW take it apart again.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // Backslashes alone need no quoting, as they are special only in front of a quote. An empty
  // argument must be quoted, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote itself: two of them
    // and a quote become five and the quote. Before any other character they stay as they are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Backslashes at the end come to stand before the closing quote, so they are doubled; otherwise
  // the last would escape that quote and the argument would run on into the next.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Starts the binary with its output to out; the process handle, or nullptr.
HANDLE start_quorvex(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& program, const std::vector<std::string>& env, HANDLE out) {
  std::wstring line;
  append_quoted(line, wide(program));
  for (const std::string& a : args) append_quoted(line, wide(a));
  // The environment block: the added variables, then this process's own.
  std::wstring block;
  for (const std::string& e : env) block += wide(e) + L'\0';
  wchar_t* current = GetEnvironmentStringsW();
  // Each entry ends with a NUL and an empty entry ends the list, so the step is the entry's length
  // plus one.
  for (const wchar_t* p = current; *p; p += wcslen(p) + 1) block += std::wstring(p) + L'\0';
  FreeEnvironmentStringsW(current);
  // The block needs this second NUL after the last entry's own to mark its end.
  block += L'\0';
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // The handle must be inheritable, since the child receives it as its standard input and error,
  // and as its output too when the caller gives none.
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out ? out : input;
  startup.hStdError = input;
  PROCESS_INFORMATION process = {};
  std::wstring application = wide(QUORVEX_BINARY);
  std::wstring directory = wide(cwd);
  // The file to run is always QUORVEX_BINARY, while the command line begins with program, so the
  // child can see another name as its argv[0]. The call may write into the command line, hence the
  // modifiable buffer.
  BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, block.data(), directory.c_str(),
                                &startup, &process);
  CloseHandle(input);
  if (!started) return nullptr;
  // Only the process handle goes to the caller, who must close it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary directory");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = std::wstring(temp, n) + L"quorvex-test-" + std::to_wstring(random());
    // Creation fails if the name is already taken, so a clash with another directory just leads to
    // the next random name.
    if (CreateDirectoryW(name.c_str(), nullptr)) {
      dir = narrow(name);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // Windows deletes no file whose read-only attribute is set.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  // Errors are dropped through ec, because a destructor must not throw.
  std::filesystem::remove_all(dir, ec);
}

#else

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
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

#endif

void write_file(const std::string& path, const std::string& bytes) {
  // Binary mode keeps Windows from turning line feeds into CRLF, so the file holds exactly the
  // given bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives this mark instead of an exception, so a comparison shows it
  // and it differs from an empty file.
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling symbolic link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Makes one level only, so the parent must exist; a directory that is already there also gives
// false.
bool make_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::create_directory(path, ec);
}

bool make_symlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

bool make_hard_link(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::create_hard_link(target, link, ec);
  return !ec;
}

// An existing file at to is replaced by the rename.
bool replace_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return !ec;
}

// Returns false where the flag cannot be changed, as on a file system without such flags or
// without the needed privilege, so the caller must check the result.
bool set_immutable(const std::string& dir, bool immutable) {
#ifdef _WIN32
  (void)dir, (void)immutable;
  return false;
#else
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Only the one bit changes; the directory's other flags were read first and are written back
    // as they were.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
#endif
}

bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  // Root passes the ordinary permission checks, so a refusal that a test provokes through file
  // modes would not come.
  return geteuid() == 0;
#endif
}

void age_file(const std::string& path, int seconds) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Sets the modification time back from now, so 60 makes the file look a minute old. An error is
  // ignored and leaves the time unchanged.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds), ec);
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  // The iterator gives names in no fixed order; sorting makes the result comparable with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A line feed gets its carriage return without a look at what precedes it, so the text must
    // come with bare line feeds: an existing CRLF would end up with two carriage returns.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

ParsedConfig parse_config(const std::string& text) {
  ParsedConfig p;
  CapturePlatform platform;
  StringSource source(text);
  TextReader in(source, STREAM_BLOCK, CTRL_Z_ENDS);
  p.result = read_config_stream(platform, in, "quorvex.cfg", p.config);
  p.output = platform.output;
  return p;
}

std::string convert_text(TosserKind kind, const std::string& input, uint64_t old_part) {
  StringSource source(input);
  TextReader in(source);
  StringSink sink;
  TextWriter out(sink);
  convert_stream(kind, in, out, old_part);
  // Text still buffered in the writer would be missing from sink.data without this flush.
  out.flush();
  return sink.data;
}

#ifdef _WIN32

RunResult run_quorvex(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& program, const std::vector<std::string>& env) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {};
  // Both ends were created inheritable; the child must get only the write end, so the read end is
  // taken back.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE process = start_quorvex(args, cwd, program, env, write_end);
  // While this process holds a write end, ReadFile would never report the end of the output and
  // the loop below would hang.
  CloseHandle(write_end);
  RunResult result;
  char buf[4096];
  DWORD n;
  while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) result.output.append(buf, n);
  CloseHandle(read_end);
  if (!process) return result;
  // The wait comes after the output is drained: a child that fills the pipe blocks until someone
  // reads, and waiting first could then last forever.
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  if (GetExitCodeProcess(process, &status)) result.status = static_cast<int>(status);
  CloseHandle(process);
  return result;
}

void kill_quorvex_after(const std::string& program, const std::string& cwd,
                        std::chrono::microseconds delay) {
  HANDLE process = start_quorvex({}, cwd, program, {}, nullptr);
  if (!process) return;
  std::this_thread::sleep_for(delay);
  // 137 is 128 + 9, the status a shell shows for a process ended by SIGKILL.
  TerminateProcess(process, 137);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

// Windows keeps no users to become: the test's own user runs it.
RunResult run_quorvex_as(int, int, const std::vector<std::string>& args, const std::string& cwd,
                         const std::string& program) {
  return run_quorvex(args, cwd, program);
}

// Windows keeps no modes that refuse an owner: the test's own user runs it.
RunResult run_quorvex_unprivileged(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string&, const std::string& program) {
  return run_quorvex(args, cwd, program);
}

// Windows has no mounts to make here.
bool mount_tmpfs(const std::string&, const std::string&) { return false; }
bool remount_tmpfs(const std::string&, const std::string&, bool) { return false; }
void unmount(const std::string&) {}

#else

namespace {

// The binary as run_quorvex runs it; as the user and group given where they
// are not -1.
RunResult run_binary(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& program, const std::vector<std::string>& env,
                     int uid, int gid) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (uid != -1 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
                      setuid(static_cast<uid_t>(uid)) != 0))
      _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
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

}  // namespace

RunResult run_quorvex(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& program, const std::vector<std::string>& env) {
  return run_binary(args, cwd, program, env, -1, -1);
}

RunResult run_quorvex_as(int uid, int gid, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& program) {
  return run_binary(args, cwd, program, {}, uid, gid);
}

RunResult run_quorvex_unprivileged(const std::vector<std::string>& args, const std::string& cwd,
                                   const std::string& owned, const std::string& program) {
  if (!running_as_root()) return run_quorvex(args, cwd, program);
  // nobody and nogroup: no file of the machine is theirs but what the test
  // gives them, and the directories above it are opened for them to pass.
  const int uid = 65534, gid = 65534;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::path p = fs::path(owned).parent_path(); !p.empty() && p != p.root_path();
       p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0001) == 0)
      ::chmod(p.c_str(), st.st_mode | 0001);
  }
  if (::chown(owned.c_str(), uid, gid) != 0) return {};
  for (auto it = fs::recursive_directory_iterator(owned, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (::lchown(it->path().c_str(), uid, gid) != 0) return {};
  return run_binary(args, cwd, program, {}, uid, gid);
}

void kill_quorvex_after(const std::string& program, const std::string& cwd,
                        std::chrono::microseconds delay) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(QUORVEX_BINARY, program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The delay runs from the fork, so a very short one may strike before the program has even been
  // loaded, and a long one after it has ended.
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  // Collects the child, so that no zombie is left and its files are closed before the test looks
  // at them.
  waitpid(pid, nullptr, 0);
}

bool mount_tmpfs(const std::string& dir, const std::string& size) {
  std::string options = "size=" + size;
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Changes the size and write protection of the mount in place, keeping its files. With read_only
// false the flag is left out, which makes the mount writable again.
bool remount_tmpfs(const std::string& dir, const std::string& size, bool read_only) {
  std::string options = "size=" + size;
  unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

// MNT_DETACH takes the mount out of the tree at once, even if something in it is still open.
void unmount(const std::string& dir) { ::umount2(dir.c_str(), MNT_DETACH); }

#endif

// With only set, calls of other kinds return before the count. So with only as "write", fail_at 3
// and a count from 0, opens and reads pass uncounted, the third write fails and the fourth goes
// through again.
bool FaultPlatform::fails(const char* op) {
  if (!only.empty() && only != op) return false;
  if (++count != fail_at) return false;
  failed_op = op;
  injected = true;
  return true;
}

namespace {
std::string last_part(const char* path) {
  std::string p(path ? path : "");
  size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

bool FaultPlatform::fails(const char* op, const char* path) {
  if (recording) calls.push_back(std::string(op) + " " + last_part(path));
  return fails(op);
}

bool FaultPlatform::fails(const char* op, int fd) {
  if (recording) {
    std::string name = fd >= 0 && static_cast<size_t>(fd) < fd_names_.size() ? fd_names_[fd] : "?";
    calls.push_back(std::string(op) + " " + name);
  }
  return fails(op);
}

int FaultPlatform::opened(int fd, const char* path) {
  if (fd >= 0) {
    if (fd_names_.size() <= static_cast<size_t>(fd)) fd_names_.resize(fd + 1);
    fd_names_[fd] = last_part(path);
  }
  return fd;
}

std::string FaultPlatform::error_reason() {
  // Once a failure was injected, every later question for a reason gets the injected one, even if
  // the host itself failed afterwards.
  return injected ? INJECTED_REASON : HostPlatform::error_reason();
}

int FaultPlatform::open_read(const char* path) {
  return fails("open", path) ? -1 : opened(HostPlatform::open_read(path), path);
}
int FaultPlatform::open_message(const char* path) {
  return fails("open", path) ? -1 : opened(HostPlatform::open_message(path), path);
}
// A base's files and their record locks are recorded, not counted: the
// fault tables are counted without them.
int FaultPlatform::open_update(const char* path) {
  if (recording) calls.push_back("open " + last_part(path));
  return opened(HostPlatform::open_update(path), path);
}
int FaultPlatform::create(const char* path, unsigned mode) {
  // Counted as an open.
  if (recording) calls.push_back("create " + last_part(path));
  return fails("open") ? -1 : opened(HostPlatform::create(path, mode), path);
}
int FaultPlatform::open_append(const char* path) {
  return fails("open", path) ? -1 : opened(HostPlatform::open_append(path), path);
}
int64_t FaultPlatform::read(int fd, char* buf, size_t size) {
  return fails("read", fd) ? -1 : HostPlatform::read(fd, buf, size);
}
bool FaultPlatform::write(int fd, const char* data, size_t size) {
  if (fails("write", fd)) {
    HostPlatform::write(fd, data, size / 2);
    return false;
  }
  return HostPlatform::write(fd, data, size);
}
bool FaultPlatform::append_whole(int fd, const char* data, size_t size) {
  // A write that fails appends nothing, as the host's own call promises.
  return !fails("write", fd) && HostPlatform::append_whole(fd, data, size);
}
bool FaultPlatform::seek(int fd, int64_t offset) {
  return !fails("seek", fd) && HostPlatform::seek(fd, offset);
}
bool FaultPlatform::sync(int fd) { return !fails("sync", fd) && HostPlatform::sync(fd); }
bool FaultPlatform::truncate(int fd, int64_t size) {
  return !fails("truncate", fd) && HostPlatform::truncate(fd, size);
}
bool FaultPlatform::close(int fd) {
  bool fail = fails("close", fd);
  return HostPlatform::close(fd) && !fail;
}
bool FaultPlatform::rename(const char* from, const char* to) {
  return !fails("rename", (last_part(from) + " " + last_part(to)).c_str()) &&
         HostPlatform::rename(from, to);
}
bool FaultPlatform::rename_new(const char* from, const char* to) {
  return !fails("rename", (last_part(from) + " " + last_part(to)).c_str()) &&
         HostPlatform::rename_new(from, to);
}
bool FaultPlatform::remove(const char* path) {
  return !fails("delete", path) && HostPlatform::remove(path);
}
bool FaultPlatform::sync_dir(const char* path) {
  if (recording) calls.push_back("sync_dir " + last_part(path));
  return !fails("sync") && HostPlatform::sync_dir(path);
}

FileInfo FaultPlatform::stat(const char* path) {
  // These calls have no error value of their own: a failure is a default FileInfo.
  return fails("stat") ? FileInfo() : HostPlatform::stat(path);
}

FileInfo FaultPlatform::stat_handle(int fd) {
  return fails("stat") ? FileInfo() : HostPlatform::stat_handle(fd);
}

int FaultPlatform::lock(const char* path, int wait_seconds) {
  return fails("lock", path) ? -1 : opened(HostPlatform::lock(path, wait_seconds), path);
}
int FaultPlatform::lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) {
  if (recording)
    calls.push_back("lock_range " +
                    (static_cast<size_t>(fd) < fd_names_.size() ? fd_names_[fd] : "?"));
  return HostPlatform::lock_range(fd, offset, length, wait_seconds);
}

MsgFields robot_message(const std::string& from, uint16_t orig_node, const std::string& subject,
                        const std::string& body) {
  MsgFields f;
  f.from = from;
  f.orig_node = orig_node;
  f.subject = subject;
  f.body = body;
  // Body lines are written with line feeds in the tests but end in a bare carriage return in the
  // message, so "a\nb" becomes "a\rb" with its length unchanged.
  for (char& c : f.body)
    if (c == '\n') c = '\r';
  return f;
}

int run_in_process(Platform& platform, std::initializer_list<const char*> arguments) {
  std::error_code ec;
  // The working directory belongs to the whole test process, so it is noted here and put back
  // after the run; otherwise one run could shift the relative paths of the next.
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return -1;
  std::vector<const char*> argv{"quorvex"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  // The closing null pointer is not counted in argc: with "-c" and a path, argv has four entries
  // and argc is 3.
  int status = quorvex_main(static_cast<int>(argv.size() - 1), const_cast<char**>(argv.data()),
                            platform);
  std::filesystem::current_path(cwd, ec);
  // If the directory cannot be restored, -1 replaces the program's own status.
  return ec ? -1 : status;
}

int run_in_process(Platform& platform, const std::string& node) {
  std::string cfg = node + "/quorvex.cfg";
  return run_in_process(platform, {"-c", cfg.c_str()});
}

// Gives the text the host would report for the error, so that expected messages match on either
// system. On Windows an errno without a case below gets the text of the general failure.
std::string host_reason(int posix_errno) {
#ifdef _WIN32
  DWORD code = ERROR_GEN_FAILURE;
  switch (posix_errno) {
    case ENOENT:
      code = ERROR_FILE_NOT_FOUND;
      break;
    case ENOTDIR:
      code = ERROR_INVALID_NAME;  // "FILE\" where FILE is no directory
      break;
    case EACCES:
      code = ERROR_ACCESS_DENIED;
      break;
    case ENOSPC:
      code = ERROR_DISK_FULL;
      break;
  }
  SetLastError(code);
  return HostPlatform().error_reason();
#else
  return std::strerror(posix_errno);
#endif
}

// Windows has separate codes for a missing file and a missing directory on the way to it, while
// POSIX uses ENOENT for both; hence a function apart from host_reason.
std::string missing_dir_reason() {
#ifdef _WIN32
  return windows_reason(ERROR_PATH_NOT_FOUND);
#else
  return std::strerror(ENOENT);
#endif
}

#ifdef _WIN32
std::string windows_reason(unsigned long code) {
  // The reason is taken from the thread's last error, so no other system call may come between
  // these two lines.
  SetLastError(code);
  return HostPlatform().error_reason();
}
#endif

const std::string JOURNAL_END_LINE = std::string(JOURNAL_END) + "\r\n";

std::string read_journal_text(const std::string& list_path) {
  std::string text = read_file(list_path + JOURNAL_SUFFIX);
  std::string out;
  size_t pos = 0;
  if (text.compare(0, JOURNAL_LIST.size(), JOURNAL_LIST) == 0) pos = text.find('\n') + 1;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, JOURNAL_END.size(), JOURNAL_END) == 0) line = JOURNAL_END_LINE;
    out += line;
    pos = end;
  }
  return out;
}

TestNode::TestNode() {
  // The node's directory has to come first, as make_dir creates no parents. A failure is recorded
  // against the test but does not stop it here.
  EXPECT_TRUE(make_dir(node)) << node;
  EXPECT_TRUE(make_dir(at("netmail"))) << node;
}
