// console.h: standard output, where every message goes, as an interface of its own.
#pragma once

#include <string_view>

// Beside the file services rather than among them, so that the log can copy
// each message, and a test keep it, without standing in for the files.
struct Console {
  virtual ~Console() = default;
  virtual void print(std::string_view text) = 0;
};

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
