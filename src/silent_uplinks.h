// silent_uplinks.h: the uplinks with a password whose last list came too long ago.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "quorvex.h"

struct SilentUplink {
  uint32_t uplink = 0;   // the first node= line of its address
  int64_t since_ns = 0;  // when its last list came
};

// The uplinks with a password, each address once, whose newest list came
// more than config.silent_days ago. When a list came is the last change of
// its journal, which only a harvested reply changes (or, where there is no
// journal yet, of the list itself); an uplink none of whose lists exists yet
// is not known to be silent. list_paths holds each uplink's list with links
// resolved, empty for one that cannot be reached.
std::vector<SilentUplink> silent_uplinks(Platform& platform, const Config& config,
                                         const std::vector<std::string>& list_paths);

// Whether two node= lines name one uplink: the same address.
bool same_uplink(const UplinkEntry& a, const UplinkEntry& b);

// "No list from ADDRESS since YYYY-MM-DD", in local time.
std::string silent_uplink_text(Platform& platform, const Config& config,
                               const SilentUplink& silent);
