// handles_test.cc: files known by the handle that was used, not by a name at
// one moment: marks, the run lock, message opens and names, each attacked
// for real with real processes, links, devices, a full disk and a moved clock.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

#include "base_files.h"
#include "msg_file.h"
#include "test_util.h"

namespace {

constexpr char STRACE[] = "/usr/bin/strace";
// A run still going after this long is taken for hung, killed, and fails.
constexpr int HUNG_AFTER_SECONDS = 20;

const char GECHO_NODE[] =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 ge.lst gecho\n";

// One program started in a directory, its standard output collected.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& cwd,
          const std::vector<std::string>& env = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 2);
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Process() { finish(); }

  bool running() {
    if (pid_ <= 0 || done_) return false;
    collect();
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !done_;
  }

  // Waits for the end; a run that does not end in time is killed and
  // reported as hung.
  void finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HUNG_AFTER_SECONDS);
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        hung_ = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    collect();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  std::string output() {
    finish();
    return output_;
  }
  int status() {
    finish();
    return hung_ ? -2 : status_;
  }

 private:
  void collect() {
    char buf[4096];
    ssize_t n;
    while (out_ >= 0 && (n = ::read(out_, buf, sizeof buf)) > 0)
      output_.append(buf, static_cast<size_t>(n));
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool done_ = false;
  bool hung_ = false;
  int status_ = -1;
  std::string output_;
};

