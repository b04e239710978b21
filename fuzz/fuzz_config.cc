// fuzz_config.cc: the configuration reader, bytes in.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "platform_host.h"

namespace {

// The object is its own console: the constructor points console at the object itself, so text
// printed through it gathers in output for the checks to read. A copy would still point at the
// original.
struct QuietPlatform : HostPlatform, Console {
  QuietPlatform() { console = this; }
  void print(std::string_view text) override { output.append(text); }
  std::string output;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  StringSource source(input);
  TextReader in(source);
  Config config;
  QuietPlatform platform;
  int result = read_config_stream(platform, in, "quorvex.cfg", config);

  check(result >= 0 && result <= 3);
  // The count is checked before the loop below uses it as the bound for its index into uplinks.
  check(config.uplink_count <= MAX_UPLINKS);
  size_t netmail_len = strnlen(config.netmail_dir, PATH_CAPACITY);
  // strnlen gives back the full capacity when it finds no zero byte, so a smaller result proves
  // that the text is terminated without reading past the bound.
  check(netmail_len < PATH_CAPACITY);
  check(netmail_len == 0 || config.netmail_dir[netmail_len - 1] == '/');
  check(strnlen(config.sysop_name, NAME_CAPACITY) < NAME_CAPACITY);
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    check(uplink.kind < TOSSER_KIND_COUNT);
    size_t len = strnlen(uplink.path, PATH_CAPACITY);
    check(len > 0 && len < PATH_CAPACITY);
    size_t text_len = strnlen(uplink.address_text, ADDRESS_TEXT_CAPACITY);
    check(text_len > 0 && text_len < ADDRESS_TEXT_CAPACITY);
    check(uplink.address.any_zone || is_digit(static_cast<unsigned char>(uplink.address_text[0])));
    // A point needs a zone: NET/NODE leaves any_zone true and the point 0.
    check(!uplink.address.any_zone || uplink.address.point == 0);
  }
  check(config.aka_count <= MAX_AKAS);
  for (uint32_t i = 0; i < config.aka_count; ++i) {
    const FtnAddress& a = config.akas[i].address;
    check(a.net <= MAX_ADDRESS_NUMBER && a.node <= MAX_ADDRESS_NUMBER);
    check(!a.any_zone || a.point == 0);
    check(strnlen(config.akas[i].sysop_name, NAME_CAPACITY) < NAME_CAPACITY);
  }
  // Only the point is checked here, since a two-number address= line may give a net or node beyond
  // 65535.
  check(!config.address.any_zone || config.address.point == 0);
  // Every message is made of whole lines.
  check(platform.output.empty() || platform.output.back() == '\n');
  // No password in any message: every value behind the word password is
  // already masked, whatever the line it came from.
  for (size_t start = 0; start < platform.output.size();) {
    size_t end = platform.output.find('\n', start);
    if (end == std::string::npos) end = platform.output.size();
    std::string_view line(platform.output.data() + start, end - start);
    // Masking a line that is already masked must change nothing, so a difference means that a
    // value was printed in the clear.
    check(hide_password_values(line) == line);
    start = end + 1;
  }
  // A failure always says why.
  if (result != 0) check(!platform.output.empty());
  return 0;
}
