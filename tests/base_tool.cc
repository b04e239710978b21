// base_tool.cc: the tests' own JAM reader on the command line, for the scripts that drive a real tosser.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base_files.h"

//   base_tool check BASE          sound or not; ModCounter, ActiveMsgs, live numbers
//   base_tool headers BASE        NUMBER OFFSET live|deleted SUBJECT, one a line
//   base_tool delete BASE NUMBER  sets the message's deleted bit as JAM-001 says
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1], base = argv[2];
  if (command == "check") {
    JamFindings f = read_jam(base);
    if (!f.problem.empty()) {
      std::printf("problem: %s\n", f.problem.c_str());
      return 1;
    }
    std::printf("mod=%u active=%u live=", f.mod_counter, f.active_msgs);
    for (size_t i = 0; i < f.live.size(); ++i) std::printf(i ? ",%u" : "%u", f.live[i]);
    std::printf("\n");
    return 0;
  }
  if (command == "headers") {
    for (const JamHeader& h : jam_headers(base))
      std::printf("%u %u %s %s\n", h.number, h.offset, h.deleted ? "deleted" : "live",
                  h.subject.c_str());
    return 0;
  }
  if (command == "delete" && argc == 4)
    return jam_mark_deleted(base, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10))) ? 0 : 1;
  return 2;
}