// Polls until ready() or until the process has ended; false when it ended
// first (or nothing happened for HUNG_AFTER_SECONDS).
bool wait_while_running(Process& p, const std::function<bool()>& ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(HUNG_AFTER_SECONDS);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    if (!p.running()) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The environment of a run under strace: LeakSanitizer, in a sanitizer
// build, cannot work in a traced process and would end it.
std::vector<std::string> traced_env() {
  const char* options = getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0"};
}

// Whether this machine lets strace hold a process's system calls.
bool strace_works() {
  static int works = -1;
  if (works < 0)
    works = ::access(STRACE, X_OK) == 0 &&
            std::system((std::string(STRACE) + " -o /dev/null -e inject=getpid:delay_exit=1 "
                                                "/bin/true 2>/dev/null")
                            .c_str()) == 0;
  return works == 1;
}

// A node with a GEcho uplink whose list is ge.lst; every path absolute, as
// strace names files by their full paths.
struct HandleNode : ::testing::Test {
  TempDir dir;
  std::string node;
  void SetUp() override {
    char real[PATH_MAX];
    ASSERT_TRUE(::realpath(dir.dir.c_str(), real));
    node = std::string(real) + "/node";
    ASSERT_TRUE(make_dir(node));
    ASSERT_TRUE(make_dir(at("netmail")));
    write_file(at("quorvex.cfg"), GECHO_NODE);
  }
  std::string at(const std::string& name) const { return node + "/" + name; }
  std::vector<std::string> quorvex(const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv = {QUORVEX_BINARY, "-c", at("quorvex.cfg")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // The run with the system calls that trace names held as inject says.
  std::vector<std::string> traced(const std::string& log, const std::vector<std::string>& trace,
                                  const std::vector<std::string>& args = {}) const {
    std::vector<std::string> argv = {STRACE, "-f", "-qq", "-o", log};
    argv.insert(argv.end(), trace.begin(), trace.end());
    std::vector<std::string> run = quorvex(args);
    argv.insert(argv.end(), run.begin(), run.end());
    return argv;
  }
  // A GEcho reply with these body lines.
  void reply(const std::string& name, const std::vector<std::string>& lines) const {
    MsgFields f;
    f.from = "GEcho";
    f.orig_node = 77;
    f.subject = "List request";
    for (const std::string& line : lines) f.body += line + "\r";
    write_file(at("netmail/" + name), build_msg(f));
  }
};

// Takes the lock as another run holds it.
int hold_lock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(HandleNode, SameSizeEditWithItsTimeSetBackIsConverted) {
  write_file(at("ge.lst"), crlf("GE.ONE One\nGE.TWO Two\n"));
  // A run that looks a minute later: the list's mark counts from then on.
  Process marking(quorvex(), node, {"QUORVEX_CLOCK_SHIFT=60", "LD_PRELOAD=" CLOCK_SHIM});
  ASSERT_EQ(marking.status(), 0);
  ASSERT_EQ(marking.output(), "");
  Process known(quorvex({"-v"}), node);
  ASSERT_EQ(known.output(), "Converted ge.lst for 5020/77: 2 areas, unchanged\n");

  // An edit of the same length, and the time put back as touch -r or a
  // restore puts it: only the change time tells.
  struct stat before;
  ASSERT_EQ(::stat(at("ge.lst").c_str(), &before), 0);
  {
    FILE* f = std::fopen(at("ge.lst").c_str(), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, 12, SEEK_SET);
    std::fputs("+GE.NEW  N\r\n", f);
    std::fclose(f);
  }
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("ge.lst").c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(::stat(at("ge.lst").c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  Process edited(quorvex({"-v"}), node);
  EXPECT_EQ(edited.output(), "Converted ge.lst for 5020/77: 2 areas\n");
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.ONE One\nGE.NEW N\n"));
}

TEST_F(HandleNode, ListReplacedWhileItIsReadIsNotMarked) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "GE.A" + std::to_string(i) + " Area " + std::to_string(i) + "\r\n";
  write_file(at("ge.lst"), big);
  // A raw reply saved a minute before, which the sysop moves into place
  // while a run reads the list.
  write_file(at("hub.new"), crlf("+GE.NEW  New area\n+GE.TWO  Two\n"));
  age_file(at("hub.new"), 60);
  age_file(at("ge.lst"), 60);

  std::string log = dir.path("strace.log");
  Process reading(traced(log, {"-P", at("ge.lst"), "-e", "trace=read", "-e",
                               "inject=read:delay_exit=1500000:when=1"}),
                  node, traced_env());
  ASSERT_TRUE(wait_while_running(reading, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  })) << "the run never read the list";
  ASSERT_EQ(std::rename(at("hub.new").c_str(), at("ge.lst").c_str()), 0);
  EXPECT_EQ(reading.status(), 0);
  EXPECT_EQ(reading.output(), "");

  // The file the name leads to now was never read: the next run converts it.
  Process next(quorvex(), node);
  EXPECT_EQ(next.status(), 0);
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.NEW New area\nGE.TWO Two\n"));
}

TEST_F(HandleNode, MissingNetmailDirectoryHarvestsNothingAndLocksNothingElsewhere) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  ASSERT_EQ(::rmdir(at("netmail").c_str()), 0);
  write_file(at("ge.lst"), crlf("+GE.OLD  Old area\n"));
  // A run started before the netmail directory is there, held just before
  // it would put a conversion in place.
  std::string log_a = dir.path("a.log");
  Process early(traced(log_a, {"-e", "trace=rename,renameat,renameat2", "-e",
                               "inject=rename,renameat,renameat2:delay_enter=2000000"}),
                node, traced_env());
  wait_while_running(early, [&] { return file_exists(at("ge.$$$")); });
  // The directory appears with a reply in it, and a run takes it; that one
  // is held after the reply's delete, when the early run's list lands.
  ASSERT_TRUE(make_dir(at("netmail")));
  reply("1.msg", {"+GE.NEW  New area"});
  std::string log_b = dir.path("b.log");
  Process late(traced(log_b, {"-e", "trace=unlink,unlinkat", "-e",
                              "inject=unlink,unlinkat:delay_exit=3000000:when=1"}),
               node, traced_env());
  EXPECT_EQ(early.status(), 0);
  EXPECT_EQ(early.output(), "Can't read netmail/: No such file or directory\n");
  EXPECT_EQ(late.status(), 0);
  EXPECT_EQ(late.output(), "");
  // The reply is in the list it was deleted for; no run lock beside the
  // configuration, only the list's own.
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\nGE.NEW New area\n"));
  EXPECT_EQ(list_dir(node),
            (std::vector<std::string>{"ge.lst", "ge.lst.jnl", "netmail", "quorvex.cfg"}));

  // Said on every run, nothing harvested and no run lock taken; the list
  // is converted under its own lock.
  ASSERT_EQ(::rename(at("netmail").c_str(), at("gone").c_str()), 0);
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n+GE.RAW  Raw\n"));
  for (int run = 0; run < 2; ++run) {
    Process again(quorvex(), node);
    EXPECT_EQ(again.output(), "Can't read netmail/: No such file or directory\n");
    EXPECT_EQ(again.status(), 0);
  }
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\nGE.RAW Raw\n"));
  EXPECT_EQ(list_dir(node),
            (std::vector<std::string>{"ge.lst", "ge.lst.jnl", "gone", "quorvex.cfg"}));
}

TEST_F(HandleNode, WaitIsMeasuredOnAClockThatSettingTheTimeDoesNotMove) {
  int held = hold_lock(at("netmail/quorvex.lck"));
  ASSERT_GE(held, 0);
  // The wall clock set back an hour just after the run began to wait.
  Process waiting(quorvex({"--wait=2"}), node,
                  {"QUORVEX_CLOCK_STEP=-3600", "LD_PRELOAD=" CLOCK_SHIM});
  EXPECT_EQ(waiting.status(), 1) << "still waiting after " << HUNG_AFTER_SECONDS << " s";
  EXPECT_EQ(waiting.output(), "Another run holds netmail/quorvex.lck\n");
  ::close(held);
}

// The same for the lock of a message base that a tosser holds.
TEST_F(HandleNode, BaseLockWaitIsMeasuredOnAClockThatSettingTheTimeDoesNotMove) {
  write_jam(at("base"), {TestMessage()});
  write_file(at("quorvex.cfg"), GECHO_NODE + std::string("jam=") + at("base") + "\n");
  int held = ::open(at("base.jhr").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_len = 1;
  ASSERT_EQ(::fcntl(held, F_SETLK, &region), 0);
  Process waiting(quorvex({"--wait=2"}), node,
                  {"QUORVEX_CLOCK_STEP=-3600", "LD_PRELOAD=" CLOCK_SHIM});
  EXPECT_NE(waiting.status(), -2) << "still waiting after " << HUNG_AFTER_SECONDS << " s";
  EXPECT_EQ(waiting.output(), "Left " + at("base") + " for the next run: base.jhr is locked by "
                              "another program\n");
  ::close(held);
}

TEST_F(HandleNode, LockWhoseNameWasRemovedIsTakenAgain) {
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n"));
  reply("1.msg", {"+GE.NEW  New area"});
  int first = hold_lock(at("netmail/quorvex.lck"));
  ASSERT_GE(first, 0);
  Process waiting(quorvex({"--wait=30"}), node);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The "stale lock" removed, and a later run locks a new file of that
  // name; then the first holder ends. The waiting run gets a lock that
  // keeps out nobody, sees it, and waits for the new one.
  ASSERT_EQ(::unlink(at("netmail/quorvex.lck").c_str()), 0);
  int second = hold_lock(at("netmail/quorvex.lck"));
  ASSERT_GE(second, 0);
  ::close(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(waiting.running());
  EXPECT_TRUE(file_exists(at("netmail/1.msg"))) << "ran beside the holder of the new lock";
  ::close(second);
  EXPECT_EQ(waiting.status(), 0);
  EXPECT_EQ(waiting.output(), "");
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\nGE.NEW New area\n"));
}

TEST_F(HandleNode, LockFileDeletedUnderARunningRunKeepsTheNextOneOut) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n"));
  reply("1.msg", {"+GE.ONE  One"});
  // A run held just after it deleted the reply it took, before the lists'
  // conversion.
  std::string log = dir.path("strace.log");
  Process first(traced(log, {"-e", "trace=unlink,unlinkat", "-e",
                             "inject=unlink,unlinkat:delay_exit=2000000:when=1"}),
                node, traced_env());
  ASSERT_TRUE(wait_while_running(first, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  }));
  // The sysop deletes the "stale lock"; a reply comes in and the next run
  // starts: it must not run beside the first.
  ASSERT_EQ(::unlink(at("netmail/quorvex.lck").c_str()), 0);
  reply("2.msg", {"+GE.TWO  Two"});
  Process next(quorvex({"--wait=0"}), node);
  EXPECT_EQ(next.status(), 1);
  EXPECT_EQ(next.output(), "Another run holds netmail/quorvex.lck\n");
  EXPECT_TRUE(file_exists(at("netmail/2.msg")));
  EXPECT_EQ(first.status(), 0);
  EXPECT_EQ(first.output(), "");
  Process last(quorvex(), node);
  EXPECT_EQ(last.status(), 0);
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\nGE.ONE One\nGE.TWO Two\n"));
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

// The inotify events on a file, or on the files of a directory.
struct Watch {
  Watch(const std::string& path, uint32_t mask) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && ::inotify_add_watch(fd, path.c_str(), mask) < 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Watch() {
    if (fd >= 0) ::close(fd);
  }
  // The names that saw events since the last call (empty for the watched
  // file itself), and all the events together in mask.
  std::vector<std::string> names(uint32_t& mask) {
    std::vector<std::string> found;
    mask = 0;
    alignas(struct inotify_event) char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<struct inotify_event*>(p);
        mask |= e->mask;
        std::string name = e->len ? std::string(e->name) : "";
        if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
        p += sizeof *e + e->len;
      }
    }
    return found;
  }
  int fd = -1;
};

TEST_F(HandleNode, MessagesAreOpenedForReadingOnly) {
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n"));
  MsgFields letter;
  letter.from = "Hub Sysop";
  letter.subject = "Hello";
  letter.body = "Just a letter.\r";
  write_file(at("netmail/1.msg"), build_msg(letter));
  write_file(at("netmail/2.msg"), build_msg(letter));
  reply("3.msg", {"+GE.NEW  New area"});
  // A script that packs the netmail on every file closed after writing
  // must not fire for messages a run only read: only the lock file (its
  // marks) is written.
  Watch watch(at("netmail"), IN_CLOSE_WRITE | IN_MODIFY);
  ASSERT_GE(watch.fd, 0);
  Process run(quorvex(), node);
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(list_dir(at("netmail")), (std::vector<std::string>{"1.msg", "2.msg", "quorvex.lck"}));
  uint32_t mask = 0;
  EXPECT_EQ(watch.names(mask), std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\nGE.NEW New area\n"));
}

TEST_F(HandleNode, NameSwappedForADeviceIsNeverOpenedForWriting) {
  if (!running_as_root()) GTEST_SKIP() << "only root makes a device node";
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  std::string device = at("null-device");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  reply("1.msg", {"+GE.NEW  New area"});
  Watch watch(device, IN_CLOSE_WRITE);
  ASSERT_GE(watch.fd, 0);
  // Held after the directory was read; meanwhile the message's name is
  // made a link to the device.
  std::string log = dir.path("strace.log");
  Process run(traced(log, {"-e", "trace=getdents64", "-e",
                           "inject=getdents64:delay_exit=1500000:when=1"}),
              node, traced_env());
  ASSERT_TRUE(wait_while_running(run, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  }));
  ASSERT_EQ(::unlink(at("netmail/1.msg").c_str()), 0);
  ASSERT_TRUE(make_symlink(device, at("netmail/1.msg")));
  EXPECT_EQ(run.status(), 0);
  uint32_t mask = 0;
  EXPECT_TRUE(watch.names(mask).empty()) << "the device was opened for writing";
  EXPECT_FALSE(file_exists(at("ge.lst")));
}

TEST_F(HandleNode, NamesWithControlCharactersAreShownEscaped) {
  write_file(at("quorvex.cfg"), std::string(GECHO_NODE) + "log=quorvex.log\n");
  std::string forged = "12\nConverted evil.lst: 9 areas\n.msg";
  reply(forged, {"+GE.NEW  New area"});
  Process run(quorvex({"-v"}), node);
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.output(),
            "Harvested netmail/12\\x0aConverted evil.lst: 9 areas\\x0a.msg from 5020/77 -> ge.lst\n"
            "Converted ge.lst for 5020/77: 1 area\n"
            "  New area GE.NEW\n");
  std::string log = read_file(at("quorvex.log"));
  EXPECT_NE(log.find("harvested netmail/12\\x0aConverted evil.lst: 9 areas\\x0a.msg from"),
            std::string::npos)
      << log;
}

