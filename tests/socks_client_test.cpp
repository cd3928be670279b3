// The SOCKS 5, 4 and 4a client against a scripted proxy: the bytes of the
// greeting, authentication and requests, every reply form, refusals, cut
// short replies and time-outs with their error codes, listening through
// the bind command, and the address readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pxnet/blocksock.h"
#include "programs.h"
#include "pxnet/httpclient.h"
#include "scripted_peer.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;

namespace {

// Bytes from hexadecimal pairs, spaces ignored: Hex("05 01 00").
std::string Hex(const std::string& Text) {
  std::string Result;
  // -1 means that no first digit is pending; 0 could not serve, as it is a valid digit.
  int High = -1;
  for (char C : Text) {
    if (C == ' ') continue;
    const int Digit = HexDigitValue(C);
    // A typing error in a test table stops the test here instead of producing wrong bytes. The
    // text needs an even number of digits, since only a complete pair yields a byte.
    if (Digit < 0) throw std::invalid_argument("bad hex text: " + Text);
    if (High < 0) {
      High = Digit;
    } else {
      // For "5A" this is 5 * 16 + 10 = 90.
      Result += static_cast<char>(High * 16 + Digit);
      High = -1;
    }
  }
  return Result;
}

// What the proxy does after it has sent its bytes: stay silent, or close
// its side (and keep recording until the client closes).
enum class Then { Wait, Close };

// The replies go out at once, without waiting for the client's requests, so one script serves any
// request; what the client sent is compared afterwards. The silent form stays open for 5000 ms,
// longer than the time limits of the tests that use it.
PeerScript Proxy(const std::string& Replies, Then After = Then::Close) {
  if (After == Then::Close) return {Send(Replies), Close()};
  return {Send(Replies), Sleep(5000)};
}

// Timeout is the SOCKS limit in milliseconds. Tests that expect a time-out pass a short one so
// that they end quickly.
void UseProxy(TTCPBlockSocket& Sock, const ScriptedPeer& Peer, int Timeout = 3000) {
  Sock.SetSocksIP(Peer.Host());
  Sock.SetSocksPort(std::to_string(Peer.Port()));
  Sock.SetSocksTimeout(Timeout);
}

// Everything the proxy received, once the client has closed.
std::string ReceivedAfterClose(TTCPBlockSocket& Sock, const ScriptedPeer& Peer) {
  // Closing comes first: the peer's record is complete only once it has seen the end of the
  // connection. Sock is closed afterwards, so a test must read its state before this call.
  Sock.CloseSocket();
  EXPECT_TRUE(Peer.WaitForClosed(0, 5000));
  return Peer.Received(0);
}

// Version 4 puts the port before the address and version 5 after it. 1F 90 is 31 * 256 + 144 =
// 8080.
const std::string kGranted4 = Hex("00 5A 1F 90 7F 00 00 01");         // 127.0.0.1:8080
const std::string kGranted5 = Hex("05 00 00 01 C0 A8 01 02 1F 90");  // 192.168.1.2:8080

// The defaults stand for version 5 without a login and with host names left to the proxy, so a
// plain {} in a table means that case.
struct Settings {
  TSocksType Type = ST_Socks5;
  std::string User;
  std::string Pass;
  bool Resolver = true;
};

// Takes the base class, so the coding tests can use it on a socket that never connects.
void Apply(TSocksBlockSocket& Sock, const Settings& S) {
  Sock.SetSocksType(S.Type);
  Sock.SetSocksUsername(S.User);
  Sock.SetSocksPassword(S.Pass);
  Sock.SetSocksResolver(S.Resolver);
}

}  // namespace

