// config.cc: the configuration reader.
#include "config.h"
#include "netmail_out.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "journal.h"
#include "paths.h"
#include "robots/robots.h"

namespace {

bool has_key(const char* line, const char* key) { return begins_ignoring_case(line, key); }

bool only_white(const char* p) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  return *p == '\0';
}

bool scan_word(const char*& p, std::string_view& word) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  while (*p && !is_white(static_cast<unsigned char>(*p))) ++p;
  word = std::string_view(start, static_cast<size_t>(p - start));
  return !word.empty();
}

void copy_value(char* field, std::string_view value) {
  std::memcpy(field, value.data(), value.size());
  field[value.size()] = '\0';
}

struct UplinkSetting;
const UplinkSetting* find_uplink_setting(std::string_view name);
bool is_password_setting(const UplinkSetting* setting);

// The bytes that may stand between the word password and its value, the
// way sysops write it: "=", ":", blanks, commas and a no-break space (in
// Latin-1 or UTF-8).
bool is_password_separator(unsigned char c) {
  return c == '=' || c == ':' || c == ',' || c == 0xA0 || c == 0xC2 || is_white(c);
}

}  // namespace

std::string hide_password_values(std::string_view line) {
  static constexpr std::string_view WORD = "password";
  std::string shown;
  size_t i = 0;
  while (i < line.size()) {
    if (!begins_ignoring_case(line.substr(i), WORD)) {
      shown += line[i++];
      continue;
    }
    size_t p = i + WORD.size();
    while (p < line.size() && is_password_separator(static_cast<unsigned char>(line[p]))) ++p;
    shown.append(line.substr(i, p - i));
    if (p == i + WORD.size() || p == line.size()) {
      i = p;
      continue;
    }
    if (line[p] == '"') {
      size_t close = line.find('"', p + 1);
      p = close == std::string_view::npos ? line.size() : close + 1;
    }
    while (p < line.size() && !is_white(static_cast<unsigned char>(line[p]))) ++p;
    shown += '*';
    i = p;
  }
  return shown;
}

namespace {

// Whether the line is meant as an uplink= line, however its key is written
// ("uplink=", "uplink =", "uplink ", "uplinks=", a blank in front).
size_t uplink_key_length(std::string_view line) {
  size_t p = 0;
  while (p < line.size() && is_white(static_cast<unsigned char>(line[p]))) ++p;
  if (!begins_ignoring_case(line.substr(p), "uplink")) return 0;
  p += 6;
  while (p < line.size() && fold_case(static_cast<unsigned char>(line[p])) >= 'a' &&
         fold_case(static_cast<unsigned char>(line[p])) <= 'z')
    ++p;
  while (p < line.size() && (line[p] == '=' || line[p] == ':' || is_white(static_cast<unsigned char>(line[p]))))
    ++p;
  return p;
}

}  // namespace

// The line as messages show it. An uplink line may hold a password, also
// where the sysop wrote it wrongly (without its name, with a ':' for the
// '=', under a misspelt name): in such a line every setting word that is not
// a known setting is shown as "*", the value of an unknown setting and of
// password= as "*". In any line, what follows the word password with a
// separator is "*". No message and no log line holds a password.
std::string hide_passwords(std::string_view line) {
  size_t key = uplink_key_length(line);
  if (!key) return hide_password_values(line);
  size_t p = key;
  // The address stands as it is.
  while (p < line.size() && !is_white(static_cast<unsigned char>(line[p]))) ++p;
  std::string shown(line.substr(0, p));
  while (p < line.size()) {
    if (is_white(static_cast<unsigned char>(line[p]))) {
      shown += line[p++];
      continue;
    }
    size_t word = p;
    while (p < line.size() && line[p] != '=' && !is_white(static_cast<unsigned char>(line[p]))) ++p;
    std::string_view name = line.substr(word, p - word);
    bool has_value = p < line.size() && line[p] == '=';
    if (has_value) {
      ++p;
      // A quoted value ends at its closing quote, an unclosed one with the line.
      if (p < line.size() && line[p] == '"') {
        size_t close = line.find('"', p + 1);
        p = close == std::string_view::npos ? line.size() : close + 1;
      }
      while (p < line.size() && !is_white(static_cast<unsigned char>(line[p]))) ++p;
    }
    const UplinkSetting* setting = find_uplink_setting(name);
    if (!has_value) {
      shown += setting ? std::string(name) : "*";
      continue;
    }
    if (setting && !is_password_setting(setting))
      shown.append(line.substr(word, p - word));
    else
      shown.append(name).append("=*");
  }
  return hide_password_values(shown);
}