TEST_F(HandleNode, StaleTemporaryFileGoesAlsoWhenTheListStays) {
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n"));
  write_file(at("ge.$$$"), "left by a killed run");
  Process run(quorvex(), node);
  EXPECT_EQ(run.status(), 0);
  EXPECT_FALSE(file_exists(at("ge.$$$")));
  // A link of that name is no leftover of ours: it and its target stay.
  write_file(at("target"), "someone's");
  ASSERT_TRUE(make_symlink(at("target"), at("ge.$$$")));
  Process again(quorvex(), node);
  EXPECT_EQ(again.status(), 0);
  struct stat st;
  EXPECT_EQ(::lstat(at("ge.$$$").c_str(), &st), 0);
  EXPECT_EQ(read_file(at("target")), "someone's");
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\n"));
}

TEST_F(HandleNode, LogLinkOfAnotherUserIsRefused) {
  if (!running_as_root()) GTEST_SKIP() << "only root gives a link to another user";
  write_file(at("quorvex.cfg"), std::string(GECHO_NODE) + "log=quorvex.log\n");
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n"));
  write_file(at("passwd"), "root:x:0:0\n");
  ASSERT_TRUE(make_symlink(at("passwd"), at("quorvex.log")));
  ASSERT_EQ(::lchown(at("quorvex.log").c_str(), 4321, 4321), 0);
  reply("1.msg", {"+GE.NEW  New area"});
  Process run(quorvex(), node);
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.output(), "Can't write quorvex.log: a link of another user\n");
  EXPECT_EQ(read_file(at("passwd")), "root:x:0:0\n");
  // The run's own link is followed, as ever.
  ASSERT_EQ(::lchown(at("quorvex.log").c_str(), 0, 0), 0);
  reply("2.msg", {"+GE.TWO  Two"});
  Process own(quorvex(), node);
  EXPECT_EQ(own.output(), "");
  EXPECT_NE(read_file(at("passwd")).find("harvested netmail/2.msg"), std::string::npos);
}