TEST(SocksConnect, GrantedExchanges) {
  // 255 is the longest name whose length fits the single length byte, FF in the expected request.
  const std::string Name255(255, 'n');
  struct Case {
    const char* What;
    Settings With;
    std::string Host;
    std::string Port;
    std::string Replies;
    std::string Sent;
    // The address from the proxy's reply, which the socket reports as its local one, in text form.
    std::string ProxySideIP;
    int ProxySidePort;
    // Kept apart from Port because that may be a service name: "http" has to be reported as 80.
    int RemotePort;
  };
  // In the first row, 05 01 00 offers one method, no login; 05 01 00 03 0B announces a name of 11
  // bytes, "example.com", and 01 BB is port 443. A user name makes the greeting offer two methods,
  // 02 and 00. In the version 4 row with a host name, the address is 00 00 00 01 and the name
  // follows the user id, both ended by a zero byte.
  const Case Cases[] = {
      {"socks5, host name", {}, "example.com", "443", Hex("05 00") + kGranted5,
       Hex("05 01 00") + Hex("05 01 00 03 0B") + "example.com" + Hex("01 BB"), "192.168.1.2",
       8080, 443},
      {"socks5, 255-byte host name", {}, Name255, "80", Hex("05 00") + kGranted5,
       Hex("05 01 00") + Hex("05 01 00 03 FF") + Name255 + Hex("00 50"), "192.168.1.2", 8080, 80},
      {"socks5, user and password; the status byte alone is judged",
       {ST_Socks5, "u", "pw", true}, "10.0.0.1", "80", Hex("05 02") + Hex("07 00") + kGranted5,
       Hex("05 02 02 00") + Hex("01 01") + "u" + Hex("02") + "pw" +
           Hex("05 01 00 01 0A 00 00 01 00 50"),
       "192.168.1.2", 8080, 80},
      {"socks5, IPv6 target, port as a service name, IPv6 in the reply", {}, "::1", "http",
       Hex("05 00") + Hex("05 00 00 04 FE 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 16"),
       Hex("05 01 00") + Hex("05 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 50"),
       "fe80::1", 22, 80},
      {"socks5, zone-suffixed IPv6 goes as a host name", {}, "fe80::1%2", "80",
       Hex("05 00") + kGranted5,
       Hex("05 01 00") + Hex("05 01 00 03 09") + "fe80::1%2" + Hex("00 50"),
       "192.168.1.2", 8080, 80},
      {"socks5, client resolves", {ST_Socks5, "", "", false}, "localhost", "80",
       Hex("05 00") + kGranted5, Hex("05 01 00") + Hex("05 01 00 01 7F 00 00 01 00 50"),
       "192.168.1.2", 8080, 80},
      {"socks5, host name in the reply", {}, "10.0.0.1", "80",
       Hex("05 00") + Hex("05 00 00 03 05") + "proxy" + Hex("04 D2"),
       Hex("05 01 00") + Hex("05 01 00 01 0A 00 00 01 00 50"), "proxy", 1234, 80},
      {"socks5, empty host name in the reply", {}, "10.0.0.1", "80",
       Hex("05 00") + Hex("05 00 00 03 00 04 D2"),
       Hex("05 01 00") + Hex("05 01 00 01 0A 00 00 01 00 50"),
       "", 1234, 80},
      {"socks4", {ST_Socks4, "usr", "", true}, "10.0.0.1", "80", kGranted4,
       Hex("04 01 00 50 0A 00 00 01 75 73 72 00"), "127.0.0.1", 8080, 80},
      {"socks4a", {ST_Socks4, "usr", "", true}, "example.com", "80", kGranted4,
       Hex("04 01 00 50 00 00 00 01") + "usr" + Hex("00") + "example.com" + Hex("00"),
       "127.0.0.1", 8080, 80},
      {"socks4, client resolves", {ST_Socks4, "", "", false}, "localhost", "80", kGranted4,
       Hex("04 01 00 50 7F 00 00 01 00"), "127.0.0.1", 8080, 80},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ScriptedPeer Peer({Proxy(C.Replies)});
    TTCPBlockSocket Sock;
    UseProxy(Sock, Peer);
    Apply(Sock, C.With);
    Sock.Connect(C.Host, C.Port);
    EXPECT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
    EXPECT_TRUE(Sock.UsingSocks());
    EXPECT_EQ(Sock.GetLocalSinIP(), C.ProxySideIP);
    EXPECT_EQ(Sock.GetLocalSinPort(), C.ProxySidePort);
    // The target is reported exactly as the caller wrote it, even where the client resolved the
    // name itself.
    EXPECT_EQ(Sock.GetRemoteSinIP(), C.Host);
    EXPECT_EQ(Sock.GetRemoteSinPort(), C.RemotePort);
    // Compares the whole recording, so a surplus byte fails as surely as a wrong one. It comes
    // last because it closes the socket.
    EXPECT_EQ(ReceivedAfterClose(Sock, Peer), C.Sent);
  }
}

