// Connecting, fetching and listening through real SOCKS proxies on
// loopback: danted (SOCKS 4 and 5, connect and bind), microsocks (SOCKS 5
// with a password) and an ssh dynamic forward (SOCKS 4a host names).
#include <gtest/gtest.h>

#include <string>

#include "nginx_server.h"
#include "pxnet/httpclient.h"
#include "pxnet/tls_library.h"
#include "socks_proxies.h"
#include "tls_fixtures.h"

using namespace pxnet;

namespace {

const std::string kPage = "<p>through the proxy</p>\n";

// How a test reaches its proxy. The defaults ask for SOCKS 5, with host names left to the proxy
// and no credentials. ProxyResolves together with ST_Socks4 asks for the 4a form, in which the
// name itself travels to the proxy.
struct Route {
  TSocksType Type = ST_Socks5;
  bool ProxyResolves = true;
  std::string User;
  std::string Pass;
};

// Has to run before HTTPMethod or Listen, since those open the connection and need the route by
// then. Only the way to the proxy is set here; the target still comes from the URL.
void UseSocks(TTCPBlockSocket& Sock, int ProxyPort, const Route& R) {
  Sock.SetSocksIP(cLocalhost);
  Sock.SetSocksPort(std::to_string(ProxyPort));
  Sock.SetSocksType(R.Type);
  Sock.SetSocksResolver(R.ProxyResolves);
  Sock.SetSocksUsername(R.User);
  Sock.SetSocksPassword(R.Pass);
  Sock.SetSocksTimeout(10000);
}

std::string Body(THTTPClient& Http) { return Http.Document().DataString(); }

class RealSocks : public ::testing::Test {
 protected:
  // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies can rely
  // on a started server.
  void SetUp() override {
    if (const std::string Why = pxtest::NginxServer::Unavailable(); !Why.empty())
      GTEST_SKIP() << Why;
    Nginx.AddFile("page.html", kPage);
    ASSERT_TRUE(Nginx.Start()) << Nginx.Error();
  }
  std::string PageUrl(const std::string& Host) const {
    return "http://" + Host + ":" + std::to_string(Nginx.Port()) + "/page.html";
  }
  pxtest::NginxServer Nginx;
};

// A macro because GTEST_SKIP returns from the function it stands in; in a helper function it would
// leave only the helper and the test would go on. Why is scoped to the if, so one test can use the
// macro several times.
#define SKIP_UNLESS_AVAILABLE(Proxy)                                                  \
  if (const std::string Why = Proxy::Unavailable(); !Why.empty()) GTEST_SKIP() << Why

}  // namespace