TEST_F(HandleNode, LogLineCutByAFullDiskIsTakenBack) {
  std::string fs = at("logs");
  ASSERT_TRUE(make_dir(fs));
  if (!mount_tmpfs(fs, "64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(at("quorvex.cfg"), std::string(GECHO_NODE) + "log=logs/q.log\n");
  write_file(at("ge.lst"), crlf("GE.OLD Old area\n"));
  // The log ends 20 bytes short of a page; the rest of the disk is full.
  std::string old_lines;
  while (old_lines.size() < 4096 - 20 - 40) old_lines += "- 01 Jan 00:00:00 [1] an old line\n";
  old_lines += std::string(4096 - 20 - old_lines.size() - 1, 'x') + "\n";
  write_file(fs + "/q.log", old_lines);
  {
    int fd = ::open((fs + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  reply("1.msg", {"+GE.NEW  New area"});
  Process full(quorvex(), node);
  EXPECT_EQ(full.status(), 0);
  EXPECT_EQ(full.output(), "Can't write logs/q.log: No space left on device\n");
  ::unlink((fs + "/filler").c_str());
  reply("2.msg", {"+GE.TWO  Two"});
  Process later(quorvex(), node);
  EXPECT_EQ(later.output(), "");
  std::string log = read_file(fs + "/q.log");
  unmount(fs);
  ASSERT_EQ(log.compare(0, old_lines.size(), old_lines), 0);
  // Behind the old lines only whole ones, each in the log's form.
  std::string rest = log.substr(old_lines.size());
  std::regex whole_lines("([-+!] \\d\\d \\w\\w\\w \\d\\d:\\d\\d:\\d\\d \\[\\d+\\] [^\\n]*\\n)+");
  EXPECT_TRUE(std::regex_match(rest, whole_lines)) << rest;
  EXPECT_NE(rest.find("harvested netmail/2.msg"), std::string::npos) << rest;
}

// Every line of a list in its converted form: what a tosser may read.
bool only_converted_lines(const std::string& list) {
  std::regex converted("[!-~]+( [^\r\n]*[^ \r\n])?");
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find("\r\n", start);
    if (end == std::string::npos) return false;
    std::string line = list.substr(start, end - start);
    if (line.empty() || line[0] == '+' || !std::regex_match(line, converted)) return false;
    start = end + 2;
  }
  return true;
}

TEST_F(HandleNode, ListReplacedWhileItIsConvertedIsNeverMixedWithTheOtherFile) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  // A converted list whose last line alone changes: the new list copies
  // its unchanged start.
  std::string old_list;
  for (int i = 0; i < 20000; ++i) old_list += "GE.A" + std::to_string(i) + " Area\r\n";
  write_file(at("ge.lst"), old_list + "+GE.RAW  Raw\r\n");
  // A raw reply the sysop moves into place while the run reads the list.
  std::string raw, converted;
  for (int i = 0; i < 30000; ++i) {
    raw += "+GE.B" + std::to_string(i) + "  Raw area\r\n";
    converted += "GE.B" + std::to_string(i) + " Raw area\r\n";
  }
  write_file(at("hub.new"), raw);

  std::string log = dir.path("strace.log");
  Process reading(traced(log, {"-P", at("ge.lst"), "-e", "trace=read", "-e",
                               "inject=read:delay_exit=1500000:when=1"}),
                  node, traced_env());
  ASSERT_TRUE(wait_while_running(reading, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  })) << "the run never read the list";
  ASSERT_EQ(std::rename(at("hub.new").c_str(), at("ge.lst").c_str()), 0);
  EXPECT_EQ(reading.status(), 0);
  EXPECT_EQ(reading.output(), "");
  // The file that now has the list's name is converted, and nothing of it
  // is glued to the other one's text.
  std::string list = read_file(at("ge.lst"));
  EXPECT_TRUE(only_converted_lines(list)) << list.substr(0, 200);
  EXPECT_TRUE(list == converted) << list.size() << " bytes, not " << converted.size();
}

TEST_F(HandleNode, LineAppendedToTheListWhileTheJournalIsSyncedIsKept) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  write_file(at("ge.lst"), "GE.OLD Old\r\n");
  reply("1.msg", {"+GE.NEW  New"});
  age_file(at("netmail/1.msg"), 60);
  // The journal's second sync is the record that the new list holds the
  // reply, just before the rename: the sysop appends a line meanwhile.
  std::string log = dir.path("strace.log");
  Process running(traced(log, {"-P", at("ge.lst.jnl"), "-e", "trace=fsync", "-e",
                               "inject=fsync:delay_exit=1500000:when=2"}),
                  node, traced_env());
  ASSERT_TRUE(wait_while_running(running, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  })) << "the run never recorded the new list in the journal";
  Process appender({"/bin/sh", "-c", "printf 'GE.MINE Mine\\r\\n' >> " + at("ge.lst")}, node);
  EXPECT_EQ(appender.status(), 0);
  EXPECT_EQ(running.status(), 0);
  EXPECT_EQ(running.output(), "");
  EXPECT_EQ(read_file(at("ge.lst")), "GE.OLD Old\r\nGE.MINE Mine\r\nGE.NEW New\r\n");
  EXPECT_FALSE(file_exists(at("netmail/1.msg")));
  EXPECT_EQ(read_journal_text(at("ge.lst")), "");
}

