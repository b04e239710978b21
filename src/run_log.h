// run_log.h: the log file, one line per event, in the form of FTN tools' logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "quorvex.h"

// The first column of a log line tells what kind of event it records.
constexpr char LOG_PROBLEM = '!';  // what standard output reported, or a silent hub
constexpr char LOG_DONE = '+';     // a message harvested, a list rewritten
constexpr char LOG_MINOR = '-';    // a list unchanged, a reply left

// Appends "M DD Mon HH:MM:SS [PID] text" lines to the log file. Each line
// goes out in one write to a file opened for appending, so that lines of
// programs that share the log never mix. A log that cannot be written is
// reported once on standard output and then left alone: it never stops
// the run.
class RunLog {
 public:
  // Its own problems are said on console.
  RunLog(Platform& platform, Console& console) : platform_(platform), console_(console) {}
  ~RunLog() { close(); }
  // Opens path for appending; false, and reported, when it cannot be.
  bool open(const char* path);
  void write(char mark, std::string_view text);
  bool is_open() const { return fd_ >= 0; }
  // Which marks are written (LOG_LEVEL_*); problems always are.
  void set_level(uint8_t level) { level_ = level; }
  // How often the log could not be written.
  size_t failures() const { return failures_; }
  void close();

 private:
  void fail(const std::string& refusal = "");

  Platform& platform_;
  Console& console_;
  std::string path_;
  std::string line_;
  int fd_ = -1;
  uint8_t level_ = LOG_LEVEL_CHANGES;
  size_t failures_ = 0;
};

// The one line of a log entry: "M DD Mon HH:MM:SS [PID] text\n", every line
// end inside text turned into a blank.
std::string log_line(char mark, const LocalTime& time, int pid, std::string_view text);

// Passes every message on to the console beneath and copies it into the log
// as a problem. Messages printed before the log is open are held until then.
struct LoggingConsole : Console {
  // The log is written through platform; its own problems go to the console
  // that platform has now, and into no log.
  explicit LoggingConsole(Platform& platform) : base(*platform.console), log(platform, base) {}
  // Opens the log, or, with an empty path, drops what was held.
  void open_log(const char* path, uint8_t level = LOG_LEVEL_CHANGES);
  void print(std::string_view text) override;
  void warn(std::string_view text) override;
  void report(std::string_view text) override { base.report(text); }
  // Problems printed so far, for --strict.
  size_t problems = 0;

  Console& base;
  RunLog log;
  bool holding = true;  // the log's path is not known yet
  std::vector<std::string> held;

 private:
  void keep(std::string_view text);
};
