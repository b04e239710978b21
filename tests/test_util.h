// test_util.h: temporary directories, files, captured output and the binary.
#pragma once

#include <string>
#include <vector>

#include "convert.h"
#include "platform.h"

// A PosixPlatform whose standard output is kept for the test to read.
struct CapturePlatform : PosixPlatform {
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
// The names in a directory, sorted.
std::vector<std::string> list_dir(const std::string& dir);

// "a\nb\n" -> "a\r\nb\r\n".
std::string crlf(const std::string& text);

// Converts text in memory, through the real reader and writer.
std::string convert_text(TosserKind kind, const std::string& input,
                         uint64_t old_part = 0);

struct RunResult {
  std::string output;  // standard output
  int status = -1;     // exit status, or -1 when it did not exit
};

// Runs the built quorvex binary with args in directory cwd.
RunResult run_quorvex(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& program = QUORVEX_BINARY);

// Mounts a tmpfs of the given size; false where the machine refuses.
bool mount_tmpfs(const std::string& dir, const std::string& size);
void unmount(const std::string& dir);
