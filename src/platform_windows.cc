// platform_windows.cc: the file services on a Windows host.
#include "platform_windows.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Between 1601, where Windows counts file times from, and 1970, in 100 ns.
constexpr int64_t EPOCH_DIFFERENCE = 116444736000000000;
// The most that one ReadFile or WriteFile call is given.
constexpr size_t MAX_TRANSFER = size_t{1} << 30;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// UTF-8 to UTF-16; false for text that is no UTF-8, which names no file.
bool to_wide(const char* text, std::wstring& wide) {
  wide.clear();
  int len = static_cast<int>(std::strlen(text));
  if (len == 0) return true;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, len, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, len, wide.data(), n) == n;
}

// UTF-16 to UTF-8; false for a name that is no valid UTF-16, unless flags
// let such characters be replaced.
bool to_utf8(const wchar_t* wide, std::string& text, DWORD flags = WC_ERR_INVALID_CHARS) {
  text.clear();
  int len = static_cast<int>(std::wcslen(wide));
  if (len == 0) return true;
  int n = WideCharToMultiByte(CP_UTF8, flags, wide, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  text.resize(static_cast<size_t>(n));
  return WideCharToMultiByte(CP_UTF8, flags, wide, len, text.data(), n, nullptr, nullptr) == n;
}

// The program's own refusals, kept as the thread's last error in the range
// that Windows leaves to applications (bit 29), so that error_reason() tells
// the last failure's cause whichever it was.
constexpr DWORD REFUSED_DIRECTORY = 0x20000001;
constexpr DWORD REFUSED_DEVICE = 0x20000002;
constexpr DWORD REFUSED_NAME = 0x20000003;
constexpr DWORD REFUSED_LINK = 0x20000004;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// Whether path names a device rather than a file: a reserved name such as
// NUL, CON, AUX, COM1 or LPT1 in any directory and with any extension
// ("nul.txt" is the null device too), or a path into the device namespace
// ("\\.\", "\\?\"). Such a path is never opened: opening a device can wait
// or act on it. The result tells the devices apart (0: no device).
int names_device(const std::wstring& path) {
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) &&
      (path[2] == L'.' || path[2] == L'?') && is_separator(path[3]))
    return 100;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (is_separator(path[i]) || path[i] == L':') start = i + 1;
  size_t end = start;
  while (end < path.size() && path[end] != L'.' && path[end] != L':') ++end;
  // Windows passes over blanks behind the name: "NUL  .txt" is NUL.
  while (end > start && path[end - 1] == L' ') --end;
  std::wstring base;
  for (size_t i = start; i < end; ++i) base.push_back(upper(path[i]));
  static const wchar_t* const RESERVED[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (size_t i = 0; i < std::size(RESERVED); ++i)
    if (base == RESERVED[i]) return static_cast<int>(i) + 1;
  if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
    wchar_t digit = base[3];
    // COM1 to COM9, and the superscript digits that Windows takes as well.
    if ((digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
      return (base[0] == L'C' ? 10 : 30) + (digit & 0xFF);
  }
  return 0;
}

FileInfo info_from(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  info.exists = true;
  info.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.is_regular = !info.is_dir && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  // The read-only attribute is the one write permission that Windows keeps
  // with the file.
  info.owner_writable = !(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  info.mode = info.is_dir ? 0777 : info.owner_writable ? 0666 : 0444;
  info.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
  info.device = data.dwVolumeSerialNumber;
  info.inode = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info.links = data.nNumberOfLinks;
  int64_t ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  info.mtime_ns = (ticks - EPOCH_DIFFERENCE) * 100;
  return info;
}

FileInfo info_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) return FileInfo();
  FileInfo info = info_from(data);
  // The change time is the file system's own, which no tool sets; where a
  // file system keeps none, the last write stands in for it.
  FILE_BASIC_INFO basic;
  info.ctime_ns = info.mtime_ns;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0)
    info.ctime_ns = (basic.ChangeTime.QuadPart - EPOCH_DIFFERENCE) * 100;
  return info;
}

}  // namespace

bool is_path_separator(char c) { return c == '\\' || c == '/'; }
const char DIRECTORY_SEPARATOR = '\\';