// Writes bytes over the file in place, from its start, and puts its
// modification time back, as a restore or an editor that keeps the date does:
// only the change time tells.
void rewrite_keeping_time(const std::string& path, const std::string& bytes) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(HandleNode, MessageRewrittenAfterItsReplyWaitsInTheJournalIsTakenForItsOwnText) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  reply("1.msg", {"+GE.ONE  One"});
  age_file(at("netmail/1.msg"), 60);
  // A run that ends between the journal's sync and the message's delete.
  std::string log = dir.path("strace.log");
  Process killed(traced(log, {"-e", "trace=unlink", "-e", "inject=unlink:signal=KILL:when=1"}),
                 node, traced_env());
  killed.finish();
  ASSERT_TRUE(file_exists(at("netmail/1.msg")));
  ASSERT_NE(read_file(at("ge.lst.jnl")).find("+GE.ONE  One"), std::string::npos);
  // The message is then written anew in place, as long as it was and with
  // its time put back: its name, file, size and time are the ones that the
  // journal's reply came from, its text is not.
  reply("2.new", {"+GE.TWO  Two"});
  rewrite_keeping_time(at("netmail/1.msg"), read_file(at("netmail/2.new")));
  ASSERT_EQ(::unlink(at("netmail/2.new").c_str()), 0);

  Process next(quorvex(), node);
  EXPECT_EQ(next.status(), 0);
  EXPECT_EQ(next.output(), "");
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.ONE One\nGE.TWO Two\n"));
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

