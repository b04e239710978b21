// base_writer_test.cc: requests into JAM and Squish bases when a write fails or the run is killed at any step.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "base_files.h"
#include "step_platform.h"
#include "test_util.h"

namespace {

size_t count_of(const std::vector<std::string>& subjects, const std::string& subject) {
  size_t n = 0;
  for (const std::string& s : subjects) n += s == subject;
  return n;
}

struct Outcome {
  std::string problem;
  size_t requests = 0;
  size_t others = 0;
};

Outcome look(const std::string& base, bool squish) {
  Outcome out;
  std::vector<std::string> subjects;
  if (squish) {
    SquishFindings found = read_squish(base);
    out.problem = found.problem;
    subjects = found.subjects;
  } else {
    JamFindings found = read_jam(base);
    out.problem = found.problem;
    subjects = found.live_subjects;
  }
  out.requests = count_of(subjects, "Sekr1t");
  out.others = count_of(subjects, "Hello");
  return out;
}

// Every change of a --request into a base made to fail in turn: the base
// stays sound, holding the tosser's message and the request once or not at
// all, and the next run's request goes in where none waits.
TEST(BaseWriter, AFailedWriteLeavesTheBaseAsItWas) {
  for (bool squish : {false, true}) {
    SCOPED_TRACE(squish ? "Squish" : "JAM");
    bool finished = false;
    for (int step = 1; step < 100 && !finished; ++step) {
      TempDir dir;
      std::string base = dir.path("netmail");
      TestMessage hello;
      hello.from = "Jane Roe";
      hello.subject = "Hello";
      if (squish)
        write_squish(base, {hello});
      else
        write_jam(base, {hello});
      write_file(dir.path("quorvex.cfg"),
                 "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe.lst fastecho\n"
                 "uplink=2:5020/52 password=Sekr1t\n" +
                     std::string(squish ? "squish=" : "jam=") + base + "\n");
      if (!WINDOWS_HOST) std::filesystem::permissions(dir.path("quorvex.cfg"), std::filesystem::perms(0600));
      StepPlatform platform;
      platform.only_changes = true;
      platform.fail_at = step;
      platform.armed = true;
      std::string cfg = dir.path("quorvex.cfg");
      int status = run_in_process(platform, {"-c", cfg.c_str(), "--request"});
      finished = platform.count < step;
      Outcome after = look(base, squish);
      EXPECT_EQ(after.problem, "") << "step " << step << ": " << platform.output;
      EXPECT_EQ(after.others, 1u) << "step " << step;
      EXPECT_LE(after.requests, 1u) << "step " << step;
      if (finished) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(after.requests, 1u);
      }
      CapturePlatform next;
      EXPECT_EQ(run_in_process(next, {"-c", cfg.c_str(), "--request"}), 0) << next.output;
      Outcome last = look(base, squish);
      EXPECT_EQ(last.problem, "") << "step " << step;
      // The next run puts the request in where it is missing, and writes
      // no second one beside a request that still waits unsent.
      EXPECT_EQ(last.requests, 1u) << "step " << step;
    }
    EXPECT_TRUE(finished);
  }
}

#ifndef _WIN32
// Killed at every step of a request into a JAM base: after the node's next
// run the base is sound and holds the request once or not at all.
TEST(BaseWriter, KilledAtEveryStepOfAJamRequest) {
  bool finished = false;
  for (int step = 1; step < 100 && !finished; ++step) {
    TempDir dir;
    std::string base = dir.path("netmail");
    TestMessage hello;
    hello.from = "Jane Roe";
    hello.subject = "Hello";
    write_jam(base, {hello});
    std::string cfg = dir.path("quorvex.cfg");
    write_file(cfg, "sysop=John Doe\naddress=2:5020/1042\nnode=2:5020/52 fe.lst fastecho\n"
                    "uplink=2:5020/52 password=Sekr1t\njam=" + base + "\n");
    std::filesystem::permissions(cfg, std::filesystem::perms(0600));
    finished = run_killed_at(step, [&](Platform& platform) {
      return run_in_process(platform, {"-c", cfg.c_str(), "--request"});
    });
    CapturePlatform next;
    run_in_process(next, {"-c", cfg.c_str()});
    Outcome after = look(base, false);
    EXPECT_EQ(after.problem, "") << "step " << step << ": " << next.output;
    EXPECT_EQ(after.others, 1u);
    EXPECT_LE(after.requests, 1u);
    if (finished) {
      EXPECT_EQ(after.requests, 1u);
    }
  }
  EXPECT_TRUE(finished);
}
#endif

}  // namespace
