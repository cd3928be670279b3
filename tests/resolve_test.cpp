// Address records from host and port texts through the C library's
// address-info calls, and back to text and port. Only numeric hosts and
// names listed in /etc/hosts are resolved, so no query leaves the machine.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pxnet/sockapi.h"
#include "sockapi_binding.h"

namespace {

using pxnet::TVarSin;

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pxnet::InitSocketInterface("libc.so.6"));
    ASSERT_TRUE(pxnet::IsNewApi(AF_UNSPEC));
  }
  void TearDown() override { pxnet::DestroySocketInterface(); }
};

bool AllZero(const TVarSin& Sin) {
  for (unsigned char B : Sin.bytes)
    if (B != 0) return false;
  return true;
}

// A name that /etc/hosts lists with both an IPv4 and an IPv6 address.
std::string HostsNameWithBothFamilies() {
  std::ifstream Hosts("/etc/hosts");
  std::map<std::string, int> Families;  // bit 1: IPv4, bit 2: IPv6
  std::string Line;
  while (std::getline(Hosts, Line)) {
    std::istringstream Fields(Line.substr(0, Line.find('#')));
    std::string Address, Name;
    if (!(Fields >> Address)) continue;
    const int Bit = Address.find(':') != std::string::npos ? 2 : 1;
    while (Fields >> Name) Families[Name] |= Bit;
  }
  if (Families["localhost"] == 3) return "localhost";
  for (const auto& [Name, Bits] : Families)
    if (Bits == 3) return Name;
  return "";
}

TEST_F(ResolveTest, SetVarSinFillsTheRecordOfTheRequestedFamily) {
  struct Case {
    const char* Host;
    const char* Port;
    int Family;
    bool PreferIP4;
    int SockType;
    int ExpectedFamily;
    const char* ExpectedIP;
    int ExpectedPort;
  };
  const Case Cases[] = {
      {"localhost", "80", AF_UNSPEC, true, SOCK_STREAM, AF_INET, "127.0.0.1", 80},
      // localhost and the names under it are loopback in both families,
      // whatever the hosts file lists.
      {"localhost", "80", AF_INET6, true, SOCK_STREAM, AF_INET6, "::1", 80},
      {"LocalHost.", "80", AF_INET, true, SOCK_STREAM, AF_INET, "127.0.0.1", 80},
      {"app.localhost", "80", AF_INET6, true, SOCK_STREAM, AF_INET6, "::1", 80},
      {"app.localhost", "80", AF_UNSPEC, true, SOCK_STREAM, AF_INET, "127.0.0.1", 80},
      {"127.0.0.1", "80", AF_INET6, true, SOCK_STREAM, AF_INET6, "::1", 80},
      {"0.0.0.0", "0", AF_INET, true, SOCK_STREAM, AF_INET, "0.0.0.0", 0},
      {"::0", "8080", AF_INET6, true, SOCK_STREAM, AF_INET6, "::", 8080},
      {"::1", "443", AF_INET6, true, SOCK_STREAM, AF_INET6, "::1", 443},
      {"::1", "443", AF_UNSPEC, false, SOCK_STREAM, AF_INET6, "::1", 443},
      // The loopback texts give the loopback of the family tried first.
      {"::1", "443", AF_UNSPEC, true, SOCK_STREAM, AF_INET, "127.0.0.1", 443},
      {"127.0.0.2", "http", AF_INET, true, SOCK_STREAM, AF_INET, "127.0.0.2", 80},
      {"127.0.0.3", "81", AF_UNSPEC, false, SOCK_STREAM, AF_INET, "127.0.0.3", 81},
      // A raw socket is resolved without a service.
      {"127.0.0.4", "80", AF_INET, true, SOCK_RAW, AF_INET, "127.0.0.4", 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Host) + " port " + C.Port + " family " + std::to_string(C.Family) +
                 (C.PreferIP4 ? " IPv4 first" : " IPv6 first"));
    TVarSin Sin;
    std::memset(&Sin, 0xAB, sizeof(Sin));
    ASSERT_EQ(pxnet::SetVarSin(Sin, C.Host, C.Port, C.Family, 0, C.SockType, C.PreferIP4), 0);
    EXPECT_EQ(Sin.family(), C.ExpectedFamily);
    EXPECT_EQ(pxnet::GetSinIP(Sin), C.ExpectedIP);
    EXPECT_EQ(pxnet::GetSinPort(Sin), C.ExpectedPort);
    EXPECT_EQ(pxnet::SizeOfVarSin(Sin), C.ExpectedFamily == AF_INET ? 16 : 28);
  }
}

