// console.h: standard output, where every message goes, as an interface of its own.
#pragma once

#include <string_view>

// Beside the file services rather than among them, so that the log can copy
// each message, and a test keep it, without standing in for the files.
struct Console {
  virtual ~Console() = default;
  // A problem: what went wrong, or a message left for the sysop to deal with.
  virtual void print(std::string_view text) = 0;
  // A problem after which the run goes on as it would have (a configuration
  // line ignored): a warning, where print's are errors.
  virtual void warn(std::string_view text) { print(text); }
  // A line of what the sysop asked to be told (-v, the dry run, --help): no
  // problem, and so in no log.
  virtual void report(std::string_view text) { print(text); }
};

// The sd-daemon(3) priority of a problem's text: 4 (warning) where nothing
// failed and the run went on as it would have (a reply without areas left
// for the sysop, a configuration line ignored), else 3 (error). Reports
// are 6.
int problem_priority(std::string_view text);
constexpr int WARNING_PRIORITY = 4;
constexpr int REPORT_PRIORITY = 6;

// Whether standard output is systemd's journal stream (JOURNAL_STREAM names
// its device and inode), where each line carries its "<N>" priority.
// False on a host without a journal.
bool standard_output_is_journal();

// The process's standard output.
Console& standard_output();

// Puts console in the place of the one that *slot holds, for as long as it
// lives.
class ConsoleInPlace {
 public:
  ConsoleInPlace(Console*& slot, Console& console) : slot_(slot), before_(slot) { slot = &console; }
  ~ConsoleInPlace() { slot_ = before_; }
  ConsoleInPlace(const ConsoleInPlace&) = delete;
  ConsoleInPlace& operator=(const ConsoleInPlace&) = delete;

 private:
  Console*& slot_;
  Console* before_;
};
