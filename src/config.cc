// config.cc: the configuration reader.
#include "config.h"
#include "netmail_out.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "journal.h"
#include "paths.h"
#include "robots/robots.h"

namespace {

bool has_key(const char* line, const char* key) { return begins_ignoring_case(line, key); }

// A decimal number with white space before it and no sign. A number beyond
// 32 bits fails like a missing one.
bool scan_number(const char*& p, uint32_t& value) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  if (!is_digit(static_cast<unsigned char>(*p))) return false;
  uint64_t n = 0;
  bool too_big = false;
  for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > UINT32_MAX) {
      too_big = true;
      n = UINT32_MAX;
    }
  }
  value = static_cast<uint32_t>(n);
  return !too_big;
}

// Digits that stand right at p, with nothing skipped before them.
bool scan_adjacent_number(const char*& p, uint32_t& value) {
  return is_digit(static_cast<unsigned char>(*p)) && scan_number(p, value);
}

bool is_domain_char(unsigned char c) {
  return is_digit(c) || (fold_case(c) >= 'a' && fold_case(c) <= 'z') || c == '-' || c == '_' ||
         c == '.';
}

enum AddressForm {
  ADDRESS_MALFORMED,
  ADDRESS_DOMAIN_TOO_LONG,
  ADDRESS_TWO_NUMBERS,  // NET/NODE, read as the older configurations are
  ADDRESS_FULL,         // ZONE:NET/NODE[.POINT][@DOMAIN]
};

// Reads an address in either form; text receives where it begins, after the
// white space in front of it. The two-number form ends where its node number
// ends; the full form must be followed by white space or the end, and its
// numbers must fit in 16 bits.
AddressForm scan_ftn_address(const char*& p, FtnAddress& address, const char*& text) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  text = p;
  uint32_t first = 0;
  if (!scan_number(p, first)) return ADDRESS_MALFORMED;
  if (*p != ':') {
    uint32_t net = first, node = 0;
    if (*p != '/') return ADDRESS_MALFORMED;
    ++p;
    if (!scan_number(p, node)) return ADDRESS_MALFORMED;
    address = FtnAddress();
    address.net = net;
    address.node = node;
    return ADDRESS_TWO_NUMBERS;
  }
  ++p;
  uint32_t net = 0, node = 0, point = 0;
  if (!scan_adjacent_number(p, net) || *p != '/') return ADDRESS_MALFORMED;
  ++p;
  if (!scan_adjacent_number(p, node)) return ADDRESS_MALFORMED;
  if (*p == '.') {
    ++p;
    if (!scan_adjacent_number(p, point)) return ADDRESS_MALFORMED;
  }
  bool domain_too_long = false;
  if (*p == '@') {
    const char* domain = ++p;
    while (is_domain_char(static_cast<unsigned char>(*p))) ++p;
    size_t len = static_cast<size_t>(p - domain);
    if (len == 0) return ADDRESS_MALFORMED;
    domain_too_long = len > MAX_DOMAIN_LENGTH;
  }
  if (*p && !is_white(static_cast<unsigned char>(*p))) return ADDRESS_MALFORMED;
  for (uint32_t n : {first, net, node, point})
    if (n > MAX_ADDRESS_NUMBER) return ADDRESS_MALFORMED;
  if (domain_too_long) return ADDRESS_DOMAIN_TOO_LONG;
  address.zone = static_cast<uint16_t>(first);
  address.net = net;
  address.node = node;
  address.point = static_cast<uint16_t>(point);
  address.any_zone = false;
  return ADDRESS_FULL;
}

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

// The line as messages show it. An uplink= line may hold a password, also
// where the sysop wrote it wrongly (without its name, with a ':' for the
// '=', under a misspelt name): every setting word that is not a known
// setting is shown as "*", the value of an unknown setting and of password=
// as "*", so that no message and no log line holds one.
std::string hide_passwords(const char* line) {
  if (!has_key(line, "uplink=")) return line;
  const char* p = line;
  // The address stands as it is.
  while (*p && !is_white(static_cast<unsigned char>(*p))) ++p;
  std::string shown(line, static_cast<size_t>(p - line));
  while (*p) {
    if (is_white(static_cast<unsigned char>(*p))) {
      shown += *p++;
      continue;
    }
    const char* word = p;
    while (*p && *p != '=' && !is_white(static_cast<unsigned char>(*p))) ++p;
    std::string_view name(word, static_cast<size_t>(p - word));
    bool has_value = *p == '=';
    if (has_value) {
      ++p;
      // A quoted value ends at its closing quote, an unclosed one with the line.
      if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        p = close ? close + 1 : p + std::strlen(p);
      }
      while (*p && !is_white(static_cast<unsigned char>(*p))) ++p;
    }
    const UplinkSetting* setting = find_uplink_setting(name);
    if (!has_value) {
      shown += setting ? std::string(name) : "*";
      continue;
    }
    if (setting && !is_password_setting(setting))
      shown.append(word, static_cast<size_t>(p - word));
    else
      shown.append(name).append("=*");
  }
  return shown;
}

