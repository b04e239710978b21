// address.h: FTN addresses: their type, reading them, writing them, comparing them, choosing one's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t MAX_DOMAIN_LENGTH = 63;   // the @DOMAIN of an address
constexpr uint32_t MAX_ADDRESS_NUMBER = 65535;

// A configured FTN address. Written without a zone (NET/NODE), it stands for
// that net/node in any zone; a point is only ever written after a zone, and
// so is a domain, which names the network the zone belongs to.
struct FtnAddress {
  uint32_t net = 0;  // beyond 16 bits only from a two-number address= line
  uint32_t node = 0;
  uint16_t zone = 0;
  uint16_t point = 0;
  bool any_zone = true;
  char domain[MAX_DOMAIN_LENGTH + 1] = {};  // empty: none written
};

enum AddressForm {
  ADDRESS_MALFORMED,
  ADDRESS_DOMAIN_TOO_LONG,
  ADDRESS_TWO_NUMBERS,  // NET/NODE, read as the older configurations are
  ADDRESS_FULL,         // ZONE:NET/NODE[.POINT][@DOMAIN]
};

// Reads an address of a configuration line in either form; text receives
// where it begins, after the white space in front of it. The two-number
// form ends where its node number ends; the full form must be followed by
// white space or the end, and its numbers must fit in 16 bits.
AddressForm scan_ftn_address(const char*& p, FtnAddress& address, const char*& text);

// Reads ZONE:NET/NODE[.POINT] from the bytes at p up to end, as a message's
// control lines and a base's address fields write it: each number of 0 to
// 65535 with no blank inside; a point only where point is given. Advances p
// past what it read, up to an @DOMAIN behind it; false when it is not such
// an address.
bool scan_node_address(const char*& p, const char* end, uint16_t& zone, uint16_t& net,
                       uint16_t& node, uint16_t* point);
// Steps over the @DOMAIN at p, if one stands there; false for an '@' with
// no domain behind it.
bool skip_domain(const char*& p, const char* end);

// "Z:N/F", or "Z:N/F.P" for a point, as control lines write an address.
std::string address_text(const FtnAddress& address);

// Whether two addresses with zones name the same node or point.
bool same_node(const FtnAddress& a, const FtnAddress& b);

// Whether a message's address is a configured one: the same net, node and
// point, and the same zone where both name one (an address written without
// a zone, or a message's without INTL, fits every zone).
bool address_matches(const FtnAddress& configured, const FtnAddress& message);

// Whether two addresses belong to one network: the same @domain (the case
// of its letters ignored), or, where one has none written, FidoNet's zones
// 1 to 6 on both sides, which are one network with domain "fidonet".
bool same_network(const FtnAddress& a, const FtnAddress& b);

// The own address that netmail to the uplink comes from, and the sysop's
// name there: of the uplink's zone in its network, else of the uplink's
// zone, else of another zone of its network; the address= one before the
// aka= lines, in file order. False when there is none.
struct Config;
bool own_address_for(const Config& config, const FtnAddress& uplink, FtnAddress& own,
                     std::string& name);
