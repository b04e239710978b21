// console.cc: standard output.
#include "console.h"

#include <cstdio>

namespace {

struct StandardOutput : Console {
  void print(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};

}  // namespace

Console& standard_output() {
  static StandardOutput console;
  return console;
}