// A label line and then the offending line.
void report_line(Platform& platform, const char* label, const char* line) {
  std::string text(label);
  text += '\n';
  text += hide_passwords(line);
  text += '\n';
  platform.print(text);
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
    report_line(reader.platform, "Log file is the configuration:", line.c_str());
    return 2;
  }
  bool clash = log == file_key(reader.platform, lock_file_path(config).c_str());
  for (uint32_t i = 0; i < config.uplink_count; ++i)
    clash = clash || log == reader.list_keys[i].list || log == reader.list_keys[i].temp ||
            log == reader.list_keys[i].journal;
  if (clash) {
    report_line(reader.platform, "Log file used twice:", line.c_str());
    return 2;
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
  if (keys.list == reader.config_key || (has_temp && keys.temp == reader.config_key) ||
      (has_journal && keys.journal == reader.config_key)) {
    report_line(reader.platform, "List file is the configuration:", line);
    return 2;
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
      report_line(reader.platform, "List file used twice:", line);
      return 2;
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
      report_line(reader.platform, "List file used twice:", reader.node_lines[i].c_str());
      return 2;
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
    report_line(platform, "Incorrect Node line:", line);
    return 2;
  }
  std::string_view address_text(text, static_cast<size_t>(value + std::strlen(value) - text));
  address_text = address_text.substr(0, static_cast<size_t>(path.data() - text));
  while (!address_text.empty() && is_white(static_cast<unsigned char>(address_text.back())))
    address_text.remove_suffix(1);
  if (form == ADDRESS_DOMAIN_TOO_LONG || path.size() >= PATH_CAPACITY ||
      keyword.size() >= NAME_CAPACITY || address_text.size() >= ADDRESS_TEXT_CAPACITY) {
    report_line(platform, "Value too long:", line);
    return 2;
  }
  TosserKind kind;
  std::string_view robot_name;
  if (!parse_tosser_word(keyword, kind, robot_name)) {
    std::string text_out("Unknown tosser ");
    text_out += keyword;
    text_out += "!\n";
    platform.print(text_out);
    return 3;
  }
  if (config.uplink_count == MAX_UPLINKS) {
    report_line(platform, "Too many uplinks:", line);
    return 2;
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
    report_line(platform, "Incorrect Aka line:", line);
    return 2;
  }
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  std::string_view name = without_trailing_white(p);
  if (form == ADDRESS_DOMAIN_TOO_LONG || name.size() >= NAME_CAPACITY) {
    report_line(platform, "Value too long:", line);
    return 2;
  }
  if (config.aka_count == MAX_AKAS) {
    report_line(platform, "Too many addresses:", line);
    return 2;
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
    report_line(reader.platform, "Value too long:", line);
    return 2;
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
    report_line(platform, "Incorrect Uplink line:", line);
    return 2;
  }
  if (form == ADDRESS_DOMAIN_TOO_LONG) {
    report_line(platform, "Value too long:", line);
    return 2;
  }
  while (!only_white(p)) {
    std::string_view name;
    std::string setting_value;
    bool has_value = false;
    if (!scan_setting(p, name, setting_value, has_value)) {
      report_line(platform, "Incorrect Uplink line:", line);
      return 2;
    }
    const UplinkSetting* setting = find_uplink_setting(name);
    if (!setting) {
      // A word without a value may be a password written without its name.
      report_line(platform,
                  ("Unknown uplink setting " + (has_value ? std::string(name) : "*") + ":").c_str(),
                  line);
      return 2;
    }
    if (has_value != setting->takes_value || (has_value && setting_value.empty())) {
      report_line(platform, "Incorrect Uplink line:", line);
      return 2;
    }
    UplinkEntry probe;
    if (!setting->apply(probe, setting_value)) {
      report_line(platform, "Value too long:", line);
      return 2;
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
      report_line(reader.platform, "No node= line for the Uplink line:", uplink_line.line.c_str());
      return 2;
    }
  }
  return 0;
}

