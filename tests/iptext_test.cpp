// IPv4 and IPv6 literal tests.
#include "pxnet/iptext.h"

#include <gtest/gtest.h>

#include <string>

namespace pxnet {
namespace {

struct Case {
  std::string Text;
  bool Expected;
};

TEST(IpText, IsIP) {
  const Case Cases[] = {
      {"10.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"010.000.00.001", true},
      {" 10. 0 .0.1 ", true},
      {"10 .0. 0. 1", true},
      {"10.0.0", false},
      {"10.0.0.256", false},
      {"1.2.3.4.5", false},
      {"", false},
      {"1..2.3", false},
      {"1.2.3.", false},
      {"a.b.c.d", false},
      {"-1.2.3.4", false},
      {"+1.2.3.4", false},
      {"1.2.3.4a", false},
      {"1.2.3.99999999999", false},
      {"1.2.3.1 2", false},
      {"1.2.3.\t4", false},
      {"::1", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsIP(C.Text), C.Expected) << '"' << C.Text << '"';
}

TEST(IpText, IsIP6) {
  const Case Cases[] = {
      {"::", true},
      {"::1", true},
      {"fe80::1", true},
      {"fe80::1%12", true},
      {"fe80::1%ffff", true},
      {"a:b", true},
      {"1:2:3:4:5:6:7:8", true},
      {"2001:DB8::ffff", true},
      {" fe80 : : 1 ", true},
      {"1::", false},
      {"1::2::3", false},
      {":::", false},
      {"1.2.3.4", false},
      {"fe80::1%eth0", false},
      {"fe80::1%", false},
      {"fe80::1%10000", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"fe80::10000", false},
      {"fe80::g", false},
      {"abcd", false},
      {"host.example", false},
      {"", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(IsIP6(C.Text), C.Expected) << '"' << C.Text << '"';
}

}  // namespace
}  // namespace pxnet
