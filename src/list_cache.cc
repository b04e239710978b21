// list_cache.cc: the lists that earlier runs left converted, remembered in the lock file.
#include "list_cache.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The field order here must match the sscanf in read, and the first line must match the head it
// compares there.
std::string text_of(const std::vector<ListMark>& marks, const char* version) {
  std::string text = std::string(version) + " converted lists\n";
  // Six 64-bit values of up to 20 characters, two unsigned ones of up to 10 and 8 separators make
  // 148, so with the closing zero a mark fits.
  char line[160];
  for (const ListMark& m : marks) {
    std::snprintf(line, sizeof line,
                  "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %u %u\n",
                  m.device, m.inode, m.size, m.mtime_ns, m.ctime_ns, m.seen_ns,
                  static_cast<unsigned>(m.kind), static_cast<unsigned>(m.areas));
    text += line;
  }
  return text;
}

bool same_file(const ListMark& m, const FileInfo& info) {
  return m.device == info.device && m.inode == info.inode && m.size == info.size &&
         m.mtime_ns == info.mtime_ns && m.ctime_ns == info.ctime_ns;
}

// The last moment the file's bytes or facts changed.
int64_t last_change(const ListMark& m) { return m.mtime_ns > m.ctime_ns ? m.mtime_ns : m.ctime_ns; }

}  // namespace

// Only the facts that a mark stores are filled in; the other fields keep FileInfo's defaults.
FileInfo marked_version(const ListMark& mark) {
  FileInfo info;
  info.exists = info.is_regular = true;
  info.device = mark.device;
  info.inode = mark.inode;
  info.size = mark.size;
  info.mtime_ns = mark.mtime_ns;
  info.ctime_ns = mark.ctime_ns;
  return info;
}

void ListCache::read(Platform& platform, int fd, const char* version) {
  char block[4096];
  read_text.clear();
  if (!platform.seek(fd, 0)) return;
  // The marks of at most MAX_UPLINKS lists are a few hundred bytes.
  for (int64_t n; read_text.size() < sizeof block * 4 &&
                  (n = platform.read(fd, block, sizeof block)) > 0;)
    read_text.append(block, static_cast<size_t>(n));
  std::string head = std::string(version) + " converted lists\n";
  // read_text keeps the foreign text, so that write sees a difference and replaces it.
  if (read_text.compare(0, head.size(), head) != 0) return;
  const char* p = read_text.c_str() + head.size();
  while (*p) {
    ListMark m;
    unsigned kind = 0, areas = 0;
    // Set by %n, which sscanf leaves out of its result: 8 means that all the values were read, and
    // used then leads p to the next mark.
    int used = 0;
    if (std::sscanf(p,
                    "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64
                    " %u %u\n%n",
                    &m.device, &m.inode, &m.size, &m.mtime_ns, &m.ctime_ns, &m.seen_ns, &kind,
                    &areas, &used) != 8 ||
        used == 0) {
      // One malformed line discards the marks in front of it as well.
      previous.clear();
      return;
    }
    m.kind = static_cast<TosserKind>(kind);
    m.areas = areas;
    previous.push_back(m);
    p += used;
  }
}

void ListCache::write(Platform& platform, int fd, const char* version) {
  std::string text = text_of(marks, version);
  if (text == read_text) return;
  // A name that someone else linked to another file of theirs, or of
  // anybody's, is only ever locked, never written.
  FileInfo info = platform.stat_handle(fd);
  if (!info.is_regular || info.links != 1) return;
  // The cut comes after the write: when 200 bytes replace 300, the last 100 would otherwise be
  // read as marks.
  if (platform.seek(fd, 0) && platform.write(fd, text.data(), text.size()))
    platform.truncate(fd, static_cast<int64_t>(text.size()));
}

const ListMark* ListCache::find(const FileInfo& info, TosserKind kind) const {
  for (const ListMark& m : previous)
    if (m.kind == kind && same_file(m, info) && m.seen_ns - last_change(m) >= MARK_SETTLE_NS)
      return &m;
  return nullptr;
}

// A mark is taken even when the list changed just now, as find tests the settling time. For a
// repeated version and kind the first mark stays, with its seen_ns and areas.
void ListCache::remember(const FileInfo& info, TosserKind kind, uint32_t areas,
                         int64_t seen_ns) {
  for (const ListMark& m : marks)
    if (m.kind == kind && same_file(m, info)) return;
  ListMark m;
  m.device = info.device;
  m.inode = info.inode;
  m.size = info.size;
  m.mtime_ns = info.mtime_ns;
  m.ctime_ns = info.ctime_ns;
  m.seen_ns = seen_ns;
  m.kind = kind;
  m.areas = areas;
  marks.push_back(m);
}