// One whole line of the file, or the first piece of a longer one.
int read_line(Reader& reader, char* line, bool too_long) {
  Platform& platform = reader.platform;
  Config& config = reader.config;
  if (char* newline = std::strchr(line, '\n')) *newline = '\0';
  if (char* comment = std::strchr(line, ';')) {
    *comment = '\0';
    too_long = false;  // the rest of the line is the comment's
  }
  if (line[0] == '\0' || line[0] == '#') return 0;

  bool known = false;
  for (const char* key :
       {"netmail=", "sysop=", "address=", "node=", "aka=", "uplink=", "jam=", "squish="})
    known = known || has_key(line, key);
  if (too_long) {
    // No value is that long, and no key takes a part of it.
    if (!known) {
      report_line(platform, "Incorrect line in config ignored:", line);
      return 0;
    }
    report_line(platform, "Value too long:", line);
    return 2;
  }

  if (has_key(line, "netmail=")) {
    std::string dir = as_directory(line + 8);
    if (dir.size() >= PATH_CAPACITY) {
      report_line(platform, "Value too long:", line);
      return 2;
    }
    copy_value(config.netmail_dir, dir);
    return 0;
  }
  for (BaseKind kind : {BASE_JAM, BASE_SQUISH}) {
    const char* key = kind == BASE_JAM ? "jam=" : "squish=";
    if (!has_key(line, key)) continue;
    std::string_view value(line + std::strlen(key));
    if (value.empty() || value.size() >= PATH_CAPACITY) {
      report_line(platform, value.empty() ? "Incorrect line in config ignored:" : "Value too long:",
                  line);
      return value.empty() ? 0 : 2;
    }
    if (config.base_count == MAX_NETMAIL_BASES) {
      report_line(platform, "Too many message bases, line ignored:", line);
      return 0;
    }
    NetmailBase& base = config.bases[config.base_count++];
    base.kind = kind;
    copy_value(base.path, value);
    return 0;
  }
  if (has_key(line, "sysop=")) {
    std::string_view value = without_trailing_white(line + 6);
    if (value.size() >= NAME_CAPACITY) {
      report_line(platform, "Value too long:", line);
      return 2;
    }
    copy_value(config.sysop_name, value);
    config.has_sysop = true;
    return 0;
  }
  if (has_key(line, "address=")) return read_address_line(reader, line, line + 8);
  if (has_key(line, "node=")) return read_node_line(reader, line, line + 5);
  if (has_key(line, "aka=")) return read_aka_line(reader, line, line + 4);
  if (has_key(line, "uplink=")) return read_uplink_line(reader, line, line + 7);
  if (has_key(line, "log=")) {
    std::string_view value(line + 4);
    if (value.size() >= PATH_CAPACITY) {
      report_line(reader.platform, "Value too long:", line);
      return 2;
    }
    copy_value(reader.config.log_path, value);
    return 0;
  }
  if (has_key(line, "loglevel=")) {
    // What the log holds beside the problems: "changes" (the default), the
    // work done too; "all", also what was left as it was; "problems", only
    // what went wrong.
    std::string word(without_trailing_white(line + 9));
    for (char& c : word) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    if (word == "problems")
      reader.config.log_level = LOG_LEVEL_PROBLEMS;
    else if (word == "changes")
      reader.config.log_level = LOG_LEVEL_CHANGES;
    else if (word == "all")
      reader.config.log_level = LOG_LEVEL_ALL;
    else {
      report_line(reader.platform, "Incorrect Loglevel line:", line);
      return 2;
    }
    return 0;
  }
  if (has_key(line, "silent_after=")) {
    // After how many days without a list an uplink with a password is
    // named; 0: never.
    std::string_view word = without_trailing_white(line + 13);
    uint32_t days = 0;
    bool valid = !word.empty() && word.size() <= 5;
    for (char c : word) {
      valid = valid && is_digit(static_cast<unsigned char>(c));
      if (valid) days = days * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!valid || days > MAX_SILENT_DAYS) {
      report_line(reader.platform, "Incorrect Silent_after line:", line);
      return 2;
    }
    reader.config.silent_days = days;
    return 0;
  }

  if (has_key(line, "report=")) {
    // How the sysop hears of new and gone areas beside -v and the log:
    // "netmail", a digest in the node's own netmail; "none", the default.
    std::string word(without_trailing_white(line + 7));
    for (char& c : word) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
    if (word == "netmail" || word == "none") {
      reader.config.report_netmail = word == "netmail";
      return 0;
    }
    report_line(reader.platform, "Incorrect Report line:", line);
    return 2;
  }

  report_line(platform, "Incorrect line in config ignored:", line);
  return 0;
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