WindowsPlatform::WindowsPlatform() {
  // Every message goes out byte for byte: no LF turned into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> WindowsPlatform::program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::string arg;
  for (int i = 0; i < count; ++i) {
    // A broken character is replaced rather than the argument dropped, so
    // that a bad argument is still reported.
    to_utf8(wide[i], arg, 0);
    args.push_back(arg);
  }
  LocalFree(wide);
  if (args.empty() || args[0].empty()) {
    // Started without a program name: the module's own path says where it is.
    std::wstring module(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    module.resize(n);
    std::string path;
    if (n > 0 && n < 32768 && to_utf8(module.c_str(), path)) {
      if (args.empty())
        args.push_back(path);
      else
        args[0] = path;
    }
  }
  return args;
}

void* WindowsPlatform::handle_of(int fd) const {
  if (fd < 0 || static_cast<size_t>(fd) >= files_.size()) return INVALID_HANDLE_VALUE;
  void* handle = files_[static_cast<size_t>(fd)].handle;
  return handle ? handle : INVALID_HANDLE_VALUE;
}

int WindowsPlatform::add_handle(void* handle, bool append) {
  size_t slot = 0;
  while (slot < files_.size() && files_[slot].handle) ++slot;
  if (slot == files_.size()) files_.emplace_back();
  files_[slot].handle = handle;
  files_[slot].append = append;
  return static_cast<int>(slot);
}

int WindowsPlatform::open_file(const char* path, unsigned long access, unsigned long disposition,
                               unsigned long flags, bool regular_only, bool no_link, bool append,
                               bool keep_name) {
  std::wstring wide;
  if (!to_wide(path, wide) || wide.empty()) {
    SetLastError(REFUSED_NAME);
    return -1;
  }
  if (names_device(wide)) {
    SetLastError(REFUSED_DEVICE);
    return -1;
  }
  if (no_link) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  DWORD share = keep_name ? FILE_SHARE_READ | FILE_SHARE_WRITE : SHARE_ALL;
  HANDLE handle = CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  // A pipe or a character device never passes for a file; for a list or a
  // message, neither does a directory or a link.
  bool fits = GetFileType(handle) == FILE_TYPE_DISK;
  DWORD refusal = REFUSED_DEVICE;
  if (fits && (regular_only || no_link)) {
    BY_HANDLE_FILE_INFORMATION data;
    DWORD refused = (regular_only ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE : 0) |
                    (no_link ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    if (!GetFileInformationByHandle(handle, &data)) {
      refusal = GetLastError();
      fits = false;
    } else if (data.dwFileAttributes & refused) {
      refusal = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? REFUSED_DIRECTORY
                : (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? REFUSED_LINK
                                                                          : REFUSED_DEVICE;
      fits = false;
    }
  }
  if (!fits) {
    CloseHandle(handle);
    SetLastError(refusal);
    return -1;
  }
  return add_handle(handle, append);
}

int WindowsPlatform::open_read(const char* path) {
  return open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, true, false,
                   false);
}

int WindowsPlatform::open_message(const char* path) {
  return open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, true, false,
                   false);
}

int WindowsPlatform::open_update(const char* path) {
  return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0, true, false, false);
}

int WindowsPlatform::create(const char* path, unsigned mode) {
  // Windows keeps no permission bits; the file takes its directory's rights.
  // CREATE_NEW fails for anything at path, a link included.
  (void)mode;
  return open_file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, true, true, false);
}

int WindowsPlatform::open_append(const char* path) {
  return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0, true, true, true);
}

int64_t WindowsPlatform::read(int fd, char* buf, size_t size) {
  DWORD got = 0;
  if (!ReadFile(handle_of(fd), buf, static_cast<DWORD>(size < MAX_TRANSFER ? size : MAX_TRANSFER),
                &got, nullptr))
    return -1;
  return got;
}

bool WindowsPlatform::write(int fd, const char* data, size_t size) {
  HANDLE handle = handle_of(fd);
  bool append = fd >= 0 && static_cast<size_t>(fd) < files_.size() &&
                files_[static_cast<size_t>(fd)].append;
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size < MAX_TRANSFER ? size : MAX_TRANSFER);
    DWORD done = 0;
    // An offset of all ones writes at the end of the file, whatever it is.
    OVERLAPPED at_end = {};
    at_end.Offset = at_end.OffsetHigh = 0xFFFFFFFF;
    if (!WriteFile(handle, data, chunk, &done, append ? &at_end : nullptr) || done == 0)
      return false;
    data += done;
    size -= done;
  }
  return true;
}

bool WindowsPlatform::append_whole(int fd, const char* data, size_t size) {
  LARGE_INTEGER before;
  if (!GetFileSizeEx(handle_of(fd), &before)) return false;
  if (write(fd, data, size)) return true;
  // Where the file grew by less than the whole, and by nothing else than
  // this part, the part goes again.
  LARGE_INTEGER after;
  if (GetFileSizeEx(handle_of(fd), &after) && after.QuadPart > before.QuadPart &&
      after.QuadPart < before.QuadPart + static_cast<int64_t>(size))
    truncate(fd, before.QuadPart);
  return false;
}

bool WindowsPlatform::seek(int fd, int64_t offset) {
  LARGE_INTEGER to, now;
  to.QuadPart = offset;
  return SetFilePointerEx(handle_of(fd), to, &now, FILE_BEGIN) && now.QuadPart == offset;
}

