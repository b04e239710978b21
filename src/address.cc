// address.cc: reading, writing, comparing and choosing FTN addresses.
#include "address.h"

#include <cstdio>
#include <cstring>

#include "quorvex.h"

namespace {

// A decimal number with white space before it and no sign. A number beyond
// 32 bits fails like a missing one.
bool scan_number(const char*& p, uint32_t& value) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  if (!is_digit(static_cast<unsigned char>(*p))) return false;
  uint64_t n = 0;
  bool too_big = false;
  // The loop runs on after an overflow, so that p ends behind the whole number. Holding n at
  // UINT32_MAX keeps the next multiplication within 64 bits: 4294967296 becomes 4294967295 with
  // too_big set, and value receives that even though the result is false.
  for (; is_digit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n > UINT32_MAX) {
      too_big = true;
      n = UINT32_MAX;
    }
  }
  value = static_cast<uint32_t>(n);
  return !too_big;
}

// Digits that stand right at p, with nothing skipped before them.
bool scan_adjacent_number(const char*& p, uint32_t& value) {
  // The digit test comes first because scan_number would skip blanks, and "2: 5020/52" would pass
  // as a full address.
  return is_digit(static_cast<unsigned char>(*p)) && scan_number(p, value);
}

bool is_domain_char(unsigned char c) {
  return is_digit(c) || (fold_case(c) >= 'a' && fold_case(c) <= 'z') || c == '-' || c == '_' ||
         c == '.';
}

// A decimal number of 0 to 65535 right at p, before end.
bool take_u16(const char*& p, const char* end, uint16_t& value) {
  const char* start = p;
  uint32_t n = 0;
  while (p < end && is_digit(static_cast<unsigned char>(*p))) {
    n = n * 10 + static_cast<uint32_t>(*p++ - '0');
    // Testing after each digit keeps n from overflowing: it is at most 65535 before a step, so at
    // most 655359 after it. On failure value is left alone, but p has moved.
    if (n > MAX_ADDRESS_NUMBER) return false;
  }
  value = static_cast<uint16_t>(n);
  return p != start;
}

// The network an address belongs to: its domain, or "fidonet" for FidoNet's
// zones where none is written; empty where it cannot be told.
std::string network_of(const FtnAddress& a) {
  std::string network;
  // A written domain goes before the zone, so zone 2 with another domain does not count as
  // "fidonet".
  if (a.domain[0]) {
    for (const char* p = a.domain; *p; ++p)
      network += static_cast<char>(fold_case(static_cast<unsigned char>(*p)));
  } else if (!a.any_zone && a.zone >= 1 && a.zone <= 6) {
    network = "fidonet";
  }
  return network;
}

}  // namespace

// The character behind the first number picks the form: ':' the full one, '/' the two-number one.
// The address is assigned only on success, while p and text move on failure too.
AddressForm scan_ftn_address(const char*& p, FtnAddress& address, const char*& text) {
  while (is_white(static_cast<unsigned char>(*p))) ++p;
  text = p;
  uint32_t first = 0;
  if (!scan_number(p, first)) return ADDRESS_MALFORMED;
  if (*p != ':') {
    uint32_t net = first, node = 0;
    if (*p != '/') return ADDRESS_MALFORMED;
    ++p;
    // Blanks may stand before this node number, and what follows it is left to the caller:
    // "5020/1042.1" stops with p at ".1".
    if (!scan_number(p, node)) return ADDRESS_MALFORMED;
    address = FtnAddress();
    address.net = net;
    address.node = node;
    return ADDRESS_TWO_NUMBERS;
  }
  ++p;
  uint32_t net = 0, node = 0, point = 0;
  if (!scan_adjacent_number(p, net) || *p != '/') return ADDRESS_MALFORMED;
  ++p;
  if (!scan_adjacent_number(p, node)) return ADDRESS_MALFORMED;
  if (*p == '.') {
    ++p;
    if (!scan_adjacent_number(p, point)) return ADDRESS_MALFORMED;
  }
  std::string_view domain;
  if (*p == '@') {
    const char* start = ++p;
    while (is_domain_char(static_cast<unsigned char>(*p))) ++p;
    domain = std::string_view(start, static_cast<size_t>(p - start));
    if (domain.empty()) return ADDRESS_MALFORMED;
  }
  if (*p && !is_white(static_cast<unsigned char>(*p))) return ADDRESS_MALFORMED;
  // scan_number lets through anything that fits in 32 bits, so the range is tested here, before
  // zone and point are narrowed to 16 bits.
  for (uint32_t n : {first, net, node, point})
    if (n > MAX_ADDRESS_NUMBER) return ADDRESS_MALFORMED;
  if (domain.size() > MAX_DOMAIN_LENGTH) return ADDRESS_DOMAIN_TOO_LONG;
  address = FtnAddress();
  address.zone = static_cast<uint16_t>(first);
  address.net = net;
  address.node = node;
  address.point = static_cast<uint16_t>(point);
  address.any_zone = false;
  // copy writes no zero byte; the fresh FtnAddress is zero-filled and the length is at most 63, so
  // the last byte still ends the text.
  domain.copy(address.domain, domain.size());
  return ADDRESS_FULL;
}

