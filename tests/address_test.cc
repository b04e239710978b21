// address_test.cc: FTN addresses read in each form, written, compared and told apart by network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "address.h"

namespace {

// Each row is scanned from its start, and the scan is expected to leave p on the first character
// behind the address: "5020/1042 John" stops at " John", while leading blanks are passed over. A
// number above 65535, a blank behind the colon, an empty domain or a letter stuck to the node
// makes the text malformed.
TEST(Address, ConfigurationForms) {
  struct Case {
    const char* text;
    AddressForm form;
    const char* written;  // address_text, for a full address
    const char* domain;
    const char* rest;     // what follows the address
  } cases[] = {
      {"2:5020/1042", ADDRESS_FULL, "2:5020/1042", "", ""},
      {"  2:5020/1042.7@FidoNet rest", ADDRESS_FULL, "2:5020/1042.7", "FidoNet", " rest"},
      {"5020/1042 John", ADDRESS_TWO_NUMBERS, nullptr, "", " John"},
      {"2:5020/1042@", ADDRESS_MALFORMED, nullptr, "", nullptr},
      {"2: 5020/1042", ADDRESS_MALFORMED, nullptr, "", nullptr},
      {"2:5020/65536", ADDRESS_MALFORMED, nullptr, "", nullptr},
      {"2:5020/1042x", ADDRESS_MALFORMED, nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    const char* text = nullptr;
    FtnAddress a;
    EXPECT_EQ(scan_ftn_address(p, a, text), c.form);
    // A malformed row has a null rest, and the test expects nothing of p and a after such a scan.
    if (c.form == ADDRESS_MALFORMED) continue;
    EXPECT_STREQ(p, c.rest);
    EXPECT_EQ(a.any_zone, c.form == ADDRESS_TWO_NUMBERS);
    EXPECT_STREQ(a.domain, c.domain);
    // The two-number row has no zone to write, so its written is null and address_text is not
    // asked.
    if (c.written) {
      EXPECT_EQ(address_text(a), c.written);
    }
  }
  // One character over MAX_DOMAIN_LENGTH, the shortest domain that must fail, and with a form of
  // its own rather than ADDRESS_MALFORMED.
  std::string long_domain = "2:1/1@" + std::string(MAX_DOMAIN_LENGTH + 1, 'd');
  const char* p = long_domain.c_str();
  const char* text = nullptr;
  FtnAddress a;
  EXPECT_EQ(scan_ftn_address(p, a, text), ADDRESS_DOMAIN_TOO_LONG);
}

// As control lines and a base's fields write it: no blank inside, a point
// only where one is asked for, a domain stepped over.
TEST(Address, NodeAddressOfMessages) {
  struct Case {
    std::string text;
    bool point_wanted;
    bool read;
    uint16_t zone, net, node, point;
    std::string rest;
  } cases[] = {
      {"1:153/757", false, true, 1, 153, 757, 0, ""},
      {"1:153/757.2 x", true, true, 1, 153, 757, 2, " x"},
      {"1:153/757.2", false, true, 1, 153, 757, 0, ".2"},
      {"1:153/757@fidonet", false, true, 1, 153, 757, 0, "@fidonet"},
      {"1:153/", false, false, 0, 0, 0, 0, ""},
      {"1:70000/1", false, false, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text.data();
    const char* end = p + c.text.size();
    // Zeroed for each row, because a row that wants no point still compares point with 0.
    uint16_t zone = 0, net = 0, node = 0, point = 0;
    // A null pointer says that no point is wanted: "1:153/757.2" then reads as 1:153/757 and
    // leaves ".2" unread, where with a pointer the point is 2.
    EXPECT_EQ(scan_node_address(p, end, zone, net, node, c.point_wanted ? &point : nullptr), c.read);
    if (!c.read) continue;
    EXPECT_EQ(zone, c.zone);
    EXPECT_EQ(net, c.net);
    EXPECT_EQ(node, c.node);
    EXPECT_EQ(point, c.point);
    EXPECT_EQ(std::string(p, end), c.rest);
  }
  // The dash and the dot belong to the domain, which ends at the blank; an @ with no name behind
  // it is refused.
  std::string domain = "@fido-net.org x";
  const char* p = domain.data();
  EXPECT_TRUE(skip_domain(p, domain.data() + domain.size()));
  EXPECT_STREQ(p, " x");
  std::string bare = "@ x";
  p = bare.data();
  EXPECT_FALSE(skip_domain(p, bare.data() + bare.size()));
}

TEST(Address, MatchesAndNetworks) {
  auto full = [](uint16_t zone, uint32_t net, uint32_t node, uint16_t point = 0,
                 const char* domain = "") {
    FtnAddress a;
    a.zone = zone, a.net = net, a.node = node, a.point = point, a.any_zone = false;
    std::strcpy(a.domain, domain);
    return a;
  };
  // The zone is left open, so 5020/52 must match in zones 2 and 3 alike; the point still counts,
  // and 2:5020/52.1 does not match.
  FtnAddress any;
  any.net = 5020, any.node = 52;
  EXPECT_TRUE(address_matches(any, full(2, 5020, 52)));
  EXPECT_TRUE(address_matches(any, full(3, 5020, 52)));
  EXPECT_FALSE(address_matches(any, full(2, 5020, 52, 1)));
  EXPECT_TRUE(address_matches(full(2, 5020, 52), any));  // a message without INTL
  EXPECT_FALSE(address_matches(full(2, 5020, 52), full(1, 5020, 52)));
  // Without domains, zones 2 and 1 count as one network but 2 and 7 do not. Zone 21 needs an equal
  // domain on both sides, and two addresses without a zone are not taken as one network even when
  // they are identical.
  struct Case {
    FtnAddress a, b;
    bool same;
  } networks[] = {
      {full(2, 1, 1), full(1, 1, 1), true},
      {full(6, 1, 1), full(1, 1, 1, 0, "fidonet"), true},
      {full(2, 1, 1, 0, "FidoNet"), full(1, 1, 1, 0, "fidonet"), true},
      {full(2, 1, 1), full(7, 1, 1), false},
      {full(21, 1, 1), full(21, 2, 2), false},  // no domain: not known to be one
      {full(21, 1, 1, 0, "fsxnet"), full(21, 2, 2, 0, "fsxnet"), true},
      {full(2, 1, 1), full(2, 1, 1, 0, "othernet"), false},
      {any, any, false},
  };
  for (const Case& c : networks) {
    SCOPED_TRACE(address_text(c.a) + "@" + c.a.domain + " " + address_text(c.b) + "@" + c.b.domain);
    // Asked in both orders, since the answer must not depend on which address comes first.
    EXPECT_EQ(same_network(c.a, c.b), c.same);
    EXPECT_EQ(same_network(c.b, c.a), c.same);
  }
}

}  // namespace
