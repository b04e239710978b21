// silent_uplinks.cc: the uplinks with a password whose last list came too long ago.
#include "silent_uplinks.h"

#include <algorithm>
#include <cstdio>

#include "journal.h"

namespace {

constexpr int64_t NS_PER_DAY = 86400LL * 1000000000LL;

// When the list at path last took a reply: its journal's last change, else
// the list's; -1 when neither exists. An empty journal took no reply since
// a run made it: its date is that run's.
int64_t last_list_ns(Platform& platform, const std::string& path) {
  char journal[JOURNAL_PATH_CAPACITY];
  if (path.empty() || !make_journal_path(path.c_str(), journal)) return -1;
  FileInfo info = platform.stat(journal);
  if (!info.is_regular || info.size == 0) info = platform.stat(path.c_str());
  return info.is_regular ? info.mtime_ns : -1;
}

}  // namespace

bool same_uplink(const UplinkEntry& a, const UplinkEntry& b) {
  return a.address.zone == b.address.zone && a.address.any_zone == b.address.any_zone &&
         a.address.net == b.address.net && a.address.node == b.address.node &&
         a.address.point == b.address.point;
}

std::vector<SilentUplink> silent_uplinks(Platform& platform, const Config& config,
                                         const std::vector<std::string>& list_paths) {
  std::vector<SilentUplink> silent;
  if (config.silent_days == 0) return silent;
  int64_t limit = platform.now_ns() - static_cast<int64_t>(config.silent_days) * NS_PER_DAY;
  for (uint32_t i = 0; i < config.uplink_count; ++i) {
    const UplinkEntry& uplink = config.uplinks[i];
    if (!uplink.password[0]) continue;
    bool first = true;
    for (uint32_t k = 0; k < i && first; ++k) first = !same_uplink(config.uplinks[k], uplink);
    if (!first) continue;
    // The newest of the lists that the uplink's node= lines name.
    int64_t newest = -1;
    for (uint32_t k = i; k < config.uplink_count; ++k)
      if (same_uplink(config.uplinks[k], uplink) && k < list_paths.size())
        newest = std::max(newest, last_list_ns(platform, list_paths[k]));
    if (newest >= 0 && newest < limit) silent.push_back({i, newest});
  }
  return silent;
}

std::string silent_uplink_text(Platform& platform, const Config& config,
                               const SilentUplink& silent) {
  LocalTime t = platform.local_time(silent.since_ns);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  return std::string("No list from ") + config.uplinks[silent.uplink].address_text + " since " +
         date;
}
