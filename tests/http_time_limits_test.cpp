// Time limits: the socket's connect limit and the client's deadline for one
// transaction, against a listener that never completes a connect and a
// peer that trickles its reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "pxnet/httpclient.h"
#include "pxnet/tls_library.h"
#include "full_backlog_listener.h"
#include "scripted_peer.h"
#include "sockapi_binding.h"

namespace {

using namespace pxtest::step;
using pxnet::TTCPBlockSocket;
using pxnet::THTTPClient;
using pxtest::FullBacklogListener;
using pxtest::ScriptedPeer;
using ::testing::StartsWith;

const std::string kEnd = "\r\n\r\n";
// Far above any limit set below and far below the waits a missing limit
// would give (a connect to a full backlog hangs for minutes, the trickles
// last 5 s).
constexpr long kGenerousMs = 3500;

long ElapsedMs(std::chrono::steady_clock::time_point Since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - Since)
                               .count());
}

// ---------------------------------------------------------------- connect limit

struct ConnectRoute {
  const char* Name;
  // Points the socket at the listener: directly, or as its proxy.
  std::function<void(TTCPBlockSocket&, const std::string& Port)> Aim;
};

TEST(ConnectTimeout, EndsAConnectThatWouldHangWith10060) {
  FullBacklogListener Listener;
  ASSERT_TRUE(Listener.Full) << "the listener's backlog did not fill";
  const std::string Port = std::to_string(Listener.Port);
  const std::vector<ConnectRoute> Routes = {
      {"direct", [](TTCPBlockSocket& S, const std::string& P) { S.Connect("127.0.0.1", P); }},
      {"SOCKS proxy",
       [](TTCPBlockSocket& S, const std::string& P) {
         S.SetSocksIP("127.0.0.1");
         S.SetSocksPort(P);
         S.Connect("127.0.0.1", "80");
       }},
      {"HTTP tunnel",
       [](TTCPBlockSocket& S, const std::string& P) {
         S.SetHTTPTunnelIP("127.0.0.1");
         S.SetHTTPTunnelPort(P);
         S.Connect("127.0.0.1", "80");
       }},
  };
  for (const ConnectRoute& Route : Routes) {
    SCOPED_TRACE(Route.Name);
    TTCPBlockSocket Sock;
    EXPECT_EQ(Sock.ConnectTimeout(), 0);
    Sock.SetConnectTimeout(400);
    const auto t0 = std::chrono::steady_clock::now();
    Route.Aim(Sock, Port);
    EXPECT_EQ(Sock.LastError(), pxnet::WSAETIMEDOUT);
    EXPECT_LT(ElapsedMs(t0), kGenerousMs);
  }
}

// With a limit, a connect that completes leaves a blocking socket that
// carries data.
TEST(ConnectTimeout, KeepsTheOutcomeOfAConnectThatEnds) {
  ScriptedPeer Peer({{RecvUntil("ping"), Send("pong"), Close()}});
  TTCPBlockSocket Sock;
  Sock.SetConnectTimeout(2000);
  Sock.Connect(Peer.Host(), std::to_string(Peer.Port()));
  ASSERT_EQ(Sock.LastError(), 0);
  EXPECT_FALSE(pxnet::HandleIsNonBlocking(static_cast<int>(Sock.Socket())));
  Sock.SendString("ping");
  EXPECT_EQ(Sock.RecvBufferStr(4, 2000), "pong");
}

// A port bound on 127.0.0.1 without a listener refuses connects.
TEST(ConnectTimeout, KeepsTheSystemsCodeForARefusal) {
  const int Bound = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof(A);
  ASSERT_EQ(::bind(Bound, reinterpret_cast<sockaddr*>(&A), Len), 0);
  ASSERT_EQ(::getsockname(Bound, reinterpret_cast<sockaddr*>(&A), &Len), 0);
  TTCPBlockSocket Sock;
  Sock.SetConnectTimeout(2000);
  Sock.Connect("127.0.0.1", std::to_string(ntohs(A.sin_port)));
  EXPECT_EQ(Sock.LastError(), pxnet::WSAECONNREFUSED);
  ::close(Bound);
}

// ---------------------------------------------------------------- deadline

// The status line and headers, then a body of 20 bytes, one every 250 ms:
// no single read waits long, the whole reply takes 5 s.
pxtest::PeerScript TrickledBody() {
  std::vector<std::string> Bytes(20, "x");
  return {RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n"),
          SendPieces(Bytes, 250), Close()};
}

// A header line that trickles in the same way.
pxtest::PeerScript TrickledHeader() {
  std::vector<std::string> Pieces = {"HTTP/1.1 200 OK\r\nX-Slow: "};
  for (int i = 0; i < 20; ++i) Pieces.push_back("y");
  Pieces.push_back("\r\nContent-Length: 0\r\n\r\n");
  return {RecvUntil(kEnd), SendPieces(Pieces, 250), Close()};
}