TEST(SocksConnect, RefusalsCutShortRepliesAndTimeouts) {
  struct Case {
    const char* What;
    Settings With;
    std::string Replies;
    Then After;
    int Error;
    int SocksError;  // the reply code; -1 when no reply code was read
  };
  // A proxy that answers wrongly or refuses gives WSASYSNOTREADY, silence gives WSAETIMEDOUT and a
  // close in the middle of a reply WSAECONNRESET. The SOCKS code stays 0 when the exchange ends
  // before the request is answered. It is -1 when the reply is malformed or incomplete, and
  // otherwise the proxy's own code, such as 5, or 91 for 5B.
  const Case Cases[] = {
      {"no acceptable method", {}, Hex("05 FF"), Then::Wait, WSASYSNOTREADY, 0},
      {"password method chosen though none was offered", {}, Hex("05 02 01 00"), Then::Wait,
       WSASYSNOTREADY, 0},
      {"greeting answered with version 4", {}, Hex("04 00"), Then::Wait, WSASYSNOTREADY, 0},
      {"password refused", {ST_Socks5, "u", "p", true}, Hex("05 02 01 01"), Then::Wait,
       WSASYSNOTREADY, 0},
      {"socks5 refusal code 5", {}, Hex("05 00 05 05 00 01 00 00 00 00 00 00"), Then::Wait,
       WSASYSNOTREADY, 5},
      {"socks4 rejected", {ST_Socks4, "", "", true}, Hex("00 5B 00 00 00 00 00 00"), Then::Wait,
       WSASYSNOTREADY, 91},
      {"reply with version 4", {}, Hex("05 00 04 00 00 01 00 00 00 00 00 00"), Then::Wait,
       WSASYSNOTREADY, -1},
      {"unknown address type", {}, Hex("05 00 05 00 00 07 00 00 00 00 00 00"), Then::Wait,
       WSASYSNOTREADY, -1},
      {"socks4 reply with version 4", {ST_Socks4, "", "", true}, Hex("04 5A 00 00 00 00 00 00"),
       Then::Wait, WSASYSNOTREADY, -1},
      {"no answer to the greeting", {}, "", Then::Wait, WSAETIMEDOUT, 0},
      {"one byte of the method choice", {}, Hex("05"), Then::Wait, WSAETIMEDOUT, 0},
      {"method choice then close", {}, Hex("05"), Then::Close, WSAECONNRESET, 0},
      {"reply head only", {}, Hex("05 00 05 00 00 01"), Then::Wait, WSAETIMEDOUT, -1},
      {"host name shorter than announced", {}, Hex("05 00 05 00 00 03 0A") + "abcd", Then::Wait,
       WSAETIMEDOUT, -1},
      {"port cut short, then close", {}, Hex("05 00 05 00 00 01 7F 00 00 01 00"), Then::Close,
       WSAECONNRESET, -1},
      {"socks4 reply cut short", {ST_Socks4, "", "", true}, Hex("00 5A 00"), Then::Wait,
       WSAETIMEDOUT, -1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ScriptedPeer Peer({Proxy(C.Replies, C.After)});
    TTCPBlockSocket Sock;
    // 300 ms keeps the silent cases short, while the peer holds the connection open for much
    // longer, so the limit and not a close ends them.
    UseProxy(Sock, Peer, 300);
    Apply(Sock, C.With);
    Sock.Connect("10.0.0.1", "80");
    EXPECT_EQ(Sock.LastError(), C.Error) << Sock.LastErrorDesc();
    EXPECT_EQ(Sock.SocksLastError(), C.SocksError);
  }
}

TEST(SocksConnect, ARefusalIsReportedAndRaises) {
  const PeerScript Refusing = Proxy(Hex("05 00 05 05 00 01 00 00 00 00 00 00"));
  // One script for each of the two connections: the first attempt reads the error code, the second
  // expects the exception.
  ScriptedPeer Peer({Refusing, Refusing});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Peer);
  std::vector<std::string> Connects;
  Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason R, const std::string& V) {
    if (R == HR_Connect) Connects.push_back(V);
  });
  Sock.Connect("example.com", "80");
  EXPECT_EQ(Sock.LastError(), WSASYSNOTREADY);
  EXPECT_EQ(Sock.SocksLastError(), 5);
  // First the connection to the proxy, then the target.
  EXPECT_THAT(Connects, ::testing::ElementsAre(Peer.Host() + ":" + std::to_string(Peer.Port()),
                                               "example.com:80"));
  // The second attempt needs a new connection to the proxy, as the first was used up by the
  // refusal.
  Sock.CloseSocket();
  Sock.SetRaiseExcept(true);
  try {
    Sock.Connect("example.com", "80");
    // Reached only if Connect returns normally, which would mean that the refusal was not raised.
    ADD_FAILURE() << "no exception";
  } catch (const ESocketError& E) {
    EXPECT_EQ(E.ErrorCode(), WSASYSNOTREADY);
  }
}