bool WindowsPlatform::sync(int fd) { return FlushFileBuffers(handle_of(fd)) != 0; }

void WindowsPlatform::start_writeback(int fd, int64_t offset, int64_t size) {
  // The cache manager writes behind on its own; there is nothing to start.
  (void)fd, (void)offset, (void)size;
}

bool WindowsPlatform::truncate(int fd, int64_t size) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool WindowsPlatform::close(int fd) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  files_[static_cast<size_t>(fd)] = OpenFile();
  return CloseHandle(handle) != 0;
}

bool WindowsPlatform::rename(const char* from, const char* to) {
  std::wstring wide_from, wide_to;
  if (!to_wide(from, wide_from) || !to_wide(to, wide_to) || names_device(wide_to)) return false;
  // Write-through: the call returns once the new name is on the disk.
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool WindowsPlatform::rename_new(const char* from, const char* to) {
  std::wstring wide_from, wide_to;
  if (!to_wide(from, wide_from) || !to_wide(to, wide_to) || names_device(wide_to)) return false;
  // Without MOVEFILE_REPLACE_EXISTING the move fails where a file stands.
  return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool WindowsPlatform::remove(const char* path) {
  std::wstring wide;
  if (!to_wide(path, wide) || names_device(wide)) return false;
  if (DeleteFileW(wide.c_str())) return true;
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WindowsPlatform::sync_dir(const char* path) {
  std::wstring wide;
  if (!to_wide(path, wide)) return false;
  size_t end = wide.size();
  while (end > 0 && !is_separator(wide[end - 1]) && wide[end - 1] != L':') --end;
  std::wstring dir = wide.substr(0, end);
  if (dir.empty()) dir = L".";
  HANDLE handle = CreateFileW(dir.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A directory that may not be opened for flushing, or a file system that
  // cannot flush one, keeps its entries as its journal does: nothing more
  // can be asked of it.
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
  bool ok = FlushFileBuffers(handle) != 0;
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(handle);
  return ok || error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED;
}

FileInfo WindowsPlatform::stat(const char* path) {
  std::wstring wide;
  if (!to_wide(path, wide) || wide.empty()) return FileInfo();
  if (int device_number = names_device(wide)) {
    // A device is there, but is no file to look into; each is a file of its
    // own.
    FileInfo device;
    device.exists = true;
    device.device = UINT64_MAX;
    device.inode = static_cast<uint64_t>(device_number);
    return device;
  }
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileInfo();
  FileInfo info = info_of(handle);
  if (GetFileType(handle) != FILE_TYPE_DISK) info.is_regular = false;
  CloseHandle(handle);
  return info;
}

FileInfo WindowsPlatform::stat_handle(int fd) { return info_of(handle_of(fd)); }

// Who may read a file is its ACL's business here, which the installation
// sets for the directory; there are no bits for others to look at.
bool WindowsPlatform::readable_by_others(int) { return false; }
unsigned WindowsPlatform::creation_mask() { return 0; }

bool WindowsPlatform::real_path(const char* path, std::string& resolved) {
  std::wstring wide;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (to_wide(path, wide) && !wide.empty() && !names_device(wide))
    attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    resolved.assign(path);
    return true;
  }
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring full(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, full.data(), static_cast<DWORD>(full.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (n == 0 || n >= full.size()) return false;
  full.resize(n);
  // The system answers in its long-path form: "\\?\D:\..." or
  // "\\?\UNC\server\...".
  if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    full.replace(0, 8, L"\\\\");
  else if (full.compare(0, 4, L"\\\\?\\") == 0)
    full.erase(0, 4);
  return to_utf8(full.c_str(), resolved);
}

bool WindowsPlatform::links_trusted(const char* path) {
  // Only an administrator or a user given the right makes a symbolic link
  // on Windows: the file system's rights stand for the owner test.
  (void)path;
  return true;
}

int WindowsPlatform::lock(const char* path, int wait_seconds) {
  // Polled rather than waited for, so that the wait is bounded; counted on
  // the tick count, which setting the clock does not move.
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(wait_seconds) * 1000;
  // A name replaced again and again does not keep the run here for ever.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Held without sharing its delete: the lock file of a run cannot be
    // deleted for a stale one while the run holds it.
    int fd = open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0, true, true, false, true);
    if (fd < 0) fd = open_file(path, GENERIC_READ, OPEN_EXISTING, 0, true, true, false, true);
    if (fd < 0) return -1;
    HANDLE handle = handle_of(fd);
    for (;;) {
      OVERLAPPED first_byte = {};
      if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &first_byte))
        break;
      if (GetLastError() != ERROR_LOCK_VIOLATION) {
        close(fd);
        return -1;
      }
      if (GetTickCount64() >= deadline) {
        close(fd);
        return LOCK_BUSY;
      }
      Sleep(50);
    }
    // A lock on a file that no longer has this name keeps out nobody.
    FileInfo held = info_of(handle);
    FileInfo named = stat(path);
    if (held.exists && named.exists && held.device == named.device && held.inode == named.inode)
      return fd;
    close(fd);
  }
  return LOCK_BUSY;
}

int WindowsPlatform::lock_directory(const char* dir, int wait_seconds) {
  // Windows locks no directory; a lock file that its holder keeps open
  // cannot be deleted there (lock opens it without sharing its delete).
  (void)dir, (void)wait_seconds;
  return -1;
}

int WindowsPlatform::lock_range(int fd, int64_t offset, int64_t length, int wait_seconds) {
  HANDLE handle = handle_of(fd);
  // On the clock that setting the time does not move, as the run lock's.
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(wait_seconds) * 1000;
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length & 0xFFFFFFFF), static_cast<DWORD>(length >> 32),
                   &at))
      return 0;
    if (GetLastError() != ERROR_LOCK_VIOLATION) return -1;
    if (GetTickCount64() >= deadline) return LOCK_BUSY;
    Sleep(50);
  }
}

