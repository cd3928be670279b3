// Name, port and address lookups. Only loopback names are looked up: any
// other name would send a query to the network's resolver.
#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pxnet/blocksock.h"

using namespace pxnet;
using ::testing::ElementsAre;

TEST(Lookups, NamesToAddresses) {
  TTCPBlockSocket Sock;
  TStringList List;
  ResolveNameToIP("127.0.0.1", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, List);
  EXPECT_THAT(List.Lines(), ElementsAre("127.0.0.1"));
  ResolveNameToIP("localhost", AF_INET, IPPROTO_TCP, SOCK_STREAM, List);
  EXPECT_THAT(List.Lines(), ElementsAre("127.0.0.1"));
  ResolveNameToIP("::1", AF_INET, IPPROTO_TCP, SOCK_STREAM, List);
  EXPECT_THAT(List.Lines(), ElementsAre("0.0.0.0"));  // only IPv6 there: the fallback
  EXPECT_EQ(Sock.ResolveName("127.0.0.1"), "127.0.0.1");
}

TEST(Lookups, Ports) {
  TTCPBlockSocket Sock;
  EXPECT_EQ(Sock.ResolvePort("http"), 80);
  EXPECT_EQ(Sock.ResolvePort("8080"), 8080);
  EXPECT_EQ(Sock.ResolvePort("no-such-service-name"), 0);
}

TEST(Lookups, AddressToNameAndLocalName) {
  TTCPBlockSocket Sock;
  EXPECT_EQ(Sock.ResolveIPToName("127.0.0.1"), "localhost");
  EXPECT_FALSE(Sock.LocalName().empty());
}