TEST(SocksConnect, AnUnreachableProxyKeepsItsOwnError) {
  const pxtest::RefusingPort Closed;
  TTCPBlockSocket Sock;
  Sock.SetSocksIP(cLocalhost);
  Sock.SetSocksPort(std::to_string(Closed.Port()));
  Sock.Connect("example.com", "80");
  // The failure to reach the proxy is not turned into WSASYSNOTREADY, so a caller can tell it from
  // a proxy that answered and refused.
  EXPECT_EQ(Sock.LastError(), WSAECONNREFUSED);
}

TEST(SocksConnect, TheReplyIsReadExactlyAndWhatFollowsStaysOnTheSocket) {
  // The proxy's reply and the target's first bytes in one segment.
  ScriptedPeer Peer({{RecvBytes(3), Send(Hex("05 00")), RecvBytes(10),
                      Send(Hex("05 00 00 03 03") + "abc" + Hex("00 50") + "DATA"), Sleep(5000)}});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Peer);
  Sock.Connect("10.0.0.1", "80");
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  // The reply is 4 bytes of head, one length byte, "abc" and 2 bytes of port, 10 in all; the
  // length is known only after the fifth byte.
  EXPECT_EQ(Sock.SocksLocalIP(), "abc");
  // An empty buffer shows that the client took no byte beyond the reply, even though "DATA"
  // arrived together with it.
  EXPECT_EQ(Sock.LineBuffer(), "");
  EXPECT_EQ(Sock.RecvBufferStr(4, 3000), "DATA");
}

TEST(SocksConnect, FieldsTooLongForTheirFramingAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* What;
    Settings With;
    std::string Host;
  };
  // 256 is one more than a length byte can express. In version 4 a zero byte ends a field, so one
  // inside the text would cut it short and shift what follows. These strings are built with an
  // explicit length, since the constructor would otherwise stop at the zero byte.
  const Case Cases[] = {
      {"socks5 host name of 256 bytes", {}, std::string(256, 'h')},
      {"socks5 user name of 256 bytes", {ST_Socks5, std::string(256, 'u'), "p", true}, "10.0.0.1"},
      {"socks5 password of 256 bytes", {ST_Socks5, "u", std::string(256, 'p'), true}, "10.0.0.1"},
      {"socks4 user id with NUL", {ST_Socks4, std::string("a\0b", 3), "", true}, "10.0.0.1"},
      {"socks4a host name with NUL", {ST_Socks4, "", "", true}, std::string("a\0.example", 10)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // This proxy would grant a version 5 request, so the error can only come from the client's own
    // check.
    ScriptedPeer Peer({Proxy(Hex("05 00") + kGranted5, Then::Wait)});
    TTCPBlockSocket Sock;
    UseProxy(Sock, Peer);
    Apply(Sock, C.With);
    Sock.Connect(C.Host, "80");
    EXPECT_EQ(Sock.LastError(), WSAEINVAL);
    EXPECT_EQ(Sock.Socket(), INVALID_SOCKET);  // not even connected to the proxy
    EXPECT_EQ(Peer.Accepts(), 0);
  }
}

