// console.cc: standard output.
#include "console.h"

#include <cstdio>
#include <string>

namespace {

// All three kinds of message go through write and differ only in priority: print works it out from
// the text, while the other two have a fixed one.
struct StandardOutput : Console {
  void print(std::string_view text) override { write(text, problem_priority(text)); }
  void warn(std::string_view text) override { write(text, WARNING_PRIORITY); }
  void report(std::string_view text) override { write(text, REPORT_PRIORITY); }

  void write(std::string_view text, int priority) {
    if (journal < 0) journal = standard_output_is_journal() ? 1 : 0;
    if (!journal) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return;
    }
    // The journal takes each line as an entry of its own, each with the
    // priority in front.
    std::string out;
    // One character holds the priority, so it must stay within 0 to 9.
    char prefix[4] = {'<', static_cast<char>('0' + priority), '>', '\0'};
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The newline stays with its line, and a last line without one gets none: "a\nb" at priority
      // 4 becomes "<4>a\n<4>b".
      size_t stop = end == std::string_view::npos ? text.size() : end + 1;
      out += prefix;
      out.append(text.substr(start, stop - start));
      start = stop;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }

  int journal = -1;  // not yet looked at
};

bool starts_with(std::string_view text, std::string_view start) {
  // substr cuts the count to what is there, so a text shorter than start simply compares unequal.
  return text.substr(0, start.size()) == start;
}

}  // namespace

int problem_priority(std::string_view text) {
  // The match is on the wording, so a message reworded at its start would drop to 3.
  if (starts_with(text, "No areas in ")) return WARNING_PRIORITY;
  return 3;
}

Console& standard_output() {
  static StandardOutput console;
  return console;
}
