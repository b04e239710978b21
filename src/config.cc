// config.cc: the configuration reader.
#include "config.h"

#include <cstring>
#include <string>
#include <string_view>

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

// NET/NODE, the '/' right behind the net number's last digit.
int scan_address(const char*& p, uint32_t& net, uint32_t& node) {
  if (!scan_number(p, net)) return 0;
  if (*p != '/') return 1;
  ++p;
  return scan_number(p, node) ? 2 : 1;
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

// A label line and then the offending line.
void report_line(Platform& platform, const char* label, const char* line) {
  std::string text(label);
  text += '\n';
  text += line;
  text += '\n';
  platform.print(text);
}

struct TosserKeyword {
  const char* keyword;
  TosserKind kind;
};

const TosserKeyword TOSSER_KEYWORDS[] = {
    {"fastecho", TOSSER_FASTECHO},
    {"gecho", TOSSER_GECHO},
    {"squish", TOSSER_SQUISH},
};

// Reads one "node=" value into the next slot. Returns 0 or the reader's code.
int read_node_line(Platform& platform, const char* line, const char* value,
                   Config& config) {
  uint32_t net = 0, node = 0;
  std::string_view path, keyword;
  const char* p = value;
  if (scan_address(p, net, node) < 2 || !scan_word(p, path) ||
      !scan_word(p, keyword)) {
    report_line(platform, "Incorrect Node line:", line);
    return 2;
  }
  if (path.size() >= PATH_CAPACITY || keyword.size() >= NAME_CAPACITY) {
    report_line(platform, "Value too long:", line);
    return 2;
  }
  const TosserKeyword* found = nullptr;
  for (const TosserKeyword& k : TOSSER_KEYWORDS)
    if (equals_ignoring_case(keyword, k.keyword)) {
      found = &k;
      break;
    }
  if (!found) {
    std::string text("Unknown tosser ");
    text += keyword;
    text += "!\n";
    platform.print(text);
    return 3;
  }
  if (config.uplink_count == MAX_UPLINKS) {
    report_line(platform, "Too many uplinks:", line);
    return 2;
  }
  UplinkEntry& entry = config.uplinks[config.uplink_count];
  // Only the low 16 bits of each number are kept.
  entry.net = static_cast<uint16_t>(net);
  entry.node = static_cast<uint16_t>(node);
  entry.kind = found->kind;
  copy_value(entry.path, path);
  config.uplink_count++;
  return 0;
}

int read_line(Platform& platform, char* line, Config& config) {
  if (char* newline = std::strchr(line, '\n')) *newline = '\0';
  if (char* comment = std::strchr(line, ';')) *comment = '\0';
  if (line[0] == '\0' || line[0] == '#') return 0;

  if (has_key(line, "netmail=")) {
    std::string_view value(line + 8);
    bool add_separator = value.empty() || !is_path_separator(value.back());
    if (value.size() + add_separator >= PATH_CAPACITY) {
      report_line(platform, "Value too long:", line);
      return 2;
    }
    copy_value(config.netmail_dir, value);
    if (add_separator) {
      config.netmail_dir[value.size()] = DIRECTORY_SEPARATOR;
      config.netmail_dir[value.size() + 1] = '\0';
    }
    return 0;
  }
  if (has_key(line, "sysop=")) {
    std::string_view value(line + 6);
    if (value.size() >= NAME_CAPACITY) {
      report_line(platform, "Value too long:", line);
      return 2;
    }
    copy_value(config.sysop_name, value);
    return 0;
  }
  if (has_key(line, "address=")) {
    const char* p = line + 8;
    uint32_t net = 0, node = 0;
    if (scan_address(p, net, node) < 2) {
      platform.print("You must specify 2d-address!\n");
      return 2;
    }
    config.own_net = net;
    config.own_node = node;
    return 0;
  }
  if (has_key(line, "node=")) return read_node_line(platform, line, line + 5, config);

  report_line(platform, "Incorrect line in config ignored:", line);
  return 0;
}

}  // namespace

int read_config_stream(Platform& platform, TextReader& in_file,
                       const char* file_name, Config& config) {
  config.uplink_count = 0;
  char work_buf[LINE_CAPACITY];
  while (in_file.read_line(work_buf)) {
    if (int result = read_line(platform, work_buf, config)) return result;
  }
  if (in_file.failed()) {
    std::string text("Can't read ");
    text += file_name;
    text += "!\n";
    platform.print(text);
    return 1;
  }
  return 0;
}

int read_config(Platform& platform, const char* file_name, Config& config) {
  int fd = platform.open_read(file_name);
  if (fd < 0) {
    std::string text("Can't open ");
    text += file_name;
    text += "!\n";
    platform.print(text);
    return 1;
  }
  FileSource source(platform, fd);
  TextReader in_file(source);
  int result = read_config_stream(platform, in_file, file_name, config);
  platform.close(fd);
  return result;
}