TEST(SocksConnect, ALaterDirectConnectionReportsItsOwnPeer) {
  ScriptedPeer Peer({Proxy(Hex("05 00") + kGranted5)});
  ScriptedPeer Direct({{Sleep(5000)}});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Peer);
  Sock.Connect("example.com", "443");
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  Sock.CloseSocket();
  // Closing keeps reporting the proxied connection that was made last.
  EXPECT_EQ(Sock.GetRemoteSinIP(), "example.com");
  Sock.SetSocksIP("");
  Sock.Connect(Direct.Host(), std::to_string(Direct.Port()));
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  // The addresses taken from the earlier SOCKS reply must give way to those of the live
  // connection, or the socket would go on naming example.com.
  EXPECT_FALSE(Sock.UsingSocks());
  EXPECT_EQ(Sock.GetRemoteSinIP(), cLocalhost);
  EXPECT_EQ(Sock.GetRemoteSinPort(), Direct.Port());
  EXPECT_EQ(Sock.GetLocalSinIP(), cLocalhost);
}

TEST(SocksConnect, AnAdoptedHandleReportsItsOwnPeer) {
  ScriptedPeer Peer({Proxy(Hex("05 00") + kGranted5)});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Peer);
  Sock.Connect("example.com", "443");
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  Sock.CloseSocket();
  TTCPBlockSocket Listener;
  Listener.Bind(cLocalhost, "0");
  Listener.Listen();
  TTCPBlockSocket Client;
  // The connect completes before Accept is called, because the system finishes it in the
  // listener's queue; one thread is therefore enough.
  Client.Connect(cLocalhost, std::to_string(Listener.GetLocalSinPort()));
  ASSERT_EQ(Client.LastError(), 0) << Client.LastErrorDesc();
  // The handle replaces a connection made through the proxy, so this checks that adopting it
  // discards the stored SOCKS addresses.
  Sock.SetSocket(Listener.Accept());
  EXPECT_FALSE(Sock.UsingSocks());
  EXPECT_EQ(Sock.GetRemoteSinIP(), cLocalhost);
  // The accepted side's remote port is the client's local port, a number that the old connection's
  // 443 cannot match by accident.
  EXPECT_EQ(Sock.GetRemoteSinPort(), Client.GetLocalSinPort());
}

TEST(SocksCoding, RequestAddresses) {
  struct Case {
    Settings With;
    std::string IP;
    std::string Port;
    // The part of a request that follows the version and command bytes: address and port in
    // version 5; port, address, user id and possibly a host name in version 4.
    std::string Coded;
  };
  const Case Cases[] = {
      {{}, "192.168.1.10", "8080", Hex("01 C0 A8 01 0A 1F 90")},
      {{}, "fe80::1", "443", Hex("04 FE 80 00 00 00 00 00 00 00 00 00 00 00 00 00 01 01 BB")},
      {{}, "a.example", "https", Hex("03 09") + "a.example" + Hex("01 BB")},
      {{}, "::ffff:1.2.3.4", "1", Hex("03 0E") + "::ffff:1.2.3.4" + Hex("00 01")},
      {{ST_Socks4, "id", "", true}, "10.0.0.1", "80", Hex("00 50 0A 00 00 01") + "id" + Hex("00")},
      {{ST_Socks4, "", "", true}, "h.example", "80",
       Hex("00 50 00 00 00 01 00") + "h.example" + Hex("00")},
  };
  for (const Case& C : Cases) {
    // Coding needs no connection, so a bare socket object is enough.
    TSocksBlockSocket Sock;
    Apply(Sock, C.With);
    EXPECT_EQ(Sock.SocksCode(C.IP, C.Port), C.Coded) << C.IP;
  }
}

