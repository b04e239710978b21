// options.h: the command line, read by getopt_long's rules on every host.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

// How long a run waits for another one to finish: cron's overlaps queue up
// rather than pile up, and a run that hangs does not block the node for good.
constexpr int LOCK_WAIT_SECONDS = 300;

struct Options {
  const char* config_path = nullptr;
  int verbosity = 0;      // -v once: the report; twice: also why each message stays
  bool dry_run = false;
  bool strict = false;    // a problem with a message, a list or the log: exit status 2
  bool request = false;   // write the %LIST requests, and harvest nothing
  bool request_silent = false;  // those only to the uplinks that sent no list for long
  int lock_wait = LOCK_WAIT_SECONDS;
  // The configuration read without -c; null or empty: quorvex.cfg beside the
  // program. Set before parsing, for the usage to name it.
  const char* default_config = nullptr;
  // --find: the words are tag patterns; --find-text: phrases of the
  // descriptions. Either way only the lists are read.
  bool find = false;
  bool find_text = false;
  std::vector<std::string> words;  // the operands of --find
};

// The exit status of a --find that could not be done: grep's, as 1 says
// that nothing was found.
constexpr int FIND_ERROR_STATUS = 2;

extern const char VERSION_NAME[];

// Returns -1 to go on with the job, or the exit status to end with (0 after
// --help and --version, 1 after a bad command line, with the usage; 2 for
// one that asks for --find).
int parse_arguments(int argc, char** argv, Platform& platform, Options& options);
