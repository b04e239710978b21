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

}  // namespace