TEST(SocksCoding, ReplyAddresses) {
  struct Case {
    TSocksType Type;
    std::string Reply;
    std::string IP;
    std::string Port;
  };
  // A reply that is too short or has an unknown address type yields no address and port "0". An
  // empty host name is valid and keeps its port, so the port tells the two apart. In the IPv6 row
  // the first of two equally long runs of zeros is shortened.
  const Case Cases[] = {
      {ST_Socks5, Hex("05 00 00 01 C0 A8 01 02 1F 90"), "192.168.1.2", "8080"},
      {ST_Socks5, Hex("05 00 00 03 04") + "name" + Hex("00 50"), "name", "80"},
      {ST_Socks5, Hex("05 00 00 03 00 00 50"), "", "80"},
      {ST_Socks5, Hex("05 00 00 04 20 01 0D B8 00 00 00 00 00 01 00 00 00 00 00 01 01 BB"),
       "2001:db8::1:0:0:1", "443"},
      {ST_Socks5, Hex("05 00 00 01 C0 A8 01 02 1F"), "", "0"},  // too short
      {ST_Socks5, Hex("05 00 00 03 05") + "name" + Hex("00 50"), "", "0"},  // name cut short
      {ST_Socks5, Hex("05 00 00 04 00 00"), "", "0"},
      {ST_Socks5, Hex("05 00 00 09 00 00 00 00 00 00"), "", "0"},  // unknown type
      {ST_Socks5, Hex("05 00"), "", "0"},
      {ST_Socks4, Hex("00 5A 1F 90 7F 00 00 01"), "127.0.0.1", "8080"},
      {ST_Socks4, Hex("00 5A 1F 90 7F 00 00"), "", "0"},
  };
  for (const Case& C : Cases) {
    TSocksBlockSocket Sock;
    Sock.SetSocksType(C.Type);
    Sock.SocksDecode(C.Reply);
    EXPECT_EQ(Sock.SocksResponseIP(), C.IP) << C.Reply.size() << " bytes";
    EXPECT_EQ(Sock.SocksResponsePort(), C.Port) << C.Reply.size() << " bytes";
  }
}

namespace {

// A socket bound to loopback, so that the bind request names an address.
void BindToLoopback(TTCPBlockSocket& Sock) {
  Sock.Bind(cLocalhost, "0");
  // A failed assertion here leaves only this helper; the calling test goes on.
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
}

}  // namespace

TEST(SocksListen, BindCommandThenTheIncomingConnection) {
  struct Case {
    const char* What;
    TSocksType Type;
    std::string FirstReply;
    std::string SecondReply;
    std::string ListenIP;  // as the local reader reports it
    int ListenPort;
    std::string PeerIP;
    int PeerPort;
  };
  const Case Cases[] = {
      {"socks5", ST_Socks5, Hex("05 00 00 01 7F 00 00 02 12 34"),
       Hex("05 00 00 01 0A 01 02 03 56 78"), "127.0.0.2", 0x1234, "10.1.2.3", 0x5678},
      {"socks5, proxy listens on every interface", ST_Socks5, Hex("05 00 00 01 00 00 00 00 12 34"),
       Hex("05 00 00 03 04") + "peer" + Hex("56 78"), "localhost", 0x1234, "peer", 0x5678},
      {"socks4", ST_Socks4, Hex("00 5A 12 34 7F 00 00 02"), Hex("00 5A 56 78 0A 01 02 03"),
       "127.0.0.2", 0x1234, "10.1.2.3", 0x5678},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    PeerScript Script;
    // The counts must match the request lengths. Version 5 sends a greeting of 3 bytes and then 4
    // + 4 + 2 = 10; version 4 sends 2 + 2 + 4 bytes and the zero that ends an empty user id, 9 in
    // all.
    if (C.Type == ST_Socks5) Script = {RecvBytes(3), Send(Hex("05 00")), RecvBytes(10)};
    else Script = {RecvBytes(9)};
    // The second reply and "hello" leave in one piece, so Accept has to stop exactly at the end of
    // the reply or the line read later is damaged.
    Script.insert(Script.end(), {Send(C.FirstReply), Sleep(100), Send(C.SecondReply + "hello\r\n"),
                                 RecvUntil("world\n"), Close()});
    ScriptedPeer Peer({Script});
    TTCPBlockSocket Sock;
    BindToLoopback(Sock);
    // Has to be read before Listen, after which the socket reports the port on the proxy's side.
    const int BoundPort = Sock.GetLocalSinPort();
    Sock.SetSocksIP("localhost");  // resolves locally; also the name a 0.0.0.0 reply stands for
    Sock.SetSocksPort(std::to_string(Peer.Port()));
    Sock.SetSocksType(C.Type);
    Sock.Listen();
    ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
    EXPECT_EQ(Sock.GetLocalSinIP(), C.ListenIP);
    EXPECT_EQ(Sock.GetLocalSinPort(), C.ListenPort);
    // No peer is known until the second reply arrives in Accept.
    EXPECT_EQ(Sock.GetRemoteSinIP(), "");
    // Accept returns the socket's own handle: the connection to the proxy itself carries the data,
    // and no second socket is made.
    EXPECT_EQ(Sock.Accept(), Sock.Socket());
    ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
    EXPECT_EQ(Sock.GetRemoteSinIP(), C.PeerIP);
    EXPECT_EQ(Sock.GetRemoteSinPort(), C.PeerPort);
    EXPECT_EQ(Sock.RecvString(3000), "hello");
    Sock.SendString("world\n");
    EXPECT_EQ(Sock.LastError(), 0);
    // The two bytes of the port the system chose, as they must appear in the bind request.
    const std::string PortBytes = CodeInt(static_cast<uint16_t>(BoundPort));
    // The second byte of each request, 02, is the bind command, where a connect sends 01.
    const std::string Request = C.Type == ST_Socks5
                                    ? Hex("05 01 00 05 02 00 01 7F 00 00 01") + PortBytes
                                    : Hex("04 02") + PortBytes + Hex("7F 00 00 01 00");
    EXPECT_EQ(ReceivedAfterClose(Sock, Peer), Request + "world\n");
  }
}

