// Connecting through an HTTP proxy's CONNECT tunnel, against a scripted proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxnet/blocksock.h"
#include "scripted_peer.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::ScriptedPeer;

namespace {

// Call this before Connect, which is the call that opens the tunnel. The port comes from the
// running peer and is passed as text, because the setter takes a string.
void UseProxy(TTCPBlockSocket& Sock, const ScriptedPeer& Proxy) {
  Sock.SetHTTPTunnelIP(Proxy.Host());
  Sock.SetHTTPTunnelPort(std::to_string(Proxy.Port()));
}

}  // namespace

TEST(HttpTunnel, GrantedTunnelCarriesTheConnection) {
  // The script is strictly ordered: "pong" leaves the peer once "ping" has come through, so
  // receiving it proves the tunnel carries data both ways.
  ScriptedPeer Proxy({{RecvUntil("\r\n\r\n"),
                       Send("HTTP/1.1 200 Connection established\r\n\r\n"),
                       RecvUntil("ping\r\n"), Send("pong\r\n"), Close()}});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Proxy);
  // The port is given as a service name. The proxy must see it as a number, so "https" has to turn
  // into 443 in the CONNECT line below.
  Sock.Connect("example.com", "https");
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  EXPECT_EQ(Proxy.Received(0), "CONNECT example.com:443 HTTP/1.0\r\n\r\n");
  // The remote end is reported as the target named in Connect, not as the proxy the socket is
  // really connected to.
  EXPECT_EQ(Sock.GetRemoteSinIP(), "example.com");
  EXPECT_EQ(Sock.GetRemoteSinPort(), 443);
  Sock.SendString("ping\r\n");
  EXPECT_EQ(Sock.RecvString(3000), "pong");
}

TEST(HttpTunnel, CredentialsAndIPv6Target) {
  ScriptedPeer Proxy({{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\n\n"), Sleep(300)}});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Proxy);
  Sock.SetHTTPTunnelUser("user");
  Sock.SetHTTPTunnelPass("pass");
  Sock.Connect("::1", "443");
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  // The IPv6 target gains brackets, so that its own colons stay apart from the one before the
  // port. The credentials are the Base64 form of "user:pass".
  EXPECT_EQ(Proxy.Received(0),
            "CONNECT [::1]:443 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
  EXPECT_EQ(Sock.GetRemoteSinIP(), "[::1]");
}

// However the head of the answer is cut and whatever precedes the final
// status, the tunnel starts right after the head's empty line.
TEST(HttpTunnel, GrantedHeadLeavesWhatFollowsToTheTunnel) {
  // The second answer is cut inside the status code and inside the closing CR LF. The last puts a
  // complete interim head before the final one. In each, "pong" must be left unread for the
  // tunnel.
  const std::vector<std::vector<std::string>> Answers = {
      {"HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\n\r\npong\r\n"},
      {"HTTP/1.1 2", "00 OK\r\n\r", "\npong\r\n"},
      {"HTTP/1.0 200 OK\nVia: 1.1 proxy\n\npong\r\n"},
      {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\npong\r\n"},
  };
  for (const auto& Pieces : Answers) {
    ScriptedPeer Proxy({{RecvUntil("\r\n\r\n"), SendPieces(Pieces), Sleep(1000)}});
    TTCPBlockSocket Sock;
    UseProxy(Sock, Proxy);
    Sock.Connect("example.com", "443");
    ASSERT_EQ(Sock.LastError(), 0) << Pieces[0] << Sock.LastErrorDesc();
    EXPECT_EQ(Sock.RecvString(3000), "pong") << Pieces[0];
  }
}

TEST(HttpTunnel, RefusalsAndTimeouts) {
  struct Case {
    std::string Answer;
    int Timeout;
    int Error;
  };
  std::string OverTheLinesBound = "HTTP/1.1 200 OK\r\n";
  // Counting from 0 through 10000 adds 10001 header lines, one more than a round ten thousand.
  for (int i = 0; i <= 10000; ++i) OverTheLinesBound += "X: y\r\n";
  const Case Cases[] = {
      {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", 3000, 10091},
      {"HTTP/1.0 2\r\n\r\n", 3000, 10091},  // too short to judge
      {"", 200, 10060},                    // no answer at all
      {"SSH-2.0-OpenSSH_9.2\r\n", 3000, 10091},  // not HTTP: refused at once
      {"HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\n", 3000, 10054},  // closed inside the head
      {OverTheLinesBound + "\r\n", 3000, 10055},
  };
  for (const Case& C : Cases) {
    // The one-second hold separates the outcomes. With a 200 ms limit the client gives up first
    // and reports 10060. With 3000 ms the peer ends first, so a head left open reports 10054.
    ScriptedPeer Proxy({{RecvUntil("\r\n\r\n"), Send(C.Answer), Sleep(1000)}});
    TTCPBlockSocket Sock;
    UseProxy(Sock, Proxy);
    Sock.SetHTTPTunnelTimeout(C.Timeout);
    Sock.Connect("example.com", "443");
    EXPECT_EQ(Sock.LastError(), C.Error) << C.Answer.substr(0, 40);
  }
}

TEST(HttpTunnel, TargetWithALineBreakIsRefusedBeforeTheRequest) {
  ScriptedPeer Proxy({{Sleep(500)}});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Proxy);
  Sock.Connect("example.com\r\nX-Evil: 1", "443");
  EXPECT_EQ(Sock.LastError(), WSAEINVAL);
  // The refusal comes after the connection to the proxy is made. Closing the socket lets the peer
  // finish, so its empty record is final when it is compared.
  Sock.CloseSocket();
  EXPECT_TRUE(Proxy.WaitForClosed(0, 3000));
  EXPECT_EQ(Proxy.Received(0), "");
}

TEST(HttpTunnel, APortTheTunnelCannotNameIsRefusedBeforeConnecting) {
  // 65536 is the first number past the port range, and the last text is neither a number nor a
  // known service. Each is refused while the proxy has still accepted nothing.
  for (const char* Port : {"99999", "65536", "-1", "no-such-service-pxnet"}) {
    SCOPED_TRACE(Port);
    ScriptedPeer Proxy({{Sleep(500)}});
    TTCPBlockSocket Sock;
    UseProxy(Sock, Proxy);
    Sock.Connect("example.com", Port);
    EXPECT_EQ(Sock.LastError(), WSAEADDRNOTAVAIL);
    EXPECT_EQ(Proxy.Accepts(), 0);
  }
}