TEST_F(HandleNode, MessageRewrittenInPlaceWhileItIsTakenStays) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  reply("1.msg", {"+GE.ONE  One"});
  age_file(at("netmail/1.msg"), 60);
  // Held when it locks the list, after the message's tests passed: the run
  // lock, the netmail directory, then the list's journal.
  std::string log = dir.path("strace.log");
  Process taking(traced(log, {"-e", "trace=flock", "-e",
                              "inject=flock:delay_exit=1500000:when=3"}),
                 node, traced_env());
  ASSERT_TRUE(wait_while_running(taking, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  })) << "the run never locked the list";
  // A personal note in the reply's place, as long, with the time put back.
  MsgFields f;
  f.from = "GEcho";
  f.orig_node = 77;
  f.subject = "List request";
  f.body = "Hi, call me!\r";
  rewrite_keeping_time(at("netmail/1.msg"), build_msg(f));
  EXPECT_EQ(taking.status(), 0);
  EXPECT_EQ(taking.output(), "");
  // What the tests passed on is not what is there now: the message stays.
  ASSERT_TRUE(file_exists(at("netmail/1.msg")));
  EXPECT_EQ(read_file(at("netmail/1.msg")), build_msg(f));
  EXPECT_FALSE(file_exists(at("ge.lst")) && !read_file(at("ge.lst")).empty());
}