TEST(SocksListen, AnUnboundSocketAnnouncesTheHostName) {
  ScriptedPeer Peer({Proxy(Hex("05 00 05 00 00 01 7F 00 00 02 12 34"))});
  TTCPBlockSocket Sock;
  UseProxy(Sock, Peer);
  Sock.Listen();
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  const std::string Name = Sock.LocalName();
  // The name's length goes into a single byte of the expected request below, so a longer name
  // could not be compared.
  ASSERT_LE(Name.size(), 255u);
  // Address type 03 announces a host name, and the closing zeros are the port, as an unbound
  // socket has none to give.
  EXPECT_EQ(ReceivedAfterClose(Sock, Peer), Hex("05 01 00 05 02 00 03") +
                                                std::string(1, static_cast<char>(Name.size())) +
                                                Name + Hex("00 00"));
}

TEST(SocksListen, RefusalsAndTimeouts) {
  struct Case {
    const char* What;
    std::string Replies;
    Then After;
    int ListenError;
    // -1 where Listen already fails and Accept is not called.
    int AcceptError;
  };
  // A refused or impossible bind gives WSANO_RECOVERY, where a refused connect gives
  // WSASYSNOTREADY. Time-outs and closed connections keep the codes they have there.
  const Case Cases[] = {
      {"bind refused", Hex("05 00 05 01 00 01 00 00 00 00 00 00"), Then::Wait, WSANO_RECOVERY, -1},
      {"no method", Hex("05 FF"), Then::Wait, WSANO_RECOVERY, -1},
      {"no first reply", Hex("05 00"), Then::Wait, WSAETIMEDOUT, -1},
      {"second reply refuses", Hex("05 00") + Hex("05 00 00 01 7F 00 00 02 12 34") +
                                   Hex("05 04 00 01 00 00 00 00 00 00"),
       Then::Wait, 0, WSANO_RECOVERY},
      {"no second reply", Hex("05 00") + Hex("05 00 00 01 7F 00 00 02 12 34"), Then::Wait, 0,
       WSAETIMEDOUT},
      {"second reply cut short", Hex("05 00") + Hex("05 00 00 01 7F 00 00 02 12 34") + Hex("05 00"),
       Then::Close, 0, WSAECONNRESET},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ScriptedPeer Peer({Proxy(C.Replies, C.After)});
    TTCPBlockSocket Sock;
    BindToLoopback(Sock);
    // Set after the bind, so that the local address is already fixed when the proxy comes into
    // play.
    UseProxy(Sock, Peer, 300);
    Sock.Listen();
    EXPECT_EQ(Sock.LastError(), C.ListenError) << Sock.LastErrorDesc();
    if (C.ListenError != 0) continue;
    EXPECT_EQ(Sock.Accept(), INVALID_SOCKET);
    EXPECT_EQ(Sock.LastError(), C.AcceptError) << Sock.LastErrorDesc();
  }
}

