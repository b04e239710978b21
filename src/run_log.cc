// run_log.cc: the log file.
#include "run_log.h"

#include <cstdio>

#include "paths.h"

namespace {

const char* const MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string log_line(char mark, const LocalTime& time, int pid, std::string_view text) {
  char stamp[64];
  int month = time.month >= 1 && time.month <= 12 ? time.month - 1 : 0;
  std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d [%d] ", mark, time.day,
                MONTH_NAMES[month], time.hour, time.minute, time.second, pid);
  std::string line(stamp);
  // A message of several lines (a label, then the line it is about) is
  // one event: one log line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

bool RunLog::open(const char* path) {
  close();
  path_ = path;
  std::string resolved;
  // A log that is a link is written where it leads, when the link is the
  // run's user's or root's: one that whoever may write the log's directory
  // planted there would have the run append to a file of their choosing.
  std::string refusal;
  if (!platform_.links_trusted(path))
    refusal = "a link of another user";
  else if (!platform_.real_path(path, resolved))
    refusal = "a link that leads nowhere";
  else
    fd_ = platform_.open_append(resolved.c_str());
  if (fd_ < 0) {
    fail(refusal);
    return false;
  }
  return true;
}

void RunLog::write(char mark, std::string_view text) {
  if (fd_ < 0) return;
  if (mark == LOG_DONE && level_ < LOG_LEVEL_CHANGES) return;
  if (mark == LOG_MINOR && level_ < LOG_LEVEL_ALL) return;
  line_ = log_line(mark, platform_.local_time(platform_.now_ns()), platform_.process_id(), text);
  // Whole or not at all: a line cut short by a full disk would be glued to
  // whatever is written next.
  if (!platform_.append_whole(fd_, line_.data(), line_.size())) {
    platform_.close(fd_);
    fd_ = -1;
    fail();
  }
}

void RunLog::close() {
  if (fd_ < 0) return;
  if (!platform_.close(fd_)) {
    fd_ = -1;
    fail();
  }
  fd_ = -1;
}

void RunLog::fail(const std::string& refusal) {
  ++failures_;
  console_.print("Can't write " + shown_path(path_) + ": " +
                 (refusal.empty() ? platform_.error_reason() : refusal) + "\n");
}

void LoggingConsole::open_log(const char* path, uint8_t level) {
  holding = false;
  log.set_level(level);
  if (*path && log.open(path))
    for (const std::string& text : held) log.write(LOG_PROBLEM, text);
  held.clear();
}

void LoggingConsole::print(std::string_view text) {
  base.print(text);
  keep(text);
}

void LoggingConsole::warn(std::string_view text) {
  base.warn(text);
  keep(text);
}

void LoggingConsole::keep(std::string_view text) {
  ++problems;
  if (holding)
    held.emplace_back(text);
  else
    log.write(LOG_PROBLEM, text);
}
