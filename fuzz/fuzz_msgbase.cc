// fuzz_msgbase.cc: JAM and Squish bases, bytes in: the scan's checks, the
// text reads and the deletes, which must leave a base that scans again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "msgbase/jam.h"
#include "msgbase/squish.h"
#include "platform_host.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct QuietPlatform : HostPlatform, Console {
  QuietPlatform() { console = this; }
  void print(std::string_view) override {}
};

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string& work_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/fuzz-msgbase-XXXXXX";
    const char* made = ::mkdtemp(name);
    check(made != nullptr);
    return std::string(made);
  }();
  return dir;
}

}  // namespace

// The first byte picks the kind; the rest is split at "|||" into the base's
// files (.jhr, .jdt, .jdx or .sqd, .sqi).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool squish = data[0] & 1;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    size_t cut = rest.find("|||", pos);
    parts.push_back(rest.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos));
    if (cut == std::string::npos) break;
    pos = cut + 3;
  }
  parts.resize(3);
  const std::string base = work_dir() + "/netmail";
  if (squish) {
    spill(base + ".sqd", parts[0]);
    spill(base + ".sqi", parts[1]);
  } else {
    spill(base + ".jhr", parts[0]);
    spill(base + ".jdt", parts[1]);
    spill(base + ".jdx", parts[2]);
  }
  QuietPlatform platform;
  JamBase jam(platform);
  SquishBase sq(platform);
  MessageBase& opened = squish ? static_cast<MessageBase&>(sq) : static_cast<MessageBase&>(jam);
  std::string reason;
  if (!opened.open(base, true, reason)) return 0;
  opened.set_handed_over([](const BaseMessage&) { return true; });
  std::vector<BaseMessage> found;
  if (opened.scan(0, [&found](const BaseMessage& m) { found.push_back(m); }, reason) !=
      BaseResult::OK)
    return 0;
  // Every message read and deleted; each delete leaves a base that scans,
  // one message shorter, without the message it took away.
  size_t expected = found.size();
  for (const BaseMessage& message : found) {
    std::string body;
    if (!opened.read_body(message, body, reason)) continue;
    check(body.size() == message.text_length);
    BaseResult removed = opened.remove(message, body, 0, reason);
    check(removed != BaseResult::BUSY);
    if (removed != BaseResult::OK) continue;
    --expected;
    size_t left = 0;
    bool still_there = false;
    check(opened.scan(0, [&](const BaseMessage& m) {
      ++left;
      still_there = still_there || (m.header_offset == message.header_offset &&
                                    m.stored_header == message.stored_header);
    }, reason) == BaseResult::OK);
    check(left == expected);
    check(!still_there);
  }
  opened.close();
  return 0;
}
