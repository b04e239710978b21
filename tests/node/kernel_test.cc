// kernel_test.cc: overlapping runs, the kernel's write-back errors, links,
// FIFOs and messages still being written, each set up for real.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "msg_file.h"
#include "journal.h"
#include "test_util.h"

#ifndef BLKFLSBUF
#define BLKFLSBUF _IO(0x12, 97)  // <linux/fs.h>, which clashes with <sys/mount.h>
#endif

namespace {

// A run that does not end within this time counts as hung: it is killed and
// the test fails, rather than ctest waiting for ever.
constexpr int HANG_SECONDS = 10;

const char NODE_CONFIG[] =
    "netmail=netmail\nsysop=John Doe\naddress=5020/1042\nnode=5020/77 ge.lst gecho\n";

// A run of the built binary, started and not yet waited for.
struct Started {
  pid_t pid = -1;
  int out_fd = -1;
};

struct Outcome {
  std::string output;
  int status = -1;
  bool hung = false;
};

// Starts quorvex in cwd under a bare program name, so that it reads the
// quorvex.cfg of cwd unless args say otherwise.
Started start(const std::string& cwd, const std::vector<std::string>& args = {}) {
  Started run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (::chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("quorvex"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QUORVEX_BINARY, argv.data());
    _exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return run;
  }
  run.pid = pid;
  run.out_fd = fds[0];
  return run;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Collects the run's output and exit status; a run still going after
// HANG_SECONDS is killed and reported as hung.
Outcome finish(Started& run) {
  Outcome outcome;
  if (run.pid < 0) return outcome;
  const int64_t deadline = now_ms() + HANG_SECONDS * 1000;
  bool open = true;
  while (open && !outcome.hung) {
    struct pollfd p = {run.out_fd, POLLIN, 0};
    int64_t left = deadline - now_ms();
    int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      outcome.hung = true;
      break;
    }
    char buf[4096];
    ssize_t n = ::read(run.out_fd, buf, sizeof buf);
    if (n > 0)
      outcome.output.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      open = false;
  }
  ::close(run.out_fd);
  int status = 0;
  for (;;) {
    if (!outcome.hung && now_ms() >= deadline) outcome.hung = true;
    if (outcome.hung) ::kill(run.pid, SIGKILL);
    pid_t done = ::waitpid(run.pid, &status, outcome.hung ? 0 : WNOHANG);
    if (done == run.pid || (done < 0 && errno != EINTR)) break;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (outcome.hung) return outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

Outcome run_in(const std::string& cwd, const std::vector<std::string>& args = {}) {
  Started run = start(cwd, args);
  return finish(run);
}

// Every entry below dir with its type, permission bits and contents (a
// link's target). Only regular files are opened, so a FIFO cannot hang it.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode) + " ";
    if (S_ISREG(st.st_mode)) {
      what += read_file(path);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      if (n > 0) what.append(target, static_cast<size_t>(n));
    }
    entries[path.substr(dir.size())] = what;
  }
  return entries;
}

mode_t lstat_mode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A GEcho reply to the sysop with these body lines, each ended by CR.
std::string gecho_reply(const std::vector<std::string>& lines, bool terminated = true) {
  MsgFields fields;
  fields.from = "GEcho";
  fields.orig_node = 77;
  fields.subject = "List request";
  for (const std::string& line : lines) fields.body += line + "\r";
  fields.terminated = terminated;
  return build_msg(fields);
}

// Takes the run lock as another run would.
int hold_lock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// A node with one GEcho uplink whose list is ge.lst.
struct KernelNode : NodeTest {
  void SetUp() override { config(NODE_CONFIG); }
  Outcome run(const std::vector<std::string>& args = {}) { return run_in(node, args); }
};

TEST_F(KernelNode, OverlappingRunsLoseNoReply) {
  // An old list large enough that each conversion takes some milliseconds,
  // long enough for another run to append and delete in the meantime.
  std::string old_list;
  for (int i = 0; old_list.size() < 2000000; ++i)
    old_list += "OLD.AREA" + std::to_string(i) + " Old area\r\n";
  write_file(at("ge.lst"), old_list);

  std::vector<std::string> reply_lines;  // as every reply's areas must stand in the list
  int next_message = 1;
  auto deliver = [&] {
    int m = next_message++;
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) {
      std::string tag = "R" + std::to_string(m) + ".A" + std::to_string(i);
      lines.push_back("+" + tag + "  Reply area");
      reply_lines.push_back(tag + " Reply area");
    }
    write_file(at("netmail/" + std::to_string(m) + ".msg"), gecho_reply(lines));
  };
  const int PAIRS = 30;
  for (int pair = 0; pair < PAIRS; ++pair) {
    deliver();
    Started first = start(node, {"--wait=60"});
    deliver();
    Started second = start(node, {"--wait=60"});
    deliver();
    for (Started* r : {&first, &second}) {
      Outcome outcome = finish(*r);
      EXPECT_FALSE(outcome.hung) << "pair " << pair;
      EXPECT_EQ(outcome.status, 0) << "pair " << pair;
      EXPECT_EQ(outcome.output, "") << "pair " << pair;
    }
  }
  Outcome alone = run();
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.output, "");

  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
  EXPECT_EQ(list_dir(node), (std::vector<std::string>{"ge.lst", "ge.lst.jnl", "netmail", "quorvex.cfg"}));
  std::string list = read_file(at("ge.lst"));
  ASSERT_EQ(list.compare(0, old_list.size(), old_list), 0) << "the old lines changed";
  // Behind the old lines: every reply's areas exactly once, in whatever
  // order the runs took the replies, and nothing else.
  std::vector<std::string> got;
  for (size_t pos = old_list.size(); pos < list.size();) {
    size_t end = list.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "last line without its line end";
    got.push_back(list.substr(pos, end - pos));
    pos = end + 2;
  }
  std::sort(got.begin(), got.end());
  std::sort(reply_lines.begin(), reply_lines.end());
  std::vector<std::string> missing, extra;
  std::set_difference(reply_lines.begin(), reply_lines.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), reply_lines.begin(), reply_lines.end(),
                      std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << missing.size() << " areas lost, first " << missing[0];
  EXPECT_TRUE(extra.empty()) << extra.size() << " areas twice or unknown, first " << extra[0];
}