namespace {

// The problems a configuration line can have. A problem's row gives its
// label, the line that goes before the offending line, and what it costs:
// an ignored line is a warning and the reading goes on; any other problem
// ends the reading with 2.
enum ConfigProblem {
  LINE_IGNORED,
  BASE_IGNORED,
  VALUE_TOO_LONG,
  MISPLACED_PASSWORD,
  INCORRECT_NODE,
  INCORRECT_AKA,
  INCORRECT_UPLINK,
  INCORRECT_LOGLEVEL,
  INCORRECT_SILENT_AFTER,
  INCORRECT_REPORT,
  UNKNOWN_UPLINK_SETTING,  // the label names the setting
  NO_NODE_FOR_UPLINK,
  TOO_MANY_UPLINKS,
  TOO_MANY_ADDRESSES,
  LIST_USED_TWICE,
  LIST_IS_CONFIG,
  LOG_IS_CONFIG,
  LOG_USED_TWICE,
};

struct ConfigProblemKind {
  const char* label;
  bool ignored;
};

constexpr ConfigProblemKind CONFIG_PROBLEMS[] = {
    {"Incorrect line in config ignored:", true},
    {"Too many message bases, line ignored:", true},
    {"Value too long:", false},
    {"Misplaced password:", false},
    {"Incorrect Node line:", false},
    {"Incorrect Aka line:", false},
    {"Incorrect Uplink line:", false},
    {"Incorrect Loglevel line:", false},
    {"Incorrect Silent_after line:", false},
    {"Incorrect Report line:", false},
    {"Unknown uplink setting", false},
    {"No node= line for the Uplink line:", false},
    {"Too many uplinks:", false},
    {"Too many addresses:", false},
    {"List file used twice:", false},
    {"List file is the configuration:", false},
    {"Log file is the configuration:", false},
    {"Log file used twice:", false},
};

static_assert(std::size(CONFIG_PROBLEMS) == LOG_USED_TWICE + 1);

// The label line and then the offending line, never with a password in
// either. Returns what the problem costs: 0 for an ignored line, else 2.
int report_line(Platform& platform, ConfigProblem problem, const char* line,
                const std::string& name = "") {
  const ConfigProblemKind& kind = CONFIG_PROBLEMS[problem];
  std::string text(kind.label);
  if (problem == UNKNOWN_UPLINK_SETTING) {
    // A masked value runs to the next blank: the label's colon stands apart
    // from one, or it would read as the value's.
    std::string named = " " + hide_password_values(name) + ":";
    if (hide_password_values(named) != named) named.insert(named.size() - 1, " ");
    text += named;
  }
  text += '\n';
  text += hide_passwords(line);
  text += '\n';
  if (kind.ignored) {
    platform.warn(text);
    return 0;
  }
  platform.print(text);
  return 2;
}

// What a list path is, for telling whether two paths name one file: the
// file itself where it exists; else its directory and its name, where the
// directory exists; else the path with "." components, doubled separators
// and "name/.." pairs taken out.
struct FileKey {
  enum Kind { FILE, IN_DIRECTORY, LEXICAL } kind = LEXICAL;
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string name;
  bool operator==(const FileKey&) const = default;
};

FileKey file_key(Platform& platform, const char* path) {
  FileKey key;
  FileInfo info = platform.stat(path);
  if (info.exists) {
    key.kind = FileKey::FILE;
    key.device = info.device;
    key.inode = info.inode;
    return key;
  }
  std::string dir = directory_part(path);
  std::string_view name = file_name(path);
  FileInfo dir_info = platform.stat(dir.c_str());
  if (dir_info.exists && dir_info.is_dir && !name.empty()) {
    key.kind = FileKey::IN_DIRECTORY;
    key.device = dir_info.device;
    key.inode = dir_info.inode;
    key.name = name;
    return key;
  }
  key.name = normalise_path(path);
  return key;
}

FileKey file_key_of_info(const FileInfo& info) {
  FileKey key;
  key.kind = FileKey::FILE;
  key.device = info.device;
  key.inode = info.inode;
  return key;
}

// One setting of an uplink= line. A setting that takes a value is written
// NAME=VALUE, the value in double quotes where it holds blanks; apply stores
// it in the uplink and returns false when it does not fit.
struct UplinkSetting {
  const char* name;
  bool takes_value;
  bool (*apply)(UplinkEntry& entry, std::string_view value);
};

// Whether value fits a field of capacity bytes, its terminator included;
// copies it there when it does.
bool store_value(char* field, size_t capacity, std::string_view value) {
  if (value.size() >= capacity) return false;
  std::memcpy(field, value.data(), value.size());
  field[value.size()] = '\0';
  return true;
}

const UplinkSetting UPLINK_SETTINGS[] = {
    // The robot's password: quorvex --request writes it a %LIST request.
    {"password", true,
     [](UplinkEntry& entry, std::string_view value) {
       return store_value(entry.password, sizeof entry.password, value);
     }},
    // The name the robot listens to, where it is not the robot's usual one.
    {"robot", true,
     [](UplinkEntry& entry, std::string_view value) {
       return store_value(entry.robot_to, sizeof entry.robot_to, value);
     }},
    {"prune", false,
     [](UplinkEntry& entry, std::string_view) {
       entry.prune = true;
       return true;
     }},
    // Pruning without the guard that stops one run from taking more than
    // half of a list: for an uplink known to have dropped most of its areas.
    {"prune_over_half", false,
     [](UplinkEntry& entry, std::string_view) {
       entry.prune = true;
       entry.prune_over_half = true;
       return true;
     }},
};

const UplinkSetting* find_uplink_setting(std::string_view name) {
  for (const UplinkSetting& setting : UPLINK_SETTINGS)
    if (equals_ignoring_case(name, setting.name)) return &setting;
  return nullptr;
}

bool is_password_setting(const UplinkSetting* setting) {
  return equals_ignoring_case(setting->name, "password");
}

// An uplink= line read and checked, kept until the end of the file, since
// it may stand before the node= line of its uplink.
struct UplinkLine {
  std::string line;
  FtnAddress address;
  struct Applied {
    const UplinkSetting* setting;
    std::string value;
  };
  std::vector<Applied> settings;
};

struct ListKeys {
  FileKey list;
  FileKey temp;     // the list's temporary name during its conversion
  FileKey journal;  // where replies wait for it, and its lock
};

// The state of one reading of the file.
struct Reader {
  Platform& platform;
  Config& config;
  FileKey config_key;
  ListKeys list_keys[MAX_UPLINKS];
  std::string node_lines[MAX_UPLINKS];  // for a message about a list found wrong at the end
  std::vector<UplinkLine> uplink_lines;
};

// The log is appended to by every run: it must be no file that the run
// reads or rewrites, or its lines would become configuration or list text.
int check_log_file(Reader& reader) {
  const Config& config = reader.config;
  if (!config.log_path[0]) return 0;
  std::string line = std::string("log=") + config.log_path;
  FileKey log = file_key(reader.platform, config.log_path);
  if (log == reader.config_key) {
    return report_line(reader.platform, LOG_IS_CONFIG, line.c_str());
  }
  bool clash = log == file_key(reader.platform, lock_file_path(config).c_str());
  for (uint32_t i = 0; i < config.uplink_count; ++i)
    clash = clash || log == reader.list_keys[i].list || log == reader.list_keys[i].temp ||
            log == reader.list_keys[i].journal;
  if (clash) {
    return report_line(reader.platform, LOG_USED_TWICE, line.c_str());
  }
  return 0;
}

// Whether the new uplink's list may be used beside the earlier ones: a
// conversion rewrites its list by its own tosser's rules, so one file must
// not be the list of two tossers, another list's temporary file, or the
// configuration. Two uplinks of one tosser may share a list written the same
// way. Returns 0 or the reader's code.
int check_list_file(Reader& reader, const char* line, const UplinkEntry& entry) {
  ListKeys keys;
  keys.list = file_key(reader.platform, entry.path);
  char temp_path[TEMP_PATH_CAPACITY];
  bool has_temp = make_temp_path(entry.path, temp_path);
  if (has_temp) keys.temp = file_key(reader.platform, temp_path);
  char journal_path[JOURNAL_PATH_CAPACITY];
  bool has_journal = make_journal_path(entry.path, journal_path);
  if (has_journal) keys.journal = file_key(reader.platform, journal_path);
  // A list named like its own temporary file (LIST.$$$) could never be
  // replaced: its conversion would stage into the list itself.
  if (has_temp && std::strcmp(temp_path, entry.path) == 0) {
    return report_line(reader.platform, LIST_USED_TWICE, line);
  }
  if (keys.list == reader.config_key || (has_temp && keys.temp == reader.config_key) ||
      (has_journal && keys.journal == reader.config_key)) {
    return report_line(reader.platform, LIST_IS_CONFIG, line);
  }
  const Config& config = reader.config;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& other = config.uplinks[i];
    const ListKeys& other_keys = reader.list_keys[i];
    bool clash;
    if (std::strcmp(other.path, entry.path) == 0)
      clash = other.kind != entry.kind;
    else
      clash = keys.list == other_keys.list || (has_temp && keys.temp == other_keys.list) ||
              keys.list == other_keys.temp || keys.list == other_keys.journal ||
              (has_journal && (keys.journal == other_keys.list || keys.journal == other_keys.temp)) ||
              (has_temp && keys.temp == other_keys.journal);
    if (clash) {
      return report_line(reader.platform, LIST_USED_TWICE, line);
    }
  }
  reader.list_keys[config.uplink_count] = keys;
  reader.node_lines[config.uplink_count] = line;
  return 0;
}