pxtest::PeerScript QuickReply() {
  return {RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()};
}

TEST(Deadline, EndsATransactionThatTricklesPastItAndDropsTheConnection) {
  const std::vector<std::pair<const char*, pxtest::PeerScript>> Cases = {
      {"body", TrickledBody()}, {"header line", TrickledHeader()}};
  for (const auto& [Name, Script] : Cases) {
    SCOPED_TRACE(Name);
    ScriptedPeer Peer({Script, QuickReply()});
    THTTPClient Http;
    Http.SetProtocol("1.1");
    Http.SetTimeout(2000);
    EXPECT_EQ(Http.Deadline(), 0);
    Http.SetDeadline(1000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/slow")));
    EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAETIMEDOUT);
    EXPECT_LT(ElapsedMs(t0), kGenerousMs);
    // The cut connection is not reused: the next request opens another.
    Http.Clear();
    ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/next")));
    EXPECT_EQ(Http.Document().DataString(), "ok");
    EXPECT_EQ(Peer.Accepts(), 2);
    EXPECT_THAT(Peer.Received(1), StartsWith("GET /next HTTP/1.1\r\n"));
  }
}

TEST(Deadline, BoundsTheConnectToo) {
  FullBacklogListener Listener;
  ASSERT_TRUE(Listener.Full) << "the listener's backlog did not fill";
  THTTPClient Http;
  Http.SetDeadline(400);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(Http.HTTPMethod("GET", "http://127.0.0.1:" + std::to_string(Listener.Port) + "/"));
  EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAETIMEDOUT);
  EXPECT_LT(ElapsedMs(t0), kGenerousMs);
}

// Without limits a slow reply whose reads each come in time completes,
// however long the whole takes.
TEST(Deadline, NoLimitsByDefault) {
  ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\n"),
                      SendPieces({"a", "b", "c", "d", "e", "f", "g", "h"}, 200), Close()}});
  THTTPClient Http;
  Http.SetTimeout(1000);
  EXPECT_EQ(Http.Sock()->ConnectTimeout(), 0);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/steady")));
  EXPECT_EQ(Http.Document().DataString(), "abcdefgh");
}

// ---------------------------------------------------------------- every phase of a set-up

// A peer that accepts and then says nothing for longer than any bound here.
pxtest::PeerScript Silent() { return {Sleep(8000)}; }

// Each byte of Bytes in its own segment, Ms apart.
pxtest::PeerStep Drip(const std::string& Bytes, int Ms) {
  std::vector<std::string> Pieces;
  for (char C : Bytes) Pieces.emplace_back(1, C);
  return SendPieces(Pieces, Ms);
}

std::string Bytes(std::initializer_list<int> Values) {
  std::string Result;
  for (int V : Values) Result += static_cast<char>(V);
  return Result;
}

// A granted SOCKS5 reply with an IPv6 address: 22 bytes.
const std::string kSocks5ReplyV6 =
    Bytes({5, 0, 0, 4, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1f, 0x90});

// A peer in one phase of a connection's set-up, and how a client is aimed
// at it: the address to fetch after the client's settings point there.
struct SetUpPeer {
  const char* Name;
  pxtest::PeerScript Script;
  std::function<std::string(THTTPClient&, const ScriptedPeer&)> Aim;
  bool NeedsTls = false;
};

std::string ThroughSocks(THTTPClient& Http, const ScriptedPeer& Peer, pxnet::TSocksType Type) {
  Http.Sock()->SetSocksIP(Peer.Host());
  Http.Sock()->SetSocksPort(std::to_string(Peer.Port()));
  Http.Sock()->SetSocksType(Type);
  return "http://127.0.0.1:9/";
}

std::string ThroughConnectProxy(THTTPClient& Http, const ScriptedPeer& Peer) {
  Http.SetProxyHost(Peer.Host());
  Http.SetProxyPort(std::to_string(Peer.Port()));
  return "https://127.0.0.1:9/";
}

std::vector<SetUpPeer> SetUpPeers() {
  const auto Socks5 = [](THTTPClient& H, const ScriptedPeer& P) {
    return ThroughSocks(H, P, pxnet::ST_Socks5);
  };
  std::vector<std::string> DrippedLines = {"HTTP/1.0 200 OK\r\n"};
  for (int i = 0; i < 30; ++i) DrippedLines.push_back("X-Wait: " + std::to_string(i) + "\r\n");
  return {
      {"SOCKS5 proxy, silent after accepting", Silent(), Socks5},
      {"SOCKS4 proxy, silent after accepting", Silent(),
       [](THTTPClient& H, const ScriptedPeer& P) { return ThroughSocks(H, P, pxnet::ST_Socks4); }},
      {"SOCKS5 proxy, silent in the password exchange",
       {RecvBytes(4), Send(Bytes({5, 2})), Sleep(8000)},
       [](THTTPClient& H, const ScriptedPeer& P) {
         H.Sock()->SetSocksUsername("u");
         H.Sock()->SetSocksPassword("p");
         return ThroughSocks(H, P, pxnet::ST_Socks5);
       }},
      {"SOCKS5 proxy, reply dripping for 6.6 s",
       {RecvBytes(3), Send(Bytes({5, 0})), RecvBytes(10), Drip(kSocks5ReplyV6, 300)}, Socks5},
      {"CONNECT proxy, silent after the request", {RecvUntil(kEnd), Sleep(8000)},
       ThroughConnectProxy},
      {"CONNECT proxy, reply lines dripping for 7.5 s",
       {RecvUntil(kEnd), SendPieces(DrippedLines, 250)}, ThroughConnectProxy},
      {"TLS server, silent after the ClientHello", Silent(),
       [](THTTPClient&, const ScriptedPeer& P) { return "https://" + P.Authority() + "/"; }, true},
  };
}