// The results are stored as they are read, so a failure may leave some of them, and p, changed.
// The bytes need no zero at the end, as p is compared with end before each read.
bool scan_node_address(const char*& p, const char* end, uint16_t& zone, uint16_t& net,
                       uint16_t& node, uint16_t* point) {
  if (!take_u16(p, end, zone) || p == end || *p++ != ':') return false;
  if (!take_u16(p, end, net) || p == end || *p++ != '/') return false;
  if (!take_u16(p, end, node)) return false;
  // Without a point pointer p stops at the '.'. Where no point is written, *point keeps the
  // caller's value.
  if (point && p < end && *p == '.') {
    ++p;
    if (!take_u16(p, end, *point)) return false;
  }
  return true;
}

bool skip_domain(const char*& p, const char* end) {
  if (p == end || *p != '@') return true;
  const char* domain = ++p;
  while (p < end && is_domain_char(static_cast<unsigned char>(*p))) ++p;
  return p != domain;
}

std::string address_text(const FtnAddress& a) {
  // The longest text takes 33 characters, two numbers of 5 digits, two of 10 and three separators,
  // so 48 bytes hold it with its zero.
  char text[48];
  if (a.point)
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", unsigned{a.zone}, a.net, a.node,
                  unsigned{a.point});
  else
    std::snprintf(text, sizeof text, "%u:%u/%u", unsigned{a.zone}, a.net, a.node);
  return text;
}

bool same_node(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// A configured 5020/1042 matches 2:5020/1042 in any zone, but not 2:5020/1042.1, since the points
// differ.
bool address_matches(const FtnAddress& configured, const FtnAddress& message) {
  return configured.net == message.net && configured.node == message.node &&
         configured.point == message.point &&
         (configured.any_zone || message.any_zone || configured.zone == message.zone);
}

bool same_network(const FtnAddress& a, const FtnAddress& b) {
  std::string network = network_of(a);
  // Two unknown networks are not the same one: zone 21 without a domain does not even match
  // itself.
  return !network.empty() && network == network_of(b);
}

bool own_address_for(const Config& config, const FtnAddress& uplink, FtnAddress& own,
                     std::string& name) {
  // Index 0 is the address= line and index i is akas[i - 1], which is why the loop below runs up
  // to and including aka_count.
  auto own_at = [&](uint32_t i, const char*& sysop) -> const FtnAddress& {
    if (i == 0) {
      sysop = config.sysop_name;
      return config.address;
    }
    const OwnAddress& aka = config.akas[i - 1];
    sysop = aka.sysop_name[0] ? aka.sysop_name : config.sysop_name;
    return aka.address;
  };
  // Netmail between the zones of one network is ordinary (its INTL line
  // tells them); into another network it would go astray.
  auto tests = {
      +[](const FtnAddress& a, const FtnAddress& u) {
        return a.zone == u.zone && same_network(a, u);
      },
      +[](const FtnAddress& a, const FtnAddress& u) { return a.zone == u.zone; },
      +[](const FtnAddress& a, const FtnAddress& u) { return same_network(a, u); },
  };
  // The tests form the outer loop, so a better fit in a later aka= line wins over a weaker one in
  // address=. For uplink 2:5020/52, an aka in zone 2 is taken before an address= in zone 1, though
  // both are in "fidonet".
  for (auto test : tests)
    for (uint32_t i = 0; i <= config.aka_count; ++i) {
      const char* sysop = nullptr;
      const FtnAddress& candidate = own_at(i, sysop);
      // An address without a zone holds zone 0, which would equal the zone of an uplink that is
      // also written without one.
      if (candidate.any_zone || !test(candidate, uplink)) continue;
      own = candidate;
      name = sysop;
      return true;
    }
  return false;
}