TEST_F(RealSocks, HttpThroughDante) {
  SKIP_UNLESS_AVAILABLE(pxtest::DanteProxy);
  pxtest::DanteProxy Dante;
  ASSERT_TRUE(Dante.Start()) << Dante.Error();
  struct Case {
    const char* What;
    Route Via;
    std::string Host;
  };
  // SOCKS 4 with a name for the proxy to resolve is left out here, as Dante refuses it;
  // DanteRefusesSocks4aHostNames covers that.
  const Case Cases[] = {
      {"socks5 to an address", {ST_Socks5, true, "", ""}, "127.0.0.1"},
      {"socks5, the proxy resolves", {ST_Socks5, true, "", ""}, "localhost"},
      {"socks5, the client resolves", {ST_Socks5, false, "", ""}, "localhost"},
      {"socks4 to an address", {ST_Socks4, true, "", ""}, "127.0.0.1"},
      {"socks4, the client resolves", {ST_Socks4, false, "", ""}, "localhost"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // A fresh client for each case, so no open connection or earlier route can carry over.
    THTTPClient Http;
    UseSocks(*Http.Sock(), Dante.Port(), C.Via);
    ASSERT_TRUE(Http.HTTPMethod("GET", PageUrl(C.Host)))
        << Http.Sock()->LastError() << " " << Http.Sock()->LastErrorDesc() << "\n" << Dante.Logs();
    EXPECT_EQ(Http.ResultCode(), 200);
    EXPECT_EQ(Body(Http), kPage);
    TTCPBlockSocket& Sock = *Http.Sock();
    EXPECT_TRUE(Sock.UsingSocks());
    // The remote address is expected as it was asked for: localhost stays localhost, even in the
    // cases where the client resolves it.
    EXPECT_EQ(Sock.GetRemoteSinIP(), C.Host);
    EXPECT_EQ(Sock.GetRemoteSinPort(), Nginx.Port());
    // The proxy's own end of its connection to the server.
    EXPECT_EQ(Sock.GetLocalSinIP(), "127.0.0.1");
    EXPECT_GT(Sock.GetLocalSinPort(), 0);
    EXPECT_NE(Sock.GetLocalSinPort(), Dante.Port());
  }
}

TEST_F(RealSocks, DanteRefusesSocks4aHostNames) {
  SKIP_UNLESS_AVAILABLE(pxtest::DanteProxy);
  pxtest::DanteProxy Dante;
  ASSERT_TRUE(Dante.Start()) << Dante.Error();
  THTTPClient Http;
  UseSocks(*Http.Sock(), Dante.Port(), {ST_Socks4, true, "", ""});
  EXPECT_FALSE(Http.HTTPMethod("GET", PageUrl("localhost")));
  EXPECT_EQ(Http.Sock()->LastError(), WSASYSNOTREADY);
  // 91 is the SOCKS 4 reply for a request rejected or failed. LastError alone would not tell, as
  // wrong credentials on SOCKS 5 give the same WSASYSNOTREADY.
  EXPECT_EQ(Http.Sock()->SocksLastError(), 91);
}

TEST_F(RealSocks, MicrosocksChecksTheCredentials) {
  SKIP_UNLESS_AVAILABLE(pxtest::MicrosocksProxy);
  pxtest::MicrosocksProxy Micro;
  ASSERT_TRUE(Micro.Start("pxuser", "pxsecret")) << Micro.Error();
  struct Case {
    const char* What;
    std::string User;
    std::string Pass;
    int Error;
  };
  const Case Cases[] = {
      {"right credentials", "pxuser", "pxsecret", 0},
      {"wrong password", "pxuser", "wrong", WSASYSNOTREADY},
      {"no credentials", "", "", WSASYSNOTREADY},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    THTTPClient Http;
    UseSocks(*Http.Sock(), Micro.Port(), {ST_Socks5, true, C.User, C.Pass});
    const bool Fetched = Http.HTTPMethod("GET", PageUrl("localhost"));
    EXPECT_EQ(Http.Sock()->LastError(), C.Error) << Http.Sock()->LastErrorDesc();
    // Return value and error must agree: the right credentials give 0 and true, the other two
    // cases WSASYSNOTREADY and false.
    EXPECT_EQ(Fetched, C.Error == 0);
    if (Fetched) {
      EXPECT_EQ(Body(Http), kPage);
    }
  }
}

TEST_F(RealSocks, SshForwardTakesSocks4aHostNames) {
  SKIP_UNLESS_AVAILABLE(pxtest::SshSocksForward);
  pxtest::SshSocksForward Ssh;
  ASSERT_TRUE(Ssh.Start()) << Ssh.Error();
  // Both types share one running forward and leave the name localhost to it; with ST_Socks4 this
  // is the kind of request that Dante refuses.
  for (TSocksType Type : {ST_Socks4, ST_Socks5}) {
    SCOPED_TRACE(Type == ST_Socks4 ? "socks4a" : "socks5");
    THTTPClient Http;
    UseSocks(*Http.Sock(), Ssh.Port(), {Type, true, "", ""});
    ASSERT_TRUE(Http.HTTPMethod("GET", PageUrl("localhost")))
        << Http.Sock()->LastError() << " " << Http.Sock()->LastErrorDesc() << "\n" << Ssh.Logs();
    EXPECT_EQ(Body(Http), kPage);
    EXPECT_EQ(Http.Sock()->GetRemoteSinIP(), "localhost");
  }
}

// Uses its own server rather than the RealSocks fixture, whose SetUp already starts nginx without
// TLS; here EnableTls comes before Start.
TEST(RealSocksTls, HttpsThroughSocks5) {
  SKIP_UNLESS_AVAILABLE(pxtest::DanteProxy);
  SKIP_UNLESS_AVAILABLE(pxtest::NginxServer);
  SKIP_UNLESS_AVAILABLE(pxtest::TlsMaterial);
  EnsureNetModules();
  if (!IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  pxtest::NginxServer Nginx;
  Nginx.EnableTls(pxtest::TestTls().ServerChain(), pxtest::TestTls().ServerKey());
  Nginx.AddFile("page.html", kPage);
  ASSERT_TRUE(Nginx.Start()) << Nginx.Error();
  pxtest::DanteProxy Dante;
  ASSERT_TRUE(Dante.Start()) << Dante.Error();
  THTTPClient Http;
  UseSocks(*Http.Sock(), Dante.Port(), {ST_Socks5, true, "", ""});
  Http.Sock()->SSL()->SetCertCAFile(pxtest::TestTls().CaFile());
  // Verified against the name the proxy was asked for.
  Http.Sock()->SSL()->SetVerifyCert(true);
  const std::string Url = "https://localhost:" + std::to_string(Nginx.Port()) + "/page.html";
  ASSERT_TRUE(Http.HTTPMethod("GET", Url))
      << Http.Sock()->LastError() << " " << Http.Sock()->LastErrorDesc() << "\n" << Dante.Logs();
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Body(Http), kPage);
  EXPECT_TRUE(Http.Sock()->UsingSocks());
}

// SOCKS bind in three steps: Listen makes the proxy open a port, Peer connects to it directly, and
// Accept waits for the proxy to report that connection. Each type gets a new Listener, since one
// bind request takes one connection.
TEST(RealSocksBind, ListenAndAcceptThroughDante) {
  SKIP_UNLESS_AVAILABLE(pxtest::DanteProxy);
  pxtest::DanteProxy Dante;
  ASSERT_TRUE(Dante.Start()) << Dante.Error();
  for (TSocksType Type : {ST_Socks5, ST_Socks4}) {
    SCOPED_TRACE(Type == ST_Socks4 ? "socks4" : "socks5");
    TTCPBlockSocket Listener;
    Listener.Bind(cLocalhost, "0");
    UseSocks(Listener, Dante.Port(), {Type, true, "", ""});
    Listener.Listen();
    ASSERT_EQ(Listener.LastError(), 0) << Listener.LastErrorDesc() << "\n" << Dante.Logs();
    // Where the proxy listens for us.
    const std::string ListenIP = Listener.GetLocalSinIP();
    const int ListenPort = Listener.GetLocalSinPort();
    EXPECT_EQ(ListenIP, cLocalhost);
    ASSERT_GT(ListenPort, 0);
    EXPECT_NE(ListenPort, Dante.Port());

    TTCPBlockSocket Peer;
    Peer.Connect(ListenIP, std::to_string(ListenPort));
    ASSERT_EQ(Peer.LastError(), 0) << Peer.LastErrorDesc();
    // The accepted connection arrives over the connection to the proxy that is already held, so
    // Accept gives back the listener's own handle instead of a new one.
    EXPECT_EQ(Listener.Accept(), Listener.Socket());
    ASSERT_EQ(Listener.LastError(), 0) << Listener.LastErrorDesc() << "\n" << Dante.Logs();
    EXPECT_EQ(Listener.GetRemoteSinIP(), Peer.GetLocalSinIP());
    EXPECT_EQ(Listener.GetRemoteSinPort(), Peer.GetLocalSinPort());
    EXPECT_EQ(Listener.GetLocalSinPort(), ListenPort);

    Peer.SendString("from the peer\r\n");
    // RecvString is expected to drop the line end. Both directions are tried, as the proxy has to
    // relay each of them.
    EXPECT_EQ(Listener.RecvString(5000), "from the peer");
    Listener.SendString("from the listener\r\n");
    EXPECT_EQ(Peer.RecvString(5000), "from the listener");
  }
}