// No list, nor its temporary file or journal, may be the run's lock file,
// which holds the marks: known only at the end, as the last netmail= line
// decides where the lock is.
int check_lists_against_lock(Reader& reader) {
  const Config& config = reader.config;
  FileKey lock = file_key(reader.platform, lock_file_path(config).c_str());
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const ListKeys& keys = reader.list_keys[i];
    if (keys.list == lock || keys.temp == lock || keys.journal == lock) {
      return report_line(reader.platform, LIST_USED_TWICE, reader.node_lines[i].c_str());
    }
  }
  return 0;
}

// Reads one "node=" value into the next slot. Returns 0 or the reader's code.
int read_node_line(Reader& reader, const char* line, const char* value) {
  Platform& platform = reader.platform;
  Config& config = reader.config;
  FtnAddress address;
  const char* text = nullptr;
  std::string_view path, keyword;
  const char* p = value;
  AddressForm form = scan_ftn_address(p, address, text);
  bool in_range = address.net <= MAX_ADDRESS_NUMBER && address.node <= MAX_ADDRESS_NUMBER;
  if (form == ADDRESS_MALFORMED || !in_range || !scan_word(p, path) || !scan_word(p, keyword)) {
    return report_line(platform, INCORRECT_NODE, line);
  }
  std::string_view address_text(text, static_cast<size_t>(value + std::strlen(value) - text));
  address_text = address_text.substr(0, static_cast<size_t>(path.data() - text));
  while (!address_text.empty() && is_white(static_cast<unsigned char>(address_text.back())))
    address_text.remove_suffix(1);
  if (form == ADDRESS_DOMAIN_TOO_LONG || path.size() >= PATH_CAPACITY ||
      keyword.size() >= NAME_CAPACITY || address_text.size() >= ADDRESS_TEXT_CAPACITY) {
    return report_line(platform, VALUE_TOO_LONG, line);
  }
  TosserKind kind;
  std::string_view robot_name;
  if (!parse_tosser_word(keyword, kind, robot_name)) {
    std::string text_out("Unknown tosser ");
    text_out += keyword;
    text_out += "!";
    platform.print(hide_passwords(text_out) + "\n");
    return 3;
  }
  if (config.uplink_count == MAX_UPLINKS) {
    return report_line(platform, TOO_MANY_UPLINKS, line);
  }
  UplinkEntry entry;
  entry.address = address;
  entry.kind = kind;
  copy_value(entry.path, path);
  copy_value(entry.robot_name, robot_name);
  copy_value(entry.address_text, address_text);
  if (int result = check_list_file(reader, line, entry)) return result;
  config.uplinks[config.uplink_count] = entry;
  config.uplink_count++;
  return 0;
}

