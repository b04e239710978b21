// fuzz_roundtrip.cc: random area sets and splits, seeded by the input, as each robot lays them out, come back exact.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "convert.h"
#include "robot_replies.h"
#include "robots/robots.h"

namespace {

// Builds random areas from the input, lays them out as one robot's reply, converts the harvested
// text and compares the list with the expected lines. The input holds only a kind, a seed and a
// count, so the same six bytes give the same generator seed. A mismatch prints the areas and
// aborts.
std::string convert(TosserKind kind, const std::string& input) {
  StringSource source(input);
  TextReader in(source);
  StringSink sink;
  TextWriter out(sink);
  convert_stream(kind, in, out, WHOLE_FILE);
  if (!out.flush()) std::abort();
  return sink.data;
}

void check(bool ok, TosserKind kind, const std::vector<RobotArea>& areas, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\nareas:\n%s", robot_rules(kind).word, what.c_str(),
               describe_areas(areas).c_str());
  std::abort();
}

// kind laid out the reply, list_kind converts it; they differ only for TOSSER_AUTO.
void round_trip(TosserKind kind, TosserKind list_kind, const std::vector<RobotArea>& areas,
                const RobotReply& reply) {
  std::string converted = convert(list_kind, harvested_text(kind, reply.bodies));
  std::vector<std::string> lines;
  size_t start = 0;
  // start ends up behind the last CR LF, which the open-line check below relies on.
  for (size_t nl; (nl = converted.find("\r\n", start)) != std::string::npos; start = nl + 2)
    lines.push_back(converted.substr(start, nl - start));
  // Going to the longer count makes a missing or an extra line fail. The message is built even
  // when the check passes, hence its own bounds tests.
  for (size_t i = 0; i < std::max(lines.size(), reply.expected.size()); ++i)
    check(i < lines.size() && i < reply.expected.size() && holds_area(lines[i], reply.expected[i]),
          kind, areas,
          "area " + std::to_string(i) + ": expected [" +
              (i < reply.expected.size() ? reply.expected[i].line : "") + "], got [" +
              (i < lines.size() ? lines[i] : "") + "]");
  check(start == converted.size(), kind, areas, "an open last line");
  check(convert(list_kind, converted) == converted, kind, areas, "a second conversion changed it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  TosserKind kind = static_cast<TosserKind>(data[0] % ROBOT_COUNT);
  uint32_t seed;
  std::memcpy(&seed, data + 1, sizeof seed);
  // From 1 to 64 areas: a byte of 63 gives 64, a byte of 64 gives 1 again.
  size_t count = 1 + data[5] % 64;
  // One generator serves both the areas and the layout, so the order of these calls decides what a
  // seed produces.
  std::mt19937 rng(seed);
  std::vector<RobotArea> areas = random_areas(kind, rng, count);
  RobotReply reply;
  if (!format_reply(kind, areas, rng, reply)) return 0;
  round_trip(kind, kind, areas, reply);
  for (TosserKind k : auto_kinds())
    if (k == kind) round_trip(kind, TOSSER_AUTO, areas, reply);
  return 0;
}
