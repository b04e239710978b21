// options.cc: the command line, read by getopt_long's rules on every host.
#include "options.h"

#include <getopt.h>

#include <cstring>
#include <string>

// Turns the command line into Options by way of getopt_long, answering help and version itself.
// parse_arguments takes the options in order and stores what they ask for in the caller's struct;
// whatever it cannot accept goes through refuse(), which prints the reason and the usage text. The
// result is -1 when parsing went through, 0 after help or version, and 1 after a refusal.
const char VERSION_NAME[] = "quorvex 1.0.0";

namespace {

constexpr char USAGE_TEXT[] =
    "Usage: quorvex [-c FILE] [-n] [-v[v]] [--strict] [--wait=SECONDS] [--request]\n"
    "               [--request-silent]\n"
    "       quorvex [-c FILE] --find PATTERN... | --find-text PHRASE...\n"
    "Harvests the uplinks' area-list replies from the netmail directory and\n"
    "rewrites each uplink's list file into one \"AREATAG description\" line per "
    "area.\n"
    "\n"
    "  -c, --config FILE  read FILE (without -c: @CONFIG@);\n"
    "                     relative paths in it are taken from FILE's directory\n"
    "  -n, --dry-run      show what a run would do, and change nothing\n"
    "  -v, --verbose      report each harvested message, converted list and\n"
    "                     new area; twice (-vv), also why each message stays\n"
    "      --strict       exit with status 2 after a problem with a message,\n"
    "                     a list or the log\n"
    "      --wait SECONDS wait this long for another run to end (default 300)\n"
    "      --request      write a %LIST request to the robot of every uplink\n"
    "                     that has a password, and harvest nothing\n"
    "      --request-silent the same, only to the uplinks that sent no list\n"
    "                     for silent_after days\n"
    "      --find PATTERN...  show the areas of the uplinks' lists whose tags\n"
    "                     fit a PATTERN (* and ? as in file names, any case)\n"
    "      --find-text PHRASE...  the same for descriptions holding a PHRASE\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n";

enum LongOnly : int {
  OPT_WAIT = 256,
  OPT_STRICT,
  OPT_REQUEST,
  OPT_FIND,
  OPT_FIND_TEXT,
  OPT_REQUEST_SILENT,
};

const option LONG_OPTIONS[] = {
    {"config", required_argument, nullptr, 'c'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"strict", no_argument, nullptr, OPT_STRICT},
    {"request", no_argument, nullptr, OPT_REQUEST},
    {"request-silent", no_argument, nullptr, OPT_REQUEST_SILENT},
    {"find", no_argument, nullptr, OPT_FIND},
    {"find-text", no_argument, nullptr, OPT_FIND_TEXT},
    {"wait", required_argument, nullptr, OPT_WAIT},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes a missing argument ':' rather than '?'.
constexpr char SHORT_OPTIONS[] = ":c:nvhV";

// Takes digits only: a sign, a blank or an empty text fails and leaves seconds as it was. The
// limit of six characters keeps the value within 999999, so the int cannot overflow; "300" builds
// up as 3, 30, 300.
bool parse_seconds(const char* text, int& seconds) {
  if (!*text || std::strlen(text) > 6) return false;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  seconds = value;
  return true;
}

const char* long_name(int val) {
  for (const option* o = LONG_OPTIONS; o->name; ++o)
    if (o->val == val) return o->name;
  return "";
}

// Whether the command line asks for a search, whatever else is wrong with
// it: a script that tells "found nothing" (1) from an error must not get 1
// for a word it mistyped. Options end at "--".
bool asks_for_find(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i]; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strncmp(argv[i], "--find", 6) == 0) return true;
  }
  return false;
}

// The usage names the configuration that a run without -c reads: the
// installed program's fixed path, or the one beside the program.
std::string usage_text(const Options& options) {
  std::string text = USAGE_TEXT;
  const char* config = options.default_config && *options.default_config
                           ? options.default_config
                           : "quorvex.cfg in the program's directory";
  text.replace(text.find("@CONFIG@"), 8, config);
  return text;
}

int refuse(Platform& platform, const Options& options, const std::string& text,
           bool find = false) {
  platform.print(text + "\n");
  platform.print(usage_text(options));
  return find ? FIND_ERROR_STATUS : 1;
}

}  // namespace

int parse_arguments(int argc, char** argv, Platform& platform, Options& options) {
  // getopt keeps its place in globals: a fresh scan for each call (0 makes
  // both glibc's and mingw-w64's start over), and its own messages, which go
  // to standard error, off.
  optind = 0;
  opterr = 0;
  bool find = asks_for_find(argc, argv);
  int verbosity = 0;
  for (;;) {
    int long_index = -1;
    int c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, &long_index);
    if (c == -1) break;
    // The argument as it was typed, for the messages.
    const char* typed = argv[optind - 1] ? argv[optind - 1] : "";
    switch (c) {
      case 'h':
        platform.report(usage_text(options));
        return 0;
      case 'V':
        platform.report(std::string(VERSION_NAME) + "\n");
        return 0;
      case 'v':
        ++verbosity;
        break;
      case 'n':
        options.dry_run = true;
        break;
      case OPT_STRICT:
        options.strict = true;
        break;
      case OPT_REQUEST:
        options.request = true;
        break;
      case OPT_REQUEST_SILENT:
        options.request = options.request_silent = true;
        break;
      case OPT_FIND:
        options.find = true;
        break;
      case OPT_FIND_TEXT:
        options.find = options.find_text = true;
        break;
      case 'c':
        if (!*optarg)
          return refuse(platform, options, "option '--config' requires an argument", find);
        options.config_path = optarg;
        break;
      case OPT_WAIT:
        if (!parse_seconds(optarg, options.lock_wait))
          return refuse(platform, options, std::string("Invalid --wait: ") + optarg +
                                      " (whole seconds, up to 999999)", find);
        break;
      case ':':
        if (optopt >= 256 || std::strncmp(typed, "--", 2) == 0)
          return refuse(platform, options, std::string("option '--") +
                                      (optopt ? long_name(optopt) : typed + 2) +
                                      "' requires an argument", find);
        return refuse(platform, options, std::string("option requires an argument -- '") +
                                    static_cast<char>(optopt) + "'", find);
      default:
        // An unknown short option is named alone, also from a bundle
        // ("-vx": -x); a long one as typed.
        if (optopt > 0 && optopt < 256 && std::strncmp(typed, "--", 2) != 0)
          return refuse(platform, options,
                        std::string("Unknown argument -") + static_cast<char>(optopt), find);
        return refuse(platform, options, std::string("Unknown argument ") + typed, find);
    }
  }
  if (options.find) {
    if (options.request)
      return refuse(platform, options, "--find and --request exclude each other", find);
    if (optind >= argc)
      return refuse(platform, options, std::string("--find") + (options.find_text ? "-text" : "") +
                                  " needs a word to look for", find);
    options.words.assign(argv + optind, argv + argc);
  } else if (optind < argc) {
    return refuse(platform, options, std::string("Unknown argument ") + argv[optind]);
  }
  options.verbosity = verbosity;
  return -1;
}