TEST_F(KernelNode, RunWaitsForTheLockAndGivesUpInTime) {
  write_file(at("ge.lst"), "+GE.OLD  Old area\r\n");
  write_file(at("netmail/1.msg"), gecho_reply({"+GE.NEW  New area"}));
  int lock_fd = hold_lock(at("netmail/quorvex.lck"));
  ASSERT_GE(lock_fd, 0) << "cannot lock";
  const auto before = snapshot(node);

  Outcome busy = run({"--wait=1"});
  EXPECT_FALSE(busy.hung);
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.output, "Another run holds netmail/quorvex.lck\n");
  EXPECT_EQ(snapshot(node), before);

  // Held for a moment only: the run waits, touching nothing while it waits,
  // and then does the whole job.
  Started waiting = start(node, {"--wait=20"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(snapshot(node), before) << "worked while another run held the lock";
  ::close(lock_fd);
  Outcome done = finish(waiting);
  EXPECT_FALSE(done.hung);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.output, "");
  EXPECT_EQ(read_file(at("ge.lst")), crlf("GE.OLD Old area\nGE.NEW New area\n"));
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

// Where a program's path is not known, the usual system places.
std::string find_tool(const std::string& name) {
  std::string dirs = getenv("PATH") ? getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string path = dirs.substr(at, end - at) + "/" + name;
    if (end > at && ::access(path.c_str(), X_OK) == 0) return path;
    at = end + 1;
  }
  return "";
}

// Runs a command through the shell; true when it succeeded, with its
// standard output in output.
bool shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  bool ok = ::pclose(pipe) == 0;
  if (output) *output = text;
  return ok;
}