TEST_F(ResolveTest, FailedLookupLeavesAZeroRecordAndTheLookupsCode) {
  for (int Family : {AF_INET, AF_INET6, AF_UNSPEC}) {
    SCOPED_TRACE(Family);
    TVarSin Sin;
    std::memset(&Sin, 0xAB, sizeof(Sin));
    EXPECT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", "no-such-service-pxnet", Family, 0, SOCK_STREAM,
                               true),
              pxnet::WSATYPE_NOT_FOUND);
    EXPECT_TRUE(AllZero(Sin));
  }
}

// The resolver itself would read "99999" as 34463 and "+80" or " 80" as
// 80; such texts fail before any lookup, with a zero record.
TEST_F(ResolveTest, PortTextIsADecimalNumberUpTo65535OrAServiceName) {
  struct Case {
    std::string Port;
    int Result;
    int ExpectedPort;
  };
  const Case Cases[] = {
      {"0", 0, 0},
      {"65535", 0, 65535},
      {"0080", 0, 80},
      {"http", 0, 80},
      {"65536", pxnet::WSAEADDRNOTAVAIL, 0},
      {"65617", pxnet::WSAEADDRNOTAVAIL, 0},
      {"99999", pxnet::WSAEADDRNOTAVAIL, 0},
      {"4294967376", pxnet::WSAEADDRNOTAVAIL, 0},
      {"18446744073709551696", pxnet::WSAEADDRNOTAVAIL, 0},
      {"-1", pxnet::WSAEADDRNOTAVAIL, 0},
      {"+80", pxnet::WSAEADDRNOTAVAIL, 0},
      {" 80", pxnet::WSAEADDRNOTAVAIL, 0},
      {"80 ", pxnet::WSAEADDRNOTAVAIL, 0},
      {"8.0", pxnet::WSAEADDRNOTAVAIL, 0},
      {"", pxnet::WSAEADDRNOTAVAIL, 0},
      {std::string("http\0", 5), pxnet::WSAEADDRNOTAVAIL, 0},
      // Letters make a service name, which the resolver does not know.
      {"0x50", pxnet::WSATYPE_NOT_FOUND, 0},
      {"80a", pxnet::WSATYPE_NOT_FOUND, 0},
  };
  for (int Family : {AF_INET, AF_INET6, AF_UNSPEC}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE("port \"" + C.Port + "\" family " + std::to_string(Family));
      TVarSin Sin;
      std::memset(&Sin, 0xAB, sizeof(Sin));
      EXPECT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", C.Port, Family, IPPROTO_TCP, SOCK_STREAM, true),
                C.Result);
      if (C.Result == 0) {
        EXPECT_EQ(pxnet::GetSinPort(Sin), C.ExpectedPort);
      } else {
        EXPECT_TRUE(AllZero(Sin));
      }
    }
  }
}

TEST_F(ResolveTest, PreferenceChoosesBetweenTheFamiliesOfAName) {
  const std::string Name = HostsNameWithBothFamilies();
  if (Name.empty())
    GTEST_SKIP() << "/etc/hosts lists no name with both an IPv4 and an IPv6 address, and other "
                    "names would need a query outside this machine";
  TVarSin Sin;
  ASSERT_EQ(pxnet::SetVarSin(Sin, Name, "80", AF_UNSPEC, 0, SOCK_STREAM, true), 0);
  EXPECT_EQ(Sin.family(), AF_INET);
  ASSERT_EQ(pxnet::SetVarSin(Sin, Name, "80", AF_UNSPEC, 0, SOCK_STREAM, false), 0);
  EXPECT_EQ(Sin.family(), AF_INET6);
}

TEST_F(ResolveTest, GetSinIPOfAnUnknownFamilyIsEmpty) {
  TVarSin Sin;
  ASSERT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", "80", AF_INET, 0, SOCK_STREAM, true), 0);
  Sin.v4.sin_family = AF_UNIX;
  EXPECT_EQ(pxnet::GetSinIP(Sin), "");
  EXPECT_EQ(pxnet::GetSinPort(Sin), 80);
}

}  // namespace