// A name as the sysop means it: blanks in front of a comment, or left at the
// end by an editor, are no part of it (a robot never writes them).
std::string_view without_trailing_white(std::string_view text) {
  while (!text.empty() && is_white(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// "aka=ADDRESS [NAME]": one more own address, and the name that its sysop
// goes by there when it is not the sysop= one.
int read_aka_line(Reader& reader, const char* line, const char* value) {
  Platform& platform = reader.platform;
  Config& config = reader.config;
  FtnAddress address;
  const char* text = nullptr;
  const char* p = value;
  AddressForm form = scan_ftn_address(p, address, text);
  bool in_range = address.net <= MAX_ADDRESS_NUMBER && address.node <= MAX_ADDRESS_NUMBER;
  if (form == ADDRESS_MALFORMED || !in_range ||
      (*p && !is_white(static_cast<unsigned char>(*p)))) {
    return report_line(platform, INCORRECT_AKA, line);
  }
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  std::string_view name = without_trailing_white(p);
  if (form == ADDRESS_DOMAIN_TOO_LONG || name.size() >= NAME_CAPACITY) {
    return report_line(platform, VALUE_TOO_LONG, line);
  }
  if (config.aka_count == MAX_AKAS) {
    return report_line(platform, TOO_MANY_ADDRESSES, line);
  }
  OwnAddress& entry = config.akas[config.aka_count];
  entry.address = address;
  copy_value(entry.sysop_name, name);
  config.aka_count++;
  return 0;
}

int read_address_line(Reader& reader, const char* line, const char* value) {
  Config& config = reader.config;
  FtnAddress address;
  const char* text = nullptr;
  const char* p = value;
  AddressForm form = scan_ftn_address(p, address, text);
  bool in_range = address.net <= MAX_ADDRESS_NUMBER && address.node <= MAX_ADDRESS_NUMBER;
  // Behind the two-number form anything may follow, as it always could.
  if (form == ADDRESS_MALFORMED || !in_range ||
      (form != ADDRESS_TWO_NUMBERS && !only_white(p))) {
    reader.platform.print("You must specify 2d-address!\n");
    return 2;
  }
  if (form == ADDRESS_DOMAIN_TOO_LONG) {
    return report_line(reader.platform, VALUE_TOO_LONG, line);
  }
  config.address = address;
  config.has_address = true;
  return 0;
}

// One word of an uplink= line: NAME or NAME=VALUE, VALUE perhaps in double
// quotes, which may hold blanks and end where the next blank or the line
// ends. Returns false for an unclosed quote or text glued behind one.
bool scan_setting(const char*& p, std::string_view& name, std::string& value, bool& has_value) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  const char* start = p;
  while (*p && *p != '=' && !is_white(static_cast<unsigned char>(*p))) ++p;
  name = std::string_view(start, static_cast<size_t>(p - start));
  value.clear();
  has_value = *p == '=';
  if (!has_value) return !name.empty();
  ++p;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    if (!close) return false;
    value.assign(p + 1, static_cast<size_t>(close - p - 1));
    p = close + 1;
    return !name.empty() && (!*p || is_white(static_cast<unsigned char>(*p)));
  }
  const char* value_start = p;
  while (*p && !is_white(static_cast<unsigned char>(*p))) ++p;
  value.assign(value_start, static_cast<size_t>(p - value_start));
  return !name.empty();
}

// "uplink=ADDRESS SETTING...": settings for the uplink of that node= address.
int read_uplink_line(Reader& reader, const char* line, const char* value) {
  Platform& platform = reader.platform;
  UplinkLine entry;
  entry.line = line;
  const char* text = nullptr;
  const char* p = value;
  AddressForm form = scan_ftn_address(p, entry.address, text);
  bool in_range =
      entry.address.net <= MAX_ADDRESS_NUMBER && entry.address.node <= MAX_ADDRESS_NUMBER;
  if (form == ADDRESS_MALFORMED || !in_range ||
      (*p && !is_white(static_cast<unsigned char>(*p))) || only_white(p)) {
    return report_line(platform, INCORRECT_UPLINK, line);
  }
  if (form == ADDRESS_DOMAIN_TOO_LONG) {
    return report_line(platform, VALUE_TOO_LONG, line);
  }
  while (!only_white(p)) {
    std::string_view name;
    std::string setting_value;
    bool has_value = false;
    if (!scan_setting(p, name, setting_value, has_value)) {
      return report_line(platform, INCORRECT_UPLINK, line);
    }
    const UplinkSetting* setting = find_uplink_setting(name);
    if (!setting) {
      // A word without a value may be a password written without its name.
      // So may a name that holds one.
      bool shown = has_value && hide_password_values(name) == name;
      return report_line(platform, UNKNOWN_UPLINK_SETTING, line, shown ? std::string(name) : "*");
    }
    if (has_value != setting->takes_value || (has_value && setting_value.empty())) {
      return report_line(platform, INCORRECT_UPLINK, line);
    }
    // A robot's name is shown in the report of --request: it must not be
    // a password written in the wrong setting.
    if (has_value && !is_password_setting(setting) && hide_passwords(setting_value) != setting_value)
      return report_line(platform, MISPLACED_PASSWORD, line);
    UplinkEntry probe;
    if (!setting->apply(probe, setting_value)) {
      return report_line(platform, VALUE_TOO_LONG, line);
    }
    entry.settings.push_back({setting, std::move(setting_value)});
  }
  reader.uplink_lines.push_back(std::move(entry));
  return 0;
}

bool same_address(const FtnAddress& a, const UplinkEntry& entry) {
  const FtnAddress& b = entry.address;
  return a.net == b.net && a.node == b.node && a.any_zone == b.any_zone &&
         (a.any_zone || (a.zone == b.zone && a.point == b.point));
}

// Gives each uplink= line's settings to every uplink of its address; a line
// whose address no node= line has is refused.
int apply_uplink_lines(Reader& reader) {
  Config& config = reader.config;
  for (const UplinkLine& uplink_line : reader.uplink_lines) {
    bool found = false;
    for (uint32_t i = 0; i < config.uplink_count; ++i) {
      UplinkEntry& entry = config.uplinks[i];
      if (!same_address(uplink_line.address, entry)) continue;
      found = true;
      for (const UplinkLine::Applied& applied : uplink_line.settings)
        applied.setting->apply(entry, applied.value);
    }
    if (!found) {
      return report_line(reader.platform, NO_NODE_FOR_UPLINK, uplink_line.line.c_str());
    }
  }
  return 0;
}

int read_netmail_line(Reader& reader, const char* line, const char* value) {
  std::string dir = as_directory(value);
  if (dir.size() >= PATH_CAPACITY) {
    return report_line(reader.platform, VALUE_TOO_LONG, line);
  }
  copy_value(reader.config.netmail_dir, dir);
  return 0;
}

int read_base_line(Reader& reader, const char* line, std::string_view value, BaseKind kind) {
  Config& config = reader.config;
  if (value.empty()) {
    config.lines_ignored++;  // the run goes on without it; --strict counts it
    return report_line(reader.platform, LINE_IGNORED, line);
  }
  if (value.size() >= PATH_CAPACITY) {
    return report_line(reader.platform, VALUE_TOO_LONG, line);
  }
  if (config.base_count == MAX_NETMAIL_BASES) {
    // The run goes on without it, as with an ignored line; --strict counts it.
    config.lines_ignored++;
    return report_line(reader.platform, BASE_IGNORED, line);
  }
  NetmailBase& base = config.bases[config.base_count++];
  base.kind = kind;
  copy_value(base.path, value);
  return 0;
}

int read_jam_line(Reader& reader, const char* line, const char* value) {
  return read_base_line(reader, line, value, BASE_JAM);
}

int read_squish_line(Reader& reader, const char* line, const char* value) {
  return read_base_line(reader, line, value, BASE_SQUISH);
}

int read_sysop_line(Reader& reader, const char* line, const char* value) {
  std::string_view name = without_trailing_white(value);
  if (name.size() >= NAME_CAPACITY) {
    return report_line(reader.platform, VALUE_TOO_LONG, line);
  }
  copy_value(reader.config.sysop_name, name);
  reader.config.has_sysop = true;
  return 0;
}

int read_log_line(Reader& reader, const char* line, const char* value) {
  std::string_view path(value);
  if (path.size() >= PATH_CAPACITY) {
    return report_line(reader.platform, VALUE_TOO_LONG, line);
  }
  copy_value(reader.config.log_path, path);
  return 0;
}

// What the log holds beside the problems: "changes" (the default), the work
// done too; "all", also what was left as it was; "problems", only what went
// wrong.
int read_loglevel_line(Reader& reader, const char* line, const char* value) {
  static constexpr struct {
    const char* word;
    uint8_t level;
  } LEVELS[] = {
      {"problems", LOG_LEVEL_PROBLEMS}, {"changes", LOG_LEVEL_CHANGES}, {"all", LOG_LEVEL_ALL}};
  std::string_view word = without_trailing_white(value);
  for (const auto& level : LEVELS)
    if (equals_ignoring_case(word, level.word)) {
      reader.config.log_level = level.level;
      return 0;
    }
  return report_line(reader.platform, INCORRECT_LOGLEVEL, line);
}

// After how many days without a list an uplink with a password is named;
// 0: never.
int read_silent_after_line(Reader& reader, const char* line, const char* value) {
  std::string_view word = without_trailing_white(value);
  uint32_t days = 0;
  bool valid = !word.empty() && word.size() <= 5;
  for (char c : word) {
    valid = valid && is_digit(static_cast<unsigned char>(c));
    if (valid) days = days * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!valid || days > MAX_SILENT_DAYS) return report_line(reader.platform, INCORRECT_SILENT_AFTER, line);
  reader.config.silent_days = days;
  return 0;
}

// How the sysop hears of new and gone areas beside -v and the log:
// "netmail", a digest in the node's own netmail; "none", the default.
int read_report_line(Reader& reader, const char* line, const char* value) {
  std::string_view word = without_trailing_white(value);
  if (equals_ignoring_case(word, "netmail") || equals_ignoring_case(word, "none")) {
    reader.config.report_netmail = equals_ignoring_case(word, "netmail");
    return 0;
  }
  return report_line(reader.platform, INCORRECT_REPORT, line);
}

// The configuration's keys: each one's reader gets the whole line, for its
// messages, and the value behind the key. A key is matched at the line's
// start, the case of its letters ignored.
struct ConfigKey {
  const char* key;
  int (*read)(Reader& reader, const char* line, const char* value);
  bool may_hold_password;  // only uplink= has a place for one
};

const ConfigKey CONFIG_KEYS[] = {
    {"netmail=", read_netmail_line, false}, {"jam=", read_jam_line, false},
    {"squish=", read_squish_line, false},   {"sysop=", read_sysop_line, false},
    {"address=", read_address_line, false}, {"node=", read_node_line, false},
    {"aka=", read_aka_line, false},         {"uplink=", read_uplink_line, true},
    {"log=", read_log_line, false},         {"loglevel=", read_loglevel_line, false},
    {"silent_after=", read_silent_after_line, false},
    {"report=", read_report_line, false},
};

const ConfigKey* find_config_key(const char* line) {
  for (const ConfigKey& key : CONFIG_KEYS)
    if (has_key(line, key.key)) return &key;
  return nullptr;
}

// One whole line of the file, or the first piece of a longer one.
int read_line(Reader& reader, char* line, bool too_long) {
  Platform& platform = reader.platform;
  if (char* newline = std::strchr(line, '\n')) *newline = '\0';
  if (char* comment = std::strchr(line, ';')) {
    *comment = '\0';
    too_long = false;  // the rest of the line is the comment's
  }
  if (line[0] == '\0' || line[0] == '#') return 0;

  const ConfigKey* key = find_config_key(line);
  if (!key) {
    // A mistyped key, or one with a blank in front: the run goes on without
    // the line, and --strict counts it.
    reader.config.lines_ignored++;
    return report_line(platform, LINE_IGNORED, line);
  }
  if (too_long) {
    // No value is that long, and no key takes a part of it.
    return report_line(platform, VALUE_TOO_LONG, line);
  }
  // A value that every later message would show, a path or a name, must not
  // be a password written in the wrong line.
  if (!key->may_hold_password && hide_passwords(line) != line) {
    return report_line(platform, MISPLACED_PASSWORD, line);
  }
  return key->read(reader, line, line + std::strlen(key->key));
}

void report_file(Platform& platform, const char* what, const char* file_name, const char* tail) {
  std::string text(what);
  text += file_name;
  text += tail;
  platform.print(text);
}

// hpt and jNode answer under the name they were addressed by: a request to
// robot=NAME comes back From NAME, which the reply tests must then take.
// A From name given on the node= line still counts.
void adopt_robot_names(Config& config) {
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    UplinkEntry& entry = config.uplinks[i];
    if (!entry.robot_name[0] && entry.robot_to[0] && robot_rules(entry.kind).signs_as_addressed)
      std::memcpy(entry.robot_name, entry.robot_to, sizeof entry.robot_to);
  }
}

}  // namespace