// The connect limit spans the whole set-up, as one budget; the deadline
// bounds it as it bounds everything else.
TEST(SetUpLimits, EndEveryPhaseWith10060) {
  const std::vector<std::pair<const char*, std::function<void(THTTPClient&)>>> Limits = {
      {"connect limit", [](THTTPClient& H) { H.Sock()->SetConnectTimeout(800); }},
      {"deadline", [](THTTPClient& H) { H.SetDeadline(800); }},
  };
  for (const SetUpPeer& Case : SetUpPeers()) {
    if (Case.NeedsTls && !pxnet::IsSSLloaded()) {
      ADD_FAILURE() << Case.Name << ": the OpenSSL libraries cannot be loaded here";
      continue;
    }
    for (const auto& [LimitName, SetLimit] : Limits) {
      SCOPED_TRACE(std::string(Case.Name) + ", " + LimitName);
      ScriptedPeer Peer({Case.Script});
      THTTPClient Http;
      SetLimit(Http);
      const std::string Url = Case.Aim(Http, Peer);
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_FALSE(Http.HTTPMethod("GET", Url));
      EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAETIMEDOUT) << Http.Sock()->LastErrorDesc();
      EXPECT_LT(ElapsedMs(t0), kGenerousMs);
    }
  }
}

// The connect limit of a socket used alone covers a proxy's negotiation
// in Connect, and the handshake in SSLDoConnect.
TEST(SetUpLimits, HoldForASocketUsedAlone) {
  ScriptedPeer Proxy({{RecvBytes(3), Send(Bytes({5, 0})), RecvBytes(10),
                       Drip(kSocks5ReplyV6, 300)}});
  TTCPBlockSocket Sock;
  Sock.SetConnectTimeout(800);
  Sock.SetSocksIP(Proxy.Host());
  Sock.SetSocksPort(std::to_string(Proxy.Port()));
  auto t0 = std::chrono::steady_clock::now();
  Sock.Connect("127.0.0.1", "9");
  EXPECT_EQ(Sock.LastError(), pxnet::WSAETIMEDOUT);
  EXPECT_LT(ElapsedMs(t0), kGenerousMs);

  if (!pxnet::IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  ScriptedPeer Tls({Silent()});
  TTCPBlockSocket Plain;
  Plain.SetConnectTimeout(800);
  Plain.Connect(Tls.Host(), std::to_string(Tls.Port()));
  ASSERT_EQ(Plain.LastError(), 0);
  t0 = std::chrono::steady_clock::now();
  Plain.SSLDoConnect();
  EXPECT_EQ(Plain.LastError(), pxnet::WSAETIMEDOUT) << Plain.LastErrorDesc();
  EXPECT_LT(ElapsedMs(t0), kGenerousMs);
}

// The bandwidth limiter's pacing ends at the deadline, and the transfer
// then fails rather than finishing late: receiving a body the peer sent
// at once, and sending one.
TEST(Deadline, EndsTheBandwidthLimitersPacing) {
  const std::string Body(200000, 'b');
  ScriptedPeer Peer(
      {{RecvUntil(kEnd),
        Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body),
        Close()},
       {RecvUntil(kEnd), RecvBytes(Body.size(), 10000), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()}});
  struct Case {
    const char* Name;
    const char* Method;
    std::function<void(THTTPClient&)> Pace;
  };
  const Case Cases[] = {
      {"receiving", "GET", [](THTTPClient& H) { H.Sock()->SetMaxRecvBandwidth(10000); }},
      {"sending", "POST",
       [&Body](THTTPClient& H) {
         H.Sock()->SetMaxSendBandwidth(10000);
         H.Document().Write(Body.data(), static_cast<int64_t>(Body.size()));
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    THTTPClient Http;
    C.Pace(Http);
    Http.SetDeadline(800);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Http.HTTPMethod(C.Method, Peer.Url("/paced")));
    EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAETIMEDOUT);
    EXPECT_LT(ElapsedMs(t0), kGenerousMs);
  }
}

}  // namespace
