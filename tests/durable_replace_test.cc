// durable_replace_test.cc: the staged replace, step by step, with every step made to fail.
#include <gtest/gtest.h>

#include <string>

#include "durable_replace.h"
#include "test_util.h"

namespace {

struct Staging {
  TempDir dir;
  std::string target = dir.path("hub.lst");
  std::string temp = dir.path("hub.$$$");
  // The whole road: stage, sync, check, rename, sync the directory.
  static bool replace(StagedFile& file, const std::string& target, const std::string& bytes,
                      bool over = true) {
    return file.create(0640) && file.write(bytes.data(), bytes.size()) && file.seal() &&
           file.place(target.c_str(), over);
  }
};

// Each call of the road made to fail in turn: the step that failed is named,
// with the system's reason, and the name holds the old file or the new one,
// whole; no temporary file is left.
TEST(StagedFile, EveryFailedStepIsNamedAndLosesNothing) {
  struct Case {
    int fail_at;           // the call made to fail, counted from 1
    const char* op;        // what that call is
    ReplaceStep step;      // REPLACE_DONE: the road goes through
    bool new_in_place;     // the name holds the new file afterwards
  } cases[] = {
      {1, "delete", REPLACE_DONE, true},  // nothing stood at the temporary name
      {2, "open", REPLACE_CREATE, false},
      {3, "write", REPLACE_WRITE, false},
      {4, "sync", REPLACE_SYNC, false},
      {5, "stat", REPLACE_CHECK, false},  // the staged file's identity
      {6, "close", REPLACE_CLOSE, false},
      {7, "stat", REPLACE_CHECK, false},  // the temporary name's
      {8, "rename", REPLACE_RENAME, false},
      {9, "sync", REPLACE_SYNC_DIR, true},
      {10, "", REPLACE_DONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    Staging s;
    write_file(s.target, "OLD.AREA Old\r\n");
    FaultPlatform platform;
    platform.fail_at = c.fail_at;
    StagedFile file(platform, s.temp);
    bool ok = Staging::replace(file, s.target, "NEW.AREA New\r\n");
    EXPECT_EQ(platform.failed_op, c.op);
    EXPECT_EQ(ok, c.step == REPLACE_DONE);
    EXPECT_EQ(file.failed(), c.step);
    if (c.step != REPLACE_DONE) {
      EXPECT_EQ(file.reason(), INJECTED_REASON);
    }
    file.discard();
    EXPECT_EQ(read_file(s.target), c.new_in_place ? "NEW.AREA New\r\n" : "OLD.AREA Old\r\n");
    EXPECT_EQ(list_dir(s.dir.dir), std::vector<std::string>{"hub.lst"});
    EXPECT_EQ(file.durable(), c.step == REPLACE_DONE && c.fail_at != 9);
  }
}

TEST(StagedFile, StepNames) {
  EXPECT_STREQ(replace_step_name(REPLACE_CREATE), "create");
  EXPECT_STREQ(replace_step_name(REPLACE_SYNC), "sync");
  EXPECT_STREQ(replace_step_name(REPLACE_RENAME), "rename");
  EXPECT_STREQ(replace_step_name(REPLACE_SYNC_DIR), "sync the directory of");
}

// A name taken meanwhile is never replaced where the file may only be put
// where nothing is: no step failed, and the file may take another name.
TEST(StagedFile, NoReplaceStepsOverATakenName) {
  Staging s;
  write_file(s.target, "a tosser's message");
  HostPlatform platform;
  StagedFile file(platform, s.temp);
  EXPECT_FALSE(Staging::replace(file, s.target, "request", false));
  EXPECT_TRUE(file.target_taken());
  EXPECT_EQ(file.failed(), REPLACE_DONE);
  EXPECT_EQ(read_file(s.target), "a tosser's message");
  std::string other = s.dir.path("3.msg");
  EXPECT_TRUE(file.place(other.c_str(), false));
  EXPECT_EQ(read_file(other), "request");
  EXPECT_FALSE(file_exists(s.temp));
}

#ifndef _WIN32
// A link planted at the temporary name is never written through: before the
// create it goes by its name; planted between the removal and the create, the
// create refuses it.
TEST(StagedFile, PlantedLinkIsNeverFollowed) {
  Staging s;
  std::string victim = s.dir.path("victim");
  write_file(victim, "precious");
  ASSERT_TRUE(make_symlink(victim, s.temp));
  HostPlatform host;
  StagedFile first(host, s.temp);
  EXPECT_TRUE(Staging::replace(first, s.target, "NEW\r\n"));
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(read_file(s.target), "NEW\r\n");

  struct Planting : HostPlatform {
    std::string victim;
    bool remove(const char* path) override {
      bool removed = HostPlatform::remove(path);
      make_symlink(victim, path);
      return removed;
    }
  } planting;
  planting.victim = victim;
  StagedFile second(planting, s.temp);
  EXPECT_FALSE(Staging::replace(second, s.target, "NEWER\r\n"));
  EXPECT_EQ(second.failed(), REPLACE_CREATE);
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_EQ(read_file(s.target), "NEW\r\n");
}

// A file put at the temporary name after the staged one was written never
// takes the target's place.
TEST(StagedFile, TemporaryNameReplacedMeanwhileIsRefused) {
  Staging s;
  write_file(s.target, "OLD\r\n");
  HostPlatform platform;
  StagedFile file(platform, s.temp);
  ASSERT_TRUE(file.create(0640));
  ASSERT_TRUE(file.write("NEW\r\n", 5));
  ASSERT_TRUE(file.seal());
  std::string foreign = s.dir.path("foreign");
  write_file(foreign, "FOREIGN\r\n");
  ASSERT_TRUE(replace_file(foreign, s.temp));
  EXPECT_FALSE(file.place(s.target.c_str(), true));
  EXPECT_EQ(file.failed(), REPLACE_CHECK);
  EXPECT_EQ(file.reason(), "the temporary file was replaced");
  EXPECT_EQ(read_file(s.target), "OLD\r\n");
}
#endif

}  // namespace