int read_config_stream(Platform& platform, TextReader& in_file, const char* file_name,
                       Config& config, const FileInfo* config_file) {
  Reader reader{platform, config,
                config_file ? file_key_of_info(*config_file) : file_key(platform, file_name), {}, {},
                {}};
  config.uplink_count = 0;
  config.base_count = 0;
  char work_buf[LINE_CAPACITY];
  char rest[LINE_CAPACITY];
  bool first = true;
  while (size_t n = in_file.read_line(work_buf)) {
    char* line = work_buf;
    // A byte-order mark that an editor put in front of the first line.
    if (first && n >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3;
    first = false;
    // A piece that filled the buffer without a line end goes on in the next
    // ones, up to the line end; a lone newline there is the end of a line
    // that just fitted.
    bool too_long = false;
    if (n == LINE_CAPACITY - 1 && work_buf[n - 1] != '\n') {
      size_t m = in_file.read_line(rest);
      too_long = m > 0 && !(m == 1 && rest[0] == '\n');
      while (m == LINE_CAPACITY - 1 && rest[m - 1] != '\n') m = in_file.read_line(rest);
    }
    if (int result = read_line(reader, line, too_long)) return result;
  }
  if (in_file.failed()) {
    std::string tail = "! " + platform.error_reason() + "\n";
    report_file(platform, "Can't read ", file_name, tail.c_str());
    return 1;
  }
  if (int result = apply_uplink_lines(reader)) return result;
  adopt_robot_names(config);
  if (int result = check_lists_against_lock(reader)) return result;
  return check_log_file(reader);
}

std::string lock_file_path(const Config& config) {
  return run_directory(config) + LOCK_FILE_NAME;
}

int check_required_lines(Platform& platform, const char* file_name, const Config& config) {
  bool complete = true;
  auto require = [&](bool present, const char* key) {
    if (present) return;
    report_file(platform, (std::string("No ") + key + " line in ").c_str(), file_name, "!\n");
    complete = false;
  };
  require(config.has_address, "address=");
  require(config.has_sysop, "sysop=");
  require(config.uplink_count > 0, "node=");
  return complete ? 0 : 4;
}

bool holds_passwords(const Config& config) {
  for (uint32_t i = 0; i < config.uplink_count; ++i)
    if (config.uplinks[i].password[0]) return true;
  return false;
}

int read_config(Platform& platform, const char* path, const char* file_name, Config& config,
                const char* tried_name) {
  int fd = platform.open_read(path);
  if (fd < 0) {
    // "Can't open NAME!" as ever, then why.
    std::string tail = "! " + platform.error_reason() + "\n";
    report_file(platform, "Can't open ", tried_name ? tried_name : file_name, tail.c_str());
    return 1;
  }
  FileInfo info = platform.stat_handle(fd);
  FileSource source(platform, fd);
  // A DOS editor's Ctrl-Z ends the configuration, as it always has.
  TextReader in_file(source, STREAM_BLOCK, CTRL_Z_ENDS);
  int result = read_config_stream(platform, in_file, file_name, config,
                                  info.exists ? &info : nullptr);
  // Asked of the file that was read, as ssh asks of a private key.
  if (result == 0 && holds_passwords(config) && platform.readable_by_others(fd)) {
    report_file(platform, "", file_name, " holds passwords and is readable by others\n");
    result = 5;
  }
  platform.close(fd);
  if (result == 0) result = check_required_lines(platform, file_name, config);
  return result;
}
