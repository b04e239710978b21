// roundtrip_test.cc: every robot's %LIST answer, as its own code lays it out, comes back exact in the list.
#include <gtest/gtest.h>

#include "convert.h"
#include "list_merge.h"
#include "paths.h"
#include "robot_replies.h"
#include "robots/robots.h"
#include "test_util.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The replies as the journal holds them, merged into an empty list of
// list_kind through the real conversion of a file; then the list converted
// again on its own.
std::string journal_round_trip(TosserKind kind, TosserKind list_kind, const RobotReply& reply,
                               const TempDir& dir, std::string& again) {
  std::vector<JournalReply> replies;
  for (const std::string& body : reply.bodies) {
    JournalReply r;
    r.kind = kind;
    r.text = reply_text(body);
    replies.push_back(r);
  }
  std::string list = dir.path("up.lst");
  write_file(list, "");
  char temp[TEMP_PATH_CAPACITY];
  make_temp_path(list.c_str(), temp);
  CapturePlatform platform;
  ListMerge merge(replies, false, false, true, list_kind);
  ListJob job;
  job.kind = list_kind;
  job.path = list.c_str();
  job.temp_path = temp;
  job.merge = &merge;
  ListOutcome outcome;
  if (convert_list(platform, job, outcome) != 0) return "(the conversion failed)";
  std::string converted = read_file(list);
  ListJob plain;
  plain.kind = list_kind;
  plain.path = list.c_str();
  plain.temp_path = temp;
  convert_list(platform, plain, outcome);
  again = read_file(list);
  return converted;
}

// One round trip: the reply harvested and converted holds exactly the
// expected areas, and a second conversion changes nothing. Returns the
// failure's description, empty on success.
std::string round_trip(TosserKind kind, TosserKind list_kind, const std::vector<RobotArea>& areas,
                       const RobotReply& reply, const TempDir* journal_dir = nullptr) {
  std::string again;
  std::string converted =
      journal_dir ? journal_round_trip(kind, list_kind, reply, *journal_dir, again)
                  : convert_text(list_kind, harvested_text(kind, reply.bodies), WHOLE_FILE);
  std::vector<std::string> got = lines_of(converted);
  std::string why;
  for (size_t i = 0; i < std::max(got.size(), reply.expected.size()) && why.empty(); ++i) {
    std::string want = i < reply.expected.size() ? reply.expected[i].line : "(none)";
    std::string have = i < got.size() ? got[i] : "(none)";
    if (i >= got.size() || i >= reply.expected.size() || !holds_area(got[i], reply.expected[i], journal_dir))
      why = "area " + std::to_string(i) + " of " + std::to_string(reply.expected.size()) +
            ": expected [" + want + "], got [" + have + "]";
  }
  if (why.empty()) {
    if (!journal_dir) again = convert_text(list_kind, converted, WHOLE_FILE);
    if (again != converted) why = "the second conversion changed the list:\n" + again;
  }
  if (why.empty()) return why;
  std::string text = std::string(robot_rules(kind).word) + " as " + robot_rules(list_kind).word +
                     (journal_dir ? " through the journal" : "") +
                     ": " + why + "\nareas:\n" + describe_areas(areas) + "reply:\n";
  for (const std::string& body : reply.bodies) text += body + "\n[end of part]\n";
  text += "list:\n" + converted;
  return text;
}

const TosserKind ALL_KINDS[] = {TOSSER_FASTECHO, TOSSER_GECHO,  TOSSER_SQAFIX,  TOSSER_HPT,
                                TOSSER_SBBSECHO, TOSSER_CRASHMAIL, TOSSER_MBSE, TOSSER_FMAIL,
                                TOSSER_MYSTIC,   TOSSER_BBBS,   TOSSER_JNODE,   TOSSER_BINKTERM};

bool is_auto_kind(TosserKind kind) {
  for (TosserKind auto_kind : auto_kinds())
    if (auto_kind == kind) return true;
  return false;
}

// Seeded cases per kind: mostly small sets, which split often with the
// robots' part sizes drawn small, and some large ones.
TEST(RoundTrip, EveryRobotEveryAreaSet) {
  const int CASES = 300;
  TempDir dir;
  for (TosserKind kind : ALL_KINDS) {
    int failures = 0;
    for (int seed = 0; seed < CASES && failures < 3; ++seed) {
      std::mt19937 rng(static_cast<uint32_t>(seed * 131 + kind));
      size_t count = seed % 50 == 49 ? std::uniform_int_distribution<size_t>(200, 3000)(rng)
                                     : std::uniform_int_distribution<size_t>(1, 40)(rng);
      std::vector<RobotArea> areas;
      RobotReply reply;
      do {
        areas = random_areas(kind, rng, count);
      } while (!format_reply(kind, areas, rng, reply));
      std::string why = round_trip(kind, kind, areas, reply);
      if (why.empty() && is_auto_kind(kind)) why = round_trip(kind, TOSSER_AUTO, areas, reply);
      // The run's own way, through the journal and the merge, on files: a
      // share of the cases, as it is slower.
      if (why.empty() && seed % 5 == 0) why = round_trip(kind, kind, areas, reply, &dir);
      if (why.empty() && seed % 5 == 0 && is_auto_kind(kind))
        why = round_trip(kind, TOSSER_AUTO, areas, reply, &dir);
      if (!why.empty()) {
        ++failures;
        ADD_FAILURE() << "seed " << seed << ": " << why;
      }
    }
  }
}

}  // namespace