// An ext4 file system on a loop device whose backing file lives on a small
// tmpfs. Once the tmpfs is full, writes into the ext4 still land in the page
// cache, as the ext4 has room, but their write-back to the device fails: the
// kernel reports the error to whichever sync comes first, as with a failing
// disk. The node lives on the ordinary disk, its lists on the ext4.
struct WriteBack : ::testing::Test {
  TempDir dir;
  std::string backing = dir.path("backing");
  std::string node = dir.path("node");
  std::string lists = dir.path("node/lists");
  std::string device;
  bool backing_mounted = false;
  bool lists_mounted = false;
  static constexpr size_t METADATA_BYTES = 1 << 20;

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no loop device or mount";
    std::string mkfs = find_tool("mkfs.ext4");
    std::string losetup = find_tool("losetup");
    if (mkfs.empty() || losetup.empty())
      GTEST_SKIP() << "mkfs.ext4 (e2fsprogs) or losetup (util-linux) not installed";
    ASSERT_EQ(::mkdir(backing.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(node.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(lists.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((node + "/netmail").c_str(), 0755), 0);
    write_file(node + "/quorvex.cfg",
               "netmail=netmail\nsysop=John Doe\naddress=5020/1042\n"
               "node=5020/77 lists/big.lst gecho\nnode=5020/78 lists/ge.lst gecho\n");
    if (!mount_tmpfs(backing, "64m")) GTEST_SKIP() << "cannot mount a tmpfs here";
    backing_mounted = true;
    // Sparse and larger than the tmpfs. One block group, no journal and a
    // small inode table, all at the start of the device.
    std::string image = backing + "/ext4.img";
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 96 << 20), 0);
    ::close(fd);
    if (!shell(mkfs + " -q -F -b 4096 -N 256 -O ^has_journal,^resize_inode "
                      "-E lazy_itable_init=0,nodiscard -e continue " + image))
      GTEST_SKIP() << "mkfs.ext4 refused the image";
    // The file system's own blocks at the start of the device are given
    // their room now, so that only the files' data meets the full tmpfs: a
    // failed write of its metadata would damage the old list itself, which
    // no program can guard against.
    fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string block(METADATA_BYTES, '\0');
    ASSERT_EQ(::pread(fd, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    ASSERT_EQ(::pwrite(fd, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    ::close(fd);
    if (!shell(losetup + " --direct-io=off -f --show " + image, &device) || device.empty())
      GTEST_SKIP() << "no free loop device";
    if (device.back() == '\n') device.pop_back();
    if (!mount_lists(false)) GTEST_SKIP() << "mounting the ext4 was refused";
  }

  void TearDown() override {
    if (lists_mounted && ::umount2(lists.c_str(), 0) != 0) ::umount2(lists.c_str(), MNT_DETACH);
    if (!device.empty()) shell(find_tool("losetup") + " -d " + device);
    if (backing_mounted) unmount(backing);
  }

  // Extents are written when allocated (dioread_lock): a failed write-back
  // then leaves no unwritten extents to split, which could grow a file's
  // extent tree into blocks that have no room behind them.
  bool mount_lists(bool read_only) {
    lists_mounted = ::mount(device.c_str(), lists.c_str(), "ext4", read_only ? MS_RDONLY : 0,
                            "errors=continue,dioread_lock") == 0;
    return lists_mounted;
  }

  // Makes what was written durable on the device.
  void sync_lists() {
    int fd = ::open(lists.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::syncfs(fd), 0);
    ::close(fd);
  }

  // Takes every byte of room left on the tmpfs.
  void fill_backing() {
    int fd = ::open((backing + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(1 << 20, 'f');
    for (size_t size = block.size(); size >= 512; size /= 2)
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    ::close(fd);
  }
  void free_backing() { ::unlink((backing + "/filler").c_str()); }

  // The lists as the device holds them: unmounted, the device's buffers
  // dropped, mounted again read-only and read, then mounted for writing.
  std::map<std::string, std::string> lists_on_disk() {
    std::map<std::string, std::string> files;
    if (::umount2(lists.c_str(), 0) != 0) return files;
    lists_mounted = false;
    int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::ioctl(fd, BLKFLSBUF, 0);
      ::close(fd);
    }
    if (!mount_lists(true)) return files;
    for (const std::string& name : list_dir(lists))
      files[name] = name == "lost+found" ? "" : read_file(lists + "/" + name);
    ::umount2(lists.c_str(), 0);
    mount_lists(false);
    return files;
  }

  Outcome run() { return run_in(node); }
};

// The new text of both cases below is 16 MB in lines of 62 characters and
// CR LF: the writer's 256 KB blocks then end on line ends, and its last block
// ends exactly where it hands the second 8 MB to a background flush. That
// flush alone meets the write-back error; the final sync finds nothing left
// to write and the error already taken.
constexpr size_t NEW_BYTES = 16u << 20;
constexpr size_t LINE_BYTES = 64;

std::string padded(std::string text, size_t width) {
  text.resize(width, 'x');
  return text;
}

std::string numbered(const char* prefix, size_t i) {
  char tag[32];
  std::snprintf(tag, sizeof tag, "%s%07zu", prefix, i);
  return tag;
}

TEST_F(WriteBack, ErrorWhileConvertingKeepsTheOldList) {
  std::string raw, converted;
  for (size_t i = 0; converted.size() < NEW_BYTES; ++i) {
    std::string tag = numbered("AREA", i);
    std::string description = padded("Area number " + std::to_string(i) + " ",
                                     LINE_BYTES - 2 - tag.size() - 1);
    raw += "+" + tag + "   " + description + "\r\n";
    converted += tag + " " + description + "\r\n";
  }
  ASSERT_EQ(converted.size(), NEW_BYTES);
  ASSERT_TRUE(convert_text(TOSSER_GECHO, raw) == converted);
  write_file(lists + "/big.lst", raw);
  sync_lists();
  fill_backing();

  Outcome failed = run();
  std::vector<std::string> names = list_dir(lists);
  std::map<std::string, std::string> on_disk = lists_on_disk();
  EXPECT_FALSE(failed.hung);
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.output, "Can't write lists/big.lst: Input/output error\n");
  EXPECT_EQ(names, (std::vector<std::string>{"big.lst", "big.lst.jnl", "lost+found"}));
  ASSERT_EQ(on_disk.size(), 3u) << "the file system cannot be mounted again";
  EXPECT_TRUE(on_disk["big.lst"] == raw)
      << "the list on the disk changed: " << on_disk["big.lst"].size() << " bytes, were "
      << raw.size();

  // Room again: the next run does the job, and this time it is on the disk.
  ASSERT_TRUE(lists_mounted);
  free_backing();
  Outcome again = run();
  on_disk = lists_on_disk();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(on_disk.size(), 3u);
  EXPECT_TRUE(on_disk["big.lst"] == converted) << on_disk["big.lst"].size() << " bytes on the disk";
}

TEST_F(WriteBack, ErrorWhileHarvestingKeepsTheMessage) {
  const std::string old_list = crlf("OLD.GE Old area\n");
  write_file(lists + "/ge.lst", old_list);
  MsgFields reply;
  reply.from = "GEcho";
  reply.orig_node = 78;
  std::string converted = old_list;
  // Behind the line that marks where the new text begins.
  const size_t marker_bytes = std::string(NEW_TEXT_MARKER).size() + 2;
  size_t appended = marker_bytes;
  for (size_t i = 0; appended < NEW_BYTES; ++i) {
    size_t width = (i == 0 ? LINE_BYTES - marker_bytes : LINE_BYTES) - 2;
    std::string tag = numbered("H.A", i);
    std::string description = padded("Harvested ", width - 1 - tag.size() - 2);
    reply.body += "+" + tag + "  " + description + "\r";
    converted += tag + " " + description + "\r\n";
    appended += width + 2;
  }
  ASSERT_EQ(appended, NEW_BYTES);
  const std::string message = build_msg(reply);
  write_file(node + "/netmail/1.msg", message);
  sync_lists();
  fill_backing();

  Outcome failed = run();
  std::vector<std::string> names = list_dir(lists);
  std::map<std::string, std::string> on_disk = lists_on_disk();
  EXPECT_FALSE(failed.hung);
  EXPECT_EQ(failed.status, 0);
  EXPECT_EQ(failed.output, "Can't write lists/ge.lst.jnl: No space left on device\n");
  EXPECT_TRUE(read_file(node + "/netmail/1.msg") == message) << "the message is gone or changed";
  EXPECT_EQ(names, (std::vector<std::string>{"ge.lst", "ge.lst.jnl", "lost+found"}));
  ASSERT_EQ(on_disk.size(), 3u) << "the file system cannot be mounted again";
  EXPECT_EQ(on_disk["ge.lst"].size(), old_list.size());
  EXPECT_TRUE(on_disk["ge.lst"] == old_list);
  // The reply was taken back out of the journal.
  EXPECT_EQ(on_disk["ge.lst.jnl"].size(), 0u);

  ASSERT_TRUE(lists_mounted);
  free_backing();
  Outcome again = run();
  on_disk = lists_on_disk();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(list_dir(node + "/netmail"), std::vector<std::string>{"quorvex.lck"});
  EXPECT_TRUE(on_disk["ge.lst"] == converted) << on_disk["ge.lst"].size() << " bytes on the disk";
  EXPECT_EQ(on_disk["ge.lst.jnl"], journal_header(TOSSER_GECHO));
}

struct Victim {
  std::string path;
  std::string bytes = "the victim's own bytes\n";
  struct stat before = {};
};

TEST_F(KernelNode, LinkAtTheTemporaryNameLeavesItsTargetAlone) {
  ASSERT_EQ(::mkdir(dir.path("outside").c_str(), 0755), 0);
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    Victim victim;
    victim.path = dir.path(hard ? "outside/hard" : "outside/symbolic");
    write_file(victim.path, victim.bytes);
    ASSERT_EQ(::chmod(victim.path.c_str(), 0604), 0);
    write_file(at("ge.lst"), "+GE.ONE  One\r\n");
    if (hard)
      ASSERT_EQ(::link(victim.path.c_str(), at("ge.$$$").c_str()), 0);
    else
      ASSERT_EQ(::symlink(victim.path.c_str(), at("ge.$$$").c_str()), 0);
    ASSERT_EQ(::stat(victim.path.c_str(), &victim.before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a write would move the mtime

    Outcome r = run();
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_file(at("ge.lst")), "GE.ONE One\r\n");
    EXPECT_FALSE(file_exists(at("ge.$$$")));
    EXPECT_EQ(read_file(victim.path), victim.bytes);
    struct stat after;
    ASSERT_EQ(::stat(victim.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, victim.before.st_mode);
    EXPECT_EQ(after.st_ino, victim.before.st_ino);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(after.st_mtim.tv_sec, victim.before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, victim.before.st_mtim.tv_nsec);
  }
}

// The lock file remembers the lists that a run left converted; a hard link
// planted at its name by whoever can write the netmail directory must not
// make a run write into the link's other file.
TEST_F(KernelNode, HardLinkAtTheLockFileIsOnlyLocked) {
  ASSERT_EQ(::mkdir(dir.path("outside").c_str(), 0755), 0);
  Victim victim;
  victim.path = dir.path("outside/victim");
  write_file(victim.path, victim.bytes);
  ASSERT_EQ(::link(victim.path.c_str(), at("netmail/quorvex.lck").c_str()), 0);
  write_file(at("ge.lst"), "+GE.ONE  One\r\n");
  ASSERT_EQ(::stat(victim.path.c_str(), &victim.before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a write would move the mtime

  Outcome r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(read_file(at("ge.lst")), "GE.ONE One\r\n");
  EXPECT_EQ(read_file(victim.path), victim.bytes);
  struct stat after;
  ASSERT_EQ(::stat(victim.path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, victim.before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, victim.before.st_mtim.tv_nsec);
}

TEST_F(KernelNode, ListThatIsASymbolicLink) {
  ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
  write_file(at("real/target.lst"), "+GE.OLD  Old area\r\n");
  ASSERT_EQ(::symlink("real/target.lst", at("ge.lst").c_str()), 0);
  write_file(at("netmail/1.msg"), gecho_reply({"+GE.NEW  New area"}));

  Outcome r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(S_ISLNK(lstat_mode(at("ge.lst"))));
  EXPECT_EQ(std::filesystem::read_symlink(at("ge.lst")), "real/target.lst");
  EXPECT_EQ(read_file(at("real/target.lst")), crlf("GE.OLD Old area\nGE.NEW New area\n"));
  EXPECT_EQ(list_dir(at("real")), (std::vector<std::string>{"target.lst", "target.lst.jnl"}));
  EXPECT_EQ(list_dir(node), (std::vector<std::string>{"ge.lst", "netmail", "quorvex.cfg", "real"}));
  EXPECT_EQ(list_dir(at("netmail")), std::vector<std::string>{"quorvex.lck"});
}

TEST_F(KernelNode, ListThatIsADanglingLink) {
  ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("real/none.lst", at("ge.lst").c_str()), 0);
  const std::string message = gecho_reply({"+GE.NEW  New area"});
  write_file(at("netmail/1.msg"), message);

  Outcome r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Can't open ge.lst: a link that leads nowhere\n");
  EXPECT_TRUE(S_ISLNK(lstat_mode(at("ge.lst"))));
  EXPECT_EQ(std::filesystem::read_symlink(at("ge.lst")), "real/none.lst");
  EXPECT_EQ(list_dir(at("real")), std::vector<std::string>{});
  EXPECT_EQ(list_dir(node), (std::vector<std::string>{"ge.lst", "netmail", "quorvex.cfg", "real"}));
  EXPECT_EQ(read_file(at("netmail/1.msg")), message);
}

TEST(Fifo, NeverHangsTheRun) {
  // Each place a FIFO can stand, with nobody at its other end: opened the
  // ordinary way, it would block the run for ever.
  struct Case {
    const char* fifo;
    int status;
    const char* output;
    bool harvested;
    const char* list_after;  // nullptr: the list is the FIFO
  } cases[] = {
      {"quorvex.cfg", 1, "Can't open quorvex.cfg! a FIFO\n", false, "+GE.OLD  Old area\r\n"},
      {"ge.lst", 0, "Can't open ge.lst: a FIFO\n", false, nullptr},
      {"ge.$$$", 0, "", true, "GE.OLD Old area\r\nGE.NEW New area\r\n"},
      {"netmail/9.msg", 0, "", true, "GE.OLD Old area\r\nGE.NEW New area\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    TempDir dir;
    std::string node = dir.path("node");
    ASSERT_EQ(::mkdir(node.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((node + "/netmail").c_str(), 0755), 0);
    write_file(node + "/quorvex.cfg", NODE_CONFIG);
    write_file(node + "/ge.lst", "+GE.OLD  Old area\r\n");
    // Behind the FIFO in the order of the messages.
    write_file(node + "/netmail/10.msg", gecho_reply({"+GE.NEW  New area"}));
    std::string fifo = node + "/" + c.fifo;
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    Outcome r = run_in(node);
    if (r.hung) {
      ADD_FAILURE() << "the run hung";
      continue;
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(file_exists(node + "/netmail/10.msg"), !c.harvested);
    if (c.list_after) {
      EXPECT_EQ(read_file(node + "/ge.lst"), c.list_after);
    }
    // A FIFO at the temporary name is replaced; anywhere else it stays.
    if (std::string(c.fifo) == "ge.$$$") {
      EXPECT_FALSE(file_exists(fifo));
    } else {
      EXPECT_TRUE(S_ISFIFO(lstat_mode(fifo)));
      EXPECT_FALSE(file_exists(node + "/ge.$$$"));
    }
  }
}

TEST_F(KernelNode, YoungMessageWithoutItsZeroByteWaits) {
  struct Case {
    bool terminated;
    int age_seconds;
    bool harvested;
  } cases[] = {
      {true, 0, true},    // finished: its zero byte says so
      {false, 0, false},  // the tosser may still be writing it
      {false, 5, false},
  };
  const std::string old_list = crlf("OLD.GE Old area\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.age_seconds) + (c.terminated ? " s, ended" : " s, open"));
    write_file(at("ge.lst"), old_list);
    const std::string message = gecho_reply({"+GE.ONE  One", "+GE.TWO  Two"}, c.terminated);
    write_file(at("netmail/1.msg"), message);
    if (c.age_seconds) age_file(at("netmail/1.msg"), c.age_seconds);
    Outcome r = run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    if (c.harvested) {
      EXPECT_FALSE(file_exists(at("netmail/1.msg")));
      EXPECT_EQ(read_file(at("ge.lst")), old_list + crlf("GE.ONE One\nGE.TWO Two\n"));
    } else {
      EXPECT_EQ(read_file(at("netmail/1.msg")), message);
      EXPECT_EQ(read_file(at("ge.lst")), old_list);
    }
  }
  // The one that waited is taken once it has settled.
  write_file(at("netmail/1.msg"), gecho_reply({"+GE.ONE  One", "+GE.TWO  Two"}, false));
  EXPECT_EQ(run().output, "");
  EXPECT_TRUE(file_exists(at("netmail/1.msg")));
  age_file(at("netmail/1.msg"), 11);
  EXPECT_EQ(run().output, "");
  EXPECT_FALSE(file_exists(at("netmail/1.msg")));
  EXPECT_EQ(read_file(at("ge.lst")), old_list + crlf("GE.ONE One\nGE.TWO Two\n"));
}

// One chunk of a growing message: 50 areas named after the chunk.
std::string chunk_text(int chunk, bool converted) {
  std::string text;
  for (int j = 0; j < 50; ++j) {
    std::string tag = "W" + std::to_string(chunk) + "." + std::to_string(j);
    text += converted ? tag + " x\r\n" : "+" + tag + "  x\r";
  }
  return text;
}

// A writer appending to the message until told to stop or until the message
// is deleted under it; then, unless it fakes a settled message, the zero byte
// that ends it. Reports the number of chunks it wrote.
pid_t start_writer(const std::string& path, bool looks_settled, int ready_fd, int stop_fd,
                   int stop_write_fd, int report_fd) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(stop_write_fd);  // or the parent's close would never reach us
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  int chunks = 0;
  while (fd >= 0) {
    std::string text = chunk_text(chunks, false);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) break;
    ++chunks;
    if (looks_settled) {
      // As if it had not changed for a minute: only its size tells.
      struct timespec times[2];
      ::clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 60;
      times[1] = times[0];
      ::futimens(fd, times);
    }
    if (chunks == 1 && ::write(ready_fd, "r", 1) != 1) break;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) break;
    struct pollfd p = {stop_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 0) break;
    struct timespec pause = {0, 100 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  if (!looks_settled && fd >= 0 && ::write(fd, "", 1) != 1) chunks = -1;
  if (::write(report_fd, &chunks, sizeof chunks) != sizeof chunks) _exit(1);
  _exit(0);
}

TEST_F(KernelNode, MessageGrowingWhileReadIsNeverHalfTaken) {
  const std::string old_list = crlf("OLD.GE Old area\n");
  for (bool looks_settled : {false, true}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(looks_settled ? "settled-looking" : "young") + " writer, round " +
                   std::to_string(round));
      write_file(at("ge.lst"), old_list);
      // A large first part, so that reading it takes a while.
      std::vector<std::string> first;
      std::string whole = old_list;
      for (int i = 0; i < 60000; ++i) {
        first.push_back("+I." + std::to_string(i) + "  x");
        whole += "I." + std::to_string(i) + " x\r\n";
      }
      std::string path = at("netmail/1.msg");
      write_file(path, gecho_reply(first, false));
      age_file(path, 60);

      int ready[2], stop[2], report[2];
      ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
      pid_t writer = start_writer(path, looks_settled, ready[1], stop[0], stop[1], report[1]);
      ASSERT_GT(writer, 0);
      char byte;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      Outcome during = run();
      ::close(stop[1]);  // the writer stops at the next chunk
      int chunks = 0;
      ASSERT_EQ(::read(report[0], &chunks, sizeof chunks), static_cast<ssize_t>(sizeof chunks));
      ::waitpid(writer, nullptr, 0);
      for (int fd : {ready[0], ready[1], stop[0], report[0], report[1]}) ::close(fd);
      ASSERT_GT(chunks, 0);
      for (int c = 0; c < chunks; ++c) whole += chunk_text(c, true);

      EXPECT_FALSE(during.hung);
      EXPECT_EQ(during.output, "");
      if (file_exists(path)) {
        EXPECT_EQ(read_file(at("ge.lst")), old_list) << "half a message went into the list";
        // Now that nobody writes it any more, it is taken whole.
        Outcome after = run();
        EXPECT_EQ(after.output, "");
      }
      EXPECT_FALSE(file_exists(path));
      std::string list = read_file(at("ge.lst"));
      EXPECT_TRUE(list == whole) << "the list holds " << list.size() << " bytes, the whole message "
                                 << whole.size() << " (" << chunks << " chunks appended)";
    }
  }
}

}  // namespace
