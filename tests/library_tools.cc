// library_tools.cc: the message-base libraries' own tools, run by the tests.
#include "library_tools.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

// Runs the message-base libraries' command-line tools for the tests in two ways. run_tool waits
// for a tool to end and returns all its output, and library_findings builds a verdict on a base
// from such runs. ToolProcess forks a tool that keeps running beside the test, with a pipe that
// line() reads until stop() or finish() reaps it.
const char LIBRARY_TOOLS_MISSING[] =
    "the message-base libraries' tools were not built: their sources were not found beside "
    "the project (../shared/tools/msgbase-3p); these tests cannot run without them";

bool library_tools_built() { return *MSGBASE_TOOLS != '\0'; }

ToolRun run_tool(const std::string& name, const std::vector<std::string>& args) {
  ToolRun run;
  std::string command = std::string(MSGBASE_TOOLS) + "/" + name;
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) run.output.append(buf, n);
  int status = ::pclose(out);
  // A tool ended by a signal has no exit code and gives -1, the same as one that never started.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string library_findings(bool squish, const std::string& base) {
  if (!library_tools_built()) return LIBRARY_TOOLS_MISSING;
  std::string findings;
  if (squish) {
    ToolRun sqinfo = run_tool("sqinfo", {base, "-e"});
    if (sqinfo.status != 0) findings += "sqinfo -e: " + sqinfo.output;
    ToolRun sqbase = run_tool("sqtool", {"sqbase", base});
    // Exit status 0 is not enough: the output must also hold a line that is just OK.
    if (sqbase.status != 0 || sqbase.output.find("\nOK\n") == std::string::npos)
      findings += "sqtool sqbase: " + sqbase.output;
  } else {
    ToolRun check = run_tool("jamtool", {"check", base});
    if (check.status != 0 || check.output.find(" OK\n") == std::string::npos)
      findings += "jamtool check: " + check.output;
  }
  return findings;
}

ToolProcess::ToolProcess(const std::string& name, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string program = std::string(MSGBASE_TOOLS) + "/" + name;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // The pointers borrow from program and args, which outlive the execv; the closing null ends
    // the list.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end is closed by now; otherwise read would never see the end of the output.
  out_ = fds[0];
}

ToolProcess::~ToolProcess() { stop(); }

// Reads only when pending_ holds no full line. Output "a\nb" gives "a", then "b" at the end, then
// empty strings.
std::string ToolProcess::line() {
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string got = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return got;
    }
    char buf[256];
    ssize_t n = out_ >= 0 ? ::read(out_, buf, sizeof buf) : 0;
    if (n <= 0) return std::exchange(pending_, std::string());
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void ToolProcess::stop() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  finish();
}

int ToolProcess::finish() {
  int status = -1;
  // Clearing pid_ once the child is reaped keeps a later stop() from signalling a process that has
  // since been given the same number.
  if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