bool WindowsPlatform::unlock_range(int fd, int64_t offset, int64_t length) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return UnlockFileEx(handle_of(fd), 0, static_cast<DWORD>(length & 0xFFFFFFFF),
                      static_cast<DWORD>(length >> 32), &at) != 0;
}

int64_t WindowsPlatform::now_ns() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                                       now.dwLowDateTime);
  return (ticks - EPOCH_DIFFERENCE) * 100;
}

LocalTime WindowsPlatform::local_time(int64_t time_ns) {
  LocalTime t;
  int64_t ticks = time_ns / 100 + EPOCH_DIFFERENCE;
  FILETIME utc = {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal, local;
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return t;
  t.year = local.wYear;
  t.month = local.wMonth;
  t.day = local.wDay;
  t.hour = local.wHour;
  t.minute = local.wMinute;
  t.second = local.wSecond;
  return t;
}

int WindowsPlatform::process_id() { return static_cast<int>(GetCurrentProcessId()); }

bool WindowsPlatform::can_write(const char* path) {
  // A directory's read-only attribute does not keep files out of it; a
  // file's keeps it from being written or replaced.
  std::wstring wide;
  if (!to_wide(path, wide) || wide.empty() || names_device(wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY);
}

bool WindowsPlatform::list_files(const char* dir,
                                 const std::function<void(const char* name)>& found) {
  std::wstring pattern;
  if (!to_wide(dir, pattern)) return false;
  if (!pattern.empty() && !is_separator(pattern.back()) && pattern.back() != L':')
    pattern.push_back(L'\\');
  // Every name, matched here rather than by the system: a pattern would also
  // match the short 8.3 names that Windows makes up.
  pattern.push_back(L'*');
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  // Hidden and system files are passed over like dot files on POSIX.
  const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_HIDDEN |
                        FILE_ATTRIBUTE_SYSTEM;
  std::string name;
  do {
    if ((entry.dwFileAttributes & skipped) || entry.cFileName[0] == L'.') continue;
    if (to_utf8(entry.cFileName, name)) found(name.c_str());
  } while (FindNextFileW(search, &entry));
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

bool WindowsPlatform::change_dir(const char* dir) {
  std::wstring wide;
  if (!to_wide(dir, wide) || wide.empty() || !SetCurrentDirectoryW(wide.c_str())) return false;
  // Windows keeps one current directory; each drive's own is kept in the
  // environment as "=D:", where "D:" alone finds it later, as the C runtime
  // and the command interpreter keep it.
  wchar_t current[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, current);
  if (n >= 2 && n <= MAX_PATH && current[1] == L':') {
    wchar_t variable[] = {L'=', upper(current[0]), L':', L'\0'};
    SetEnvironmentVariableW(variable, current);
  }
  return true;
}

std::string WindowsPlatform::error_reason() {
  DWORD error = GetLastError();
  switch (error) {
    case REFUSED_DIRECTORY:
      return "a directory";
    case REFUSED_DEVICE:
      return "a device";
    case REFUSED_NAME:
      return "not a UTF-8 name";
    case REFUSED_LINK:
      return "a link";
    default:
      break;
  }
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n == 0 || !to_utf8(text, reason, 0)) reason.clear();
  if (text) LocalFree(text);
  // The system's text ends in a full stop and a line end.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "error " + std::to_string(error);
  return reason;
}

// Windows has no journal of systemd's.
bool standard_output_is_journal() { return false; }
