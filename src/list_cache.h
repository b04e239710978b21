// list_cache.h: the lists that earlier runs left converted, remembered in the lock file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "quorvex.h"

// A list as a run left it: converted, and with this many areas. While the
// file is the same one (device and inode), of the same size, modified and
// changed at the same moments, and read by the same robot's rules,
// converting it again would change nothing: the next run need not read it
// at all. The change time counts because a modification time can be set
// back (touch -r, cp -p, a restore); the system's change time cannot.
struct ListMark {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  int64_t seen_ns = 0;  // when the run looked at it
  TosserKind kind = TOSSER_FASTECHO;
  uint32_t areas = 0;
};

// The file version that a mark names.
FileInfo marked_version(const ListMark& mark);

// A file system keeps modification times to its own tick (a few
// milliseconds, two seconds on FAT): a change within the tick in which a
// run looked would keep the time it saw. A mark counts only when the run
// looked this long after the last change.
constexpr int64_t MARK_SETTLE_NS = 2000000000;

struct ListCache {
  // Reads the marks from the lock file's handle; what cannot be read, or
  // was written by another version, counts as no mark at all.
  void read(Platform& platform, int fd, const char* version);
  // Writes the marks back when they differ from what was read. Not synced:
  // a mark that is lost only costs the next run a conversion.
  void write(Platform& platform, int fd, const char* version);

  const ListMark* find(const FileInfo& info, TosserKind kind) const;
  void remember(const FileInfo& info, TosserKind kind, uint32_t areas, int64_t seen_ns);

  std::vector<ListMark> marks;     // what this run leaves
  std::vector<ListMark> previous;  // what the last run left
  std::string read_text;
};
