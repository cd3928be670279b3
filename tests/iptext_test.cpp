// IPv4 and IPv6 literal tests and the address text conversions.
#include "pxnet/iptext.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace pxnet {
namespace {

// A row for the two yes-or-no literal tests, IsIP and IsIP6.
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
  // The answer is not the same as whether the text converts. "a:b" passes with two groups and no
  // "::", while "1::" is refused here although StrToIp6 reads it. A zone after "%" must be
  // hexadecimal and at most ffff, so "%12" passes and "%eth0" fails.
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

// The 16 bytes of eight 16-bit groups, high byte first.
TIp6Bytes Groups(std::initializer_list<int> Words) {
  // Starts as zeros, so fewer than eight words leave the rest 0. A ninth word would write past the
  // end, as nothing checks the count. 0xfe80 becomes the bytes FE 80.
  TIp6Bytes Result{};
  size_t N = 0;
  for (int W : Words) {
    Result[N++] = static_cast<uint8_t>(W >> 8);
    Result[N++] = static_cast<uint8_t>(W & 0xFF);
  }
  return Result;
}

// Expected both for "::" and for text that does not convert, so a comparison with it alone cannot
// tell the two apart.
const TIp6Bytes kZero{};

TEST(IpText, IPToID) {
  struct IdCase {
    std::string Text;
    std::string Bytes;
  };
  // The expected strings carry an explicit length because a zero byte would otherwise cut them
  // short. IPToID reports no error: a part it cannot read or does not find becomes 0, and 256
  // becomes 0 since 256 & 0xFF is 0.
  const IdCase Cases[] = {
      {"192.168.1.10", std::string("\xC0\xA8\x01\x0A", 4)},
      {"0.0.0.0", std::string(4, '\0')},
      {"255.255.255.255", std::string(4, '\xFF')},
      {"1.256.2.3", std::string("\x01\x00\x02\x03", 4)},  // low 8 bits kept
      {"1.x.2.3", std::string("\x01\x00\x02\x03", 4)},    // not a number
      {"1.2", std::string("\x01\x02\x00\x00", 4)},        // missing parts
      {"1.2.3.4.5", std::string("\x01\x02\x03\x04", 4)},  // extra parts ignored
      {" 10 . 0.0.1", std::string("\x0A\x00\x00\x01", 4)},
      {"", std::string(4, '\0')},
  };
  for (const IdCase& C : Cases) EXPECT_EQ(IPToID(C.Text), C.Bytes) << '"' << C.Text << '"';
}

TEST(IpText, ExpandIP6) {
  struct ExpandCase {
    std::string Text;
    std::string Expanded;
  };
  // The "::" is filled with as many zero groups as bring the total to eight: "fe80::1:2" has three
  // groups, so five zeros go in. An empty result means the text was refused.
  const ExpandCase Cases[] = {
      {"::", "0:0:0:0:0:0:0:0"},
      {"::1", "0:0:0:0:0:0:0:1"},
      {"1::", "1:0:0:0:0:0:0:0"},
      {"fe80::1:2", "fe80:0:0:0:0:0:1:2"},
      {"1:2:3:4:5:6::7", "1:2:3:4:5:6:0:7"},
      {"1:2:3", "1:2:3"},  // no "::": unchanged
      {"1:2:3:4:5:6:7::", ""},  // eight colons
      {"1:2:3:4:5:6:7:8:9", ""},
      {"", ""},
  };
  for (const ExpandCase& C : Cases)
    EXPECT_EQ(ExpandIP6(C.Text), C.Expanded) << '"' << C.Text << '"';
}

TEST(IpText, StrToIp6) {
  // Converts is the answer of TryStrToIp6; Bytes is what both functions must deliver, zeros when
  // the text is refused.
  struct BytesCase {
    std::string Text;
    TIp6Bytes Bytes;
    bool Converts;
  };
  const BytesCase Cases[] = {
      {"::1", Groups({0, 0, 0, 0, 0, 0, 0, 1}), true},
      {"fe80::1", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), true},
      {"2001:DB8:0:0:1:0:0:FFFF", Groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 0xffff}), true},
      {"::", kZero, true},
      {"1:2:3", Groups({1, 2, 3, 0, 0, 0, 0, 0}), true},  // missing groups are 0
      {"1:2:@:4", Groups({1, 2, 0, 0, 0, 0, 0, 0}), true},  // "@" ends the reading
      {"1:12345::", kZero, false},  // group over ffff
      {"g1::1", kZero, false},      // not hexadecimal
      {"fe80::1%4", kZero, false},  // zone suffix
      {"::ffff:1.2.3.4", kZero, false},  // IPv4-embedded
      {"1:2:3:4:5:6:7:8:9", kZero, false},  // nine groups
      {"1::2::3", kZero, false},  // two "::" expand past eight groups
      {"", kZero, false},
  };
  for (const BytesCase& C : Cases) {
    EXPECT_EQ(StrToIp6(C.Text), C.Bytes) << '"' << C.Text << '"';
    // Filled with nines first, so a refused text passes only if the call itself clears Out.
    TIp6Bytes Out = Groups({9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(TryStrToIp6(C.Text, Out), C.Converts) << '"' << C.Text << '"';
    EXPECT_EQ(Out, C.Bytes) << '"' << C.Text << '"';
  }
}

TEST(IpText, Ip6ToStr) {
  struct TextCase {
    TIp6Bytes Bytes;
    std::string Text;
  };
  // One run of zero groups is shortened, even a run of a single group. In 2001:db8:0:0:1:0:0:1
  // both runs are two long and the first is taken. The all-zero address is written "::0", not
  // "::".
  const TextCase Cases[] = {
      {kZero, "::0"},
      {Groups({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {Groups({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
      {Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1"},
      {Groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},  // first of equal runs
      {Groups({0, 1, 0, 2, 0, 0, 3, 4}), "0:1:0:2::3:4"},  // the longer run wins
      {Groups({1, 0, 2, 3, 4, 5, 6, 7}), "1::2:3:4:5:6:7"},  // a single zero group
      {Groups({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7::"},
      {Groups({0, 1, 2, 3, 4, 5, 6, 7}), "::1:2:3:4:5:6:7"},
      {Groups({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8"},
      {Groups({0xABCD, 0x00AB, 0x0F00, 0xFFFF, 1, 2, 3, 4}), "abcd:ab:f00:ffff:1:2:3:4"},
  };
  for (const TextCase& C : Cases) {
    const std::string Text = Ip6ToStr(C.Bytes);
    EXPECT_EQ(Text, C.Text);
    // First and last match are the same when there is one "::", and both are npos when there is
    // none.
    EXPECT_EQ(Text.find("::"), Text.rfind("::")) << "more than one \"::\" in " << Text;
    // Every text that ExpandIP6 accepts converts back to the same bytes.
    if (!ExpandIP6(Text).empty()) {
      // Rows such as "1:2:3:4:5:6:7::" do not get here: ExpandIP6 returns an empty string for its
      // eight colons.
      EXPECT_EQ(StrToIp6(Text), C.Bytes) << Text;
    }
  }
}

}  // namespace
}  // namespace pxnet
