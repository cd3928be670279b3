// The client's cookies on the wire: the Cookie line each request carries
// after what earlier replies set, by host, path and scheme, across an
// https -> http redirect, and as the caller edits the public list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cookie_wire.h"
#include "library_tls_server.h"
#include "pxnet/httpclient.h"
#include "pxnet/tls_library.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

using namespace pxtest::step;
using pxnet::THTTPClient;
using pxtest::CookieLineOf;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kEnd = "\r\n\r\n";

PeerScript Exchange(const std::string& Reply) { return {RecvUntil(kEnd), Send(Reply), Close()}; }

}  // namespace

// Each row a request (names resolved to the peer), the Cookie line it
// must carry, and the Set-Cookie lines of its reply.
TEST(HttpCookieScope, EachRequestCarriesTheCookiesOfItsHostAndPath) {
  struct TRow {
    const char* Address;  // host and path
    const char* Sent;
    std::vector<std::string> Set;
  };
  const std::vector<TRow> Rows = {
      {"www.example.test/ck/first", "",
       {"path=1; Path=/elsewhere", "dflt=2", "dom=3; Domain=example.test; Path=/", "host=4; Path=/",
        "bad=5; Domain=other.test", "sfx=6; Domain=test", "sec=7; Secure", "SID=8; Path=/", "sid=9; Path=/"}},
      {"www.example.test/ck/page", "dflt=2; dom=3; host=4; SID=8; sid=9", {}},
      {"api.example.test/ck/page", "dom=3", {"api=10; Path=/"}},
      {"www.example.test/elsewhere/x", "path=1; dom=3; host=4; SID=8; sid=9", {}},
      {"www.example.test/ckx", "dom=3; host=4; SID=8; sid=9", {"host=gone; Max-Age=0"}},
      {"example.test/", "dom=3", {}},
      {"other.test/", "", {}},
      {"api.example.test/", "dom=3; api=10", {}},
      {"www.example.test/", "dom=3; SID=8; sid=9", {}},
  };
  std::vector<PeerScript> Scripts;
  for (const TRow& Row : Rows) Scripts.push_back(Exchange(pxtest::SetCookieReply(Row.Set)));
  ScriptedPeer Peer(Scripts);
  const std::string Port = std::to_string(Peer.Port());
  THTTPClient Http;
  Http.SetTimeout(5000);
  for (const char* Host : {"www.example.test", "api.example.test", "example.test", "other.test"})
    Http.AddResolve(Host, Port, "127.0.0.1");
  for (size_t i = 0; i < Rows.size(); ++i) {
    const std::string Address = Rows[i].Address;
    const std::string Url = "http://" + Address.substr(0, Address.find('/')) + ":" + Port +
                            Address.substr(Address.find('/'));
    Http.Clear();
    ASSERT_TRUE(Http.HTTPMethod("GET", Url)) << Url;
    EXPECT_EQ(CookieLineOf(Peer.Received(static_cast<int>(i))), Rows[i].Sent) << Url;
  }
}

// The public list shows every cookie; what the caller does to it reaches
// the jar: a changed value keeps the cookie's scope, a removed line forgets
// it, an added line goes to every host, before the jar's cookies.
TEST(HttpCookieScope, CallerEditsOfTheListReachTheCookies) {
  const PeerScript Empty = Exchange(pxtest::SetCookieReply({}));
  ScriptedPeer Peer({Exchange(pxtest::SetCookieReply({"s=1", "t=2"})), Empty, Empty, Empty});
  const std::string Port = std::to_string(Peer.Port());
  const std::string Setter = "http://127.0.0.1:" + Port + "/";
  const std::string Other = "http://localhost:" + Port + "/";
  THTTPClient Http;
  Http.SetTimeout(5000);
  ASSERT_TRUE(Http.HTTPMethod("GET", Setter));
  ASSERT_THAT(Http.Cookies().Lines(), ElementsAre("s=1", "t=2"));
  Http.Cookies()[0] = "s=changed";
  Http.Cookies().Delete(1);
  Http.Cookies().Add("mine=1");
  ASSERT_TRUE(Http.HTTPMethod("GET", Setter));
  EXPECT_EQ(CookieLineOf(Peer.Received(1)), "mine=1; s=changed");
  ASSERT_TRUE(Http.HTTPMethod("GET", Other));
  EXPECT_EQ(CookieLineOf(Peer.Received(2)), "mine=1");
  EXPECT_THAT(Http.Cookies().Lines(), ElementsAre("s=changed", "mine=1"));
  EXPECT_EQ(Http.CookieFileText(), "# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\ts\tchanged\n");
  Http.Cookies().Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Setter));
  EXPECT_EQ(CookieLineOf(Peer.Received(3)), "");
  EXPECT_EQ(Http.CookieFileText(), "# Netscape HTTP Cookie File\n");
}

// A Secure cookie set over https goes back over https only: not after a
// redirect to http on the same host, which gets the others.
TEST(HttpCookieScope, SecureCookiesStayOffPlainHttpAcrossARedirect) {
  if (const std::string Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  pxnet::EnsureNetModules();
  if (!pxnet::IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  ScriptedPeer Plain({Exchange(pxtest::SetCookieReply({"late=3; Secure"}))});
  const std::string PlainUrl = "http://localhost:" + std::to_string(Plain.Port()) + "/after";
  THTTPClient Http;
  Http.SetTimeout(5000);
  Http.SetFollowRedirects(true);
  Http.Sock()->SSL()->SetCertCAFile(Tls.CaFile());
  {
    pxtest::LibraryTlsServer Login(Tls.ServerCert(), Tls.ServerKey(),
                                   "HTTP/1.0 302 Found\r\nSet-Cookie: s=1; Secure\r\nSet-Cookie: p=2\r\n"
                                   "Location: " + PlainUrl + "\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(Http.HTTPMethod("GET", "https://localhost:" + Login.Port() + "/login"))
        << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.RedirectCount(), 1);
  }
  EXPECT_EQ(CookieLineOf(Plain.Received(0)), "p=2");
  EXPECT_THAT(Http.Cookies().Lines(), ElementsAre("s=1", "p=2"));
  pxtest::LibraryTlsServer Again(Tls.ServerCert(), Tls.ServerKey(), pxtest::SetCookieReply({}));
  ASSERT_TRUE(Http.HTTPMethod("GET", "https://localhost:" + Again.Port() + "/"));
  EXPECT_EQ(CookieLineOf(Again.Request()), "s=1; p=2");
}