// A journal that is a second name of another file (a hard link planted by
// whoever can write the list's directory) is never written, cut or emptied:
// that file is someone else's. (The run lock is only ever locked then.)
TEST_F(HandleNode, JournalThatIsAHardLinkIsNotUsed) {
  const std::string precious = "precious data\n";
  write_file(at("other.txt"), precious);
  ASSERT_EQ(::link(at("other.txt").c_str(), at("ge.lst.jnl").c_str()), 0);
  reply("1.msg", {"+GE.ONE  One"});
  age_file(at("netmail/1.msg"), 60);
  Process run(quorvex(), node);
  // Said once, by the harvest: a list that its reply could not go into is
  // not converted in that run. The reply waits.
  EXPECT_EQ(run.output(), "Can't open ge.lst: its journal is a second name of another file\n");
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(read_file(at("other.txt")), precious);
  EXPECT_TRUE(file_exists(at("netmail/1.msg")));
  EXPECT_FALSE(file_exists(at("ge.lst")));
}

// A journal that is a symbolic link is never followed: the list's reply
// waits, and the line names the journal as the file at fault.
TEST_F(HandleNode, JournalThatIsASymbolicLinkIsNamed) {
  write_file(at("other.txt"), "precious data\n");
  ASSERT_TRUE(make_symlink("other.txt", at("ge.lst.jnl")));
  reply("1.msg", {"+GE.ONE  One"});
  age_file(at("netmail/1.msg"), 60);
  Process run(quorvex(), node);
  EXPECT_EQ(run.output(), "Can't open ge.lst: its journal ge.lst.jnl is a symbolic link\n");
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(read_file(at("other.txt")), "precious data\n");
  EXPECT_TRUE(file_exists(at("netmail/1.msg")));
  EXPECT_FALSE(file_exists(at("ge.lst")));
}

// The journal removed while a run holds it (empty between runs, it is what
// a "find -empty -delete" takes): the reply that went into the removed file
// is in no journal, so its message must stay.
TEST_F(HandleNode, JournalRemovedWhileAReplyGoesIntoItKeepsTheMessage) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  reply("1.msg", {"+GE.ONE  One"});
  age_file(at("netmail/1.msg"), 60);
  // Held before it syncs the reply it wrote into the journal it locked and
  // checked; the name goes once the first write is done.
  std::string log = dir.path("strace.log");
  Process taking(traced(log, {"-P", at("ge.lst.jnl"), "-e", "trace=write,fsync", "-e",
                              "inject=fsync:delay_enter=2000000:when=1"}),
                 node, traced_env());
  ASSERT_TRUE(wait_while_running(taking, [&] {
    return read_file(log).find("write(") != std::string::npos;
  })) << "the run never wrote the journal";
  ASSERT_EQ(::unlink(at("ge.lst.jnl").c_str()), 0);
  EXPECT_EQ(taking.status(), 0);
  // Either the reply is in the list, or its message is still there.
  std::string list = file_exists(at("ge.lst")) ? read_file(at("ge.lst")) : "";
  EXPECT_TRUE(list == crlf("GE.ONE One\n") || file_exists(at("netmail/1.msg")))
      << "the reply is lost: " << taking.output();
  Process next(quorvex(), node);
  EXPECT_EQ(next.status(), 0);
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.ONE One\n"));
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

