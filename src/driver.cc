// driver.cc: the program driver.
#include "driver.h"

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "convert.h"
#include "harvest.h"

namespace {

constexpr char VERSION_TEXT[] = "quorvex 1.0.0\n";

constexpr char USAGE_TEXT[] =
    "Usage: quorvex [-c FILE] [-v]\n"
    "Harvests the uplinks' area-list replies from the netmail directory and\n"
    "rewrites each uplink's list file into one \"AREATAG description\" line per "
    "area.\n"
    "\n"
    "  -c, --config FILE  read FILE instead of quorvex.cfg in the program's\n"
    "                     directory; relative paths in it are taken from\n"
    "                     FILE's directory\n"
    "  -v, --verbose      report each harvested message and converted list\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n";

struct Options {
  const char* config_path = nullptr;
  bool verbose = false;
};

// Returns -1 to go on with the job, or the exit status to end with.
int parse_arguments(int argc, char** argv, Platform& platform, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help")) {
      platform.print(USAGE_TEXT);
      return 0;
    }
    if (!std::strcmp(arg, "-V") || !std::strcmp(arg, "--version")) {
      platform.print(VERSION_TEXT);
      return 0;
    }
    if (!std::strcmp(arg, "-v") || !std::strcmp(arg, "--verbose")) {
      options.verbose = true;
      continue;
    }
    if ((!std::strcmp(arg, "-c") || !std::strcmp(arg, "--config")) && i + 1 < argc) {
      options.config_path = argv[++i];
      continue;
    }
    if (!std::strncmp(arg, "--config=", 9) && arg[9]) {
      options.config_path = arg + 9;
      continue;
    }
    platform.print(std::string("Unknown argument ") + arg + "\n");
    platform.print(USAGE_TEXT);
    return 1;
  }
  return -1;
}

// Makes the directory part of path current; nothing happens when it has none
// or when the directory cannot be entered.
void enter_directory_of(Platform& platform, const char* path) {
  std::vector<char> dir(std::strlen(path) + 2);
  if (directory_of(path, dir.data(), dir.size())) platform.change_dir(dir.data());
}

}  // namespace

const char* last_separator(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (is_path_separator(*p)) last = p;
  return last;
}

bool directory_of(const char* path, char* dir, size_t capacity) {
  const char* slash = last_separator(path);
  if (!slash) return false;
  size_t len = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (len >= capacity) return false;
  std::memcpy(dir, path, len);
  dir[len] = '\0';
  return true;
}

int quorvex_main(int argc, char** argv, Platform& platform) {
  Options options;
  int status = parse_arguments(argc, argv, platform, options);
  if (status >= 0) return status;

  const char* config_name = CONFIG_FILE_NAME;
  if (options.config_path) {
    enter_directory_of(platform, options.config_path);
    const char* slash = last_separator(options.config_path);
    config_name = slash ? slash + 1 : options.config_path;
  } else if (argc > 0 && argv[0]) {
    enter_directory_of(platform, argv[0]);
  }

  Config config;
  if (read_config(platform, config_name, config) != 0) return 1;

  HarvestReport harvest;
  harvest_netmail(platform, config, harvest);

  std::vector<std::string> converted;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    if (!platform.stat(uplink.path).exists) continue;
    char temp_path[TEMP_PATH_CAPACITY];
    if (!make_temp_path(uplink.path, temp_path)) continue;

    // Only what this run's harvest appended goes through the robot's rules;
    // once converted, the whole list is old text for any later uplink.
    uint64_t old_part = WHOLE_FILE;
    for (auto it = harvest.lists.begin(); it != harvest.lists.end(); ++it) {
      if (it->path == uplink.path) {
        old_part = static_cast<uint64_t>(it->size_before);
        harvest.lists.erase(it);
        break;
      }
    }
    uint32_t areas = 0;
    int result;
    switch (uplink.kind) {
      case TOSSER_GECHO:
        result = convert_gecho_list(platform, temp_path, uplink.path, old_part, &areas);
        break;
      case TOSSER_SQUISH:
        result = convert_sqafix_list(platform, temp_path, uplink.path, old_part, &areas);
        break;
      default:
        result = convert_fastecho_list(platform, temp_path, uplink.path, old_part, &areas);
        break;
    }
    if (result == 0)
      converted.push_back(std::string("Converted ") + uplink.path + ": " +
                          std::to_string(areas) + (areas == 1 ? " area\n" : " areas\n"));
  }

  if (options.verbose) {
    for (const std::string& line : harvest.messages) platform.print("Harvested " + line + "\n");
    for (const std::string& line : converted) platform.print(line);
  }
  return 0;
}