// SocksTimeout bounds each reply as a whole: a proxy that sends every
// byte in time for a per-byte limit still runs out of it.
TEST(SocksConnect, TheTimeLimitBoundsAWholeReplyNotEachPiece) {
  // Ten pieces with 350 ms between them take at least 9 * 350 = 3150 ms, and the eight of version
  // 4 take 2450 ms. Both exceed the limit of 1500 ms, though no single gap comes near it.
  std::vector<std::string> Dripped;
  for (char C : kGranted5) Dripped.emplace_back(1, C);
  std::vector<std::string> DrippedV4;
  for (char C : kGranted4) DrippedV4.emplace_back(1, C);
  struct Case {
    const char* What;
    PeerScript Script;
    TSocksType Type;
    bool Listening;
  };
  const Case Cases[] = {
      {"socks5 connect reply", {Send(Hex("05 00")), SendPieces(Dripped, 350), Sleep(5000)},
       ST_Socks5, false},
      {"socks4 connect reply", {SendPieces(DrippedV4, 350), Sleep(5000)}, ST_Socks4, false},
      {"socks5 bind, second reply",
       {Send(Hex("05 00") + Hex("05 00 00 01 7F 00 00 02 12 34")), SendPieces(Dripped, 350),
        Sleep(5000)},
       ST_Socks5, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ScriptedPeer Peer({C.Script});
    TTCPBlockSocket Sock;
    if (C.Listening) BindToLoopback(Sock);
    UseProxy(Sock, Peer, 1500);
    Sock.SetSocksType(C.Type);
    if (C.Listening) {
      Sock.Listen();
      // The first bind reply arrives in one piece, so Listen must succeed; the slow second reply
      // then falls to Accept alone.
      ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
      EXPECT_EQ(Sock.Accept(), INVALID_SOCKET);
    } else {
      Sock.Connect("10.0.0.1", "80");
    }
    EXPECT_EQ(Sock.LastError(), WSAETIMEDOUT) << Sock.LastErrorDesc();
  }
}

TEST(SocksHttpClient, SocksSettingsServeEveryTransactionAndReuseFollowsTheTarget) {
  const std::string Response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // One SOCKS connection per target; two requests on the first.
  const PeerScript ToTarget = {RecvBytes(3),  Send(Hex("05 00")),      RecvBytes(10),
                               Send(kGranted5), RecvUntil("\r\n\r\n"), Send(Response),
                               RecvUntil("\r\n\r\n"), Send(Response),  Sleep(5000)};
  // Two scripts allow two connections, one for each target host.
  ScriptedPeer Peer({ToTarget, ToTarget});
  THTTPClient Http;
  Http.SetProtocol("1.1");
  // The settings are made once on the client's own socket and must survive its reconnect to the
  // second target.
  Http.Sock()->SetSocksIP(Peer.Host());
  Http.Sock()->SetSocksPort(std::to_string(Peer.Port()));
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://10.0.0.1/a"));
  EXPECT_EQ(Http.Document().DataString(), "ok");
  // Emptied so that the "ok" of the previous answer cannot satisfy the next check.
  Http.Document().Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://10.0.0.1/b"));
  EXPECT_EQ(Http.Document().DataString(), "ok");
  // Still one connection after two requests, so the second one reused the tunnel to the same host.
  EXPECT_EQ(Peer.Accepts(), 1);
  Http.Document().Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://10.0.0.2/c"));
  // A tunnel leads to one target only, so another host needs a new connection even though the
  // proxy is the same.
  EXPECT_EQ(Peer.Accepts(), 2);
  const std::string First = Peer.Received(0);
  // The request line holds just the path, as for a direct connection, because the SOCKS request
  // has already named the target.
  EXPECT_THAT(First, ::testing::StartsWith(Hex("05 01 00") + Hex("05 01 00 01 0A 00 00 01 00 50") +
                                           "GET /a HTTP/1.1\r\n"));
  // The second request follows the first one's blank line directly, with no SOCKS bytes in
  // between.
  EXPECT_THAT(First, ::testing::HasSubstr("\r\n\r\nGET /b HTTP/1.1\r\n"));
  EXPECT_THAT(Peer.Received(1), ::testing::StartsWith(Hex("05 01 00") +
                                                     Hex("05 01 00 01 0A 00 00 02 00 50") +
                                                     "GET /c HTTP/1.1\r\n"));
}