// Another run keeps a list's lock while this run keeps the journal of the
// replies it took before: those are made durable and their messages deleted
// first, and only then is the lock waited for, so that the other run never
// waits for this one in turn.
TEST_F(HandleNode, ABatchIsFinishedBeforeAListLockIsWaitedFor) {
  write_file(at("quorvex.cfg"), std::string(GECHO_NODE) + "node=5020/78 hub.lst gecho\n");
  write_file(at("hub.lst.jnl"), "");
  int held = hold_lock(at("hub.lst.jnl"));
  ASSERT_GE(held, 0);
  reply("1.msg", {"+GE.ONE  One"});
  MsgFields hub;
  hub.from = "GEcho";
  hub.orig_node = 78;
  hub.subject = "List request";
  hub.body = "+HUB.ONE  One\r";
  write_file(at("netmail/2.msg"), build_msg(hub));
  reply("3.msg", {"+GE.THREE  Three"});
  for (const char* name : {"1.msg", "2.msg", "3.msg"})
    age_file(at(std::string("netmail/") + name), 60);
  Process run(quorvex({"--wait=1"}), node);
  int status = run.status();
  ::close(held);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.output(), "Another run holds hub.lst.jnl\n");
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.ONE One\nGE.THREE Three\n"));
  EXPECT_EQ(list_dir(at("netmail")), (std::vector<std::string>{"2.msg", "quorvex.lck"}));
  Process next(quorvex(), node);
  EXPECT_EQ(next.output(), "");
  EXPECT_EQ(read_file(at("hub.lst")), crlf("HUB.ONE One\n"));
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

// A list whose lock another run keeps (of another configuration, perhaps
// hung) is waited for once per run, not once for each of its messages: ten
// replies and --wait=3 would keep the node's run, and its run lock, half a
// minute (300 replies and the default wait, a day).
TEST_F(HandleNode, ListLockKeptByAnotherRunIsWaitedForOnce) {
  write_file(at("ge.lst.jnl"), "");
  int held = hold_lock(at("ge.lst.jnl"));
  ASSERT_GE(held, 0);
  for (int i = 1; i <= 10; ++i) {
    reply(std::to_string(i) + ".msg", {"+GE.N" + std::to_string(i) + "  New"});
    age_file(at("netmail/" + std::to_string(i) + ".msg"), 60);
  }
  Process run(quorvex({"--wait=3"}), node);
  int status = run.status();  // -2: still waiting when taken for hung
  ::close(held);
  EXPECT_EQ(status, 0);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "Another run holds ge.lst.jnl\n";
  EXPECT_EQ(run.output(), expected);
  EXPECT_EQ(list_dir(at("netmail")).size(), 11u);  // every reply waits
  // The next run takes them all.
  Process next(quorvex(), node);
  EXPECT_EQ(next.output(), "");
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

// A message written anew in place just after its header was read, before
// the run looked at the file's identity: the header that passed is not the
// one of the message that would be deleted.
TEST_F(HandleNode, MessageRewrittenJustAfterItsHeaderWasReadStays) {
  if (!strace_works()) GTEST_SKIP() << "strace cannot hold system calls here";
  reply("1.msg", {"+GE.ONE  One"});
  age_file(at("netmail/1.msg"), 60);
  std::string log = dir.path("strace.log");
  Process taking(traced(log, {"-P", at("netmail/1.msg"), "-e", "trace=read", "-e",
                              "inject=read:delay_exit=1500000:when=1"}),
                 node, traced_env());
  ASSERT_TRUE(wait_while_running(taking, [&] {
    return read_file(log).find("(DELAYED)") != std::string::npos;
  })) << "the run never read the message";
  // A person's note with a list in it, as long, the time put back.
  MsgFields f;
  f.from = "Bob Smith";
  f.orig_node = 77;
  f.subject = "List request";
  f.body = "+GE.ONE  One\r";
  rewrite_keeping_time(at("netmail/1.msg"), build_msg(f));
  EXPECT_EQ(taking.status(), 0);
  EXPECT_TRUE(file_exists(at("netmail/1.msg")));
  EXPECT_EQ(read_file(at("netmail/1.msg")), build_msg(f));
}

}  // namespace
