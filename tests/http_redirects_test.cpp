// Redirects: the rules of pxnet/redirects.h, and the client following
// them when asked, against scripted peers on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pxnet/httpclient.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"
#include "scripted_peer.h"

namespace {

using namespace pxtest::step;
using pxnet::THTTPClient;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kEnd = "\r\n\r\n";
const std::string kDone = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone";

// The script of one connection: read the request up to its empty line, answer, close. As the peer
// closes after each reply, every hop needs a new connection, and Accepts() counts the requests
// made.
PeerScript Exchange(const std::string& Reply) { return {RecvUntil(kEnd), Send(Reply), Close()}; }

// Content-Length is taken from Body, so it is 0 for the default empty one. The reason phrase is
// the same for every status, so the client has to go by the number.
std::string Redirect(int Status, const std::string& Location, const std::string& Body = "") {
  return "HTTP/1.0 " + std::to_string(Status) + " Moved\r\nLocation: " + Location +
         "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// The + 2 keeps the CR LF of the last header line, so a search for "\r\nName: value\r\n" also
// finds a line that ends the block. Request must hold its empty line.
std::string HeaderBlockOf(const std::string& Request) { return Request.substr(0, Request.find(kEnd) + 2); }

// ---------------------------------------------------------------- the rules

TEST(RedirectRules, RedirectStatuses) {
  for (int Status : {301, 302, 303, 307, 308}) EXPECT_TRUE(pxnet::IsRedirectStatus(Status)) << Status;
  // 300, 304, 305 and 306 are 3xx as well, so a test for the range 300 to 399 would not do.
  for (int Status : {200, 300, 304, 305, 306, 309, 404}) EXPECT_FALSE(pxnet::IsRedirectStatus(Status)) << Status;
}

// A scheme starts with a letter and ends at a colon that comes before any slash. So
// "localhost:80/x" reads as scheme "localhost", while "./localhost:80/x" and "/p:q" have none. The
// case of the letters is kept.
TEST(RedirectRules, ReferenceSchemeIsReadByItsSyntax) {
  struct Case {
    std::string Reference, Scheme;
  };
  const std::vector<Case> Cases = {
      {"http://h/x", "http"},      {"HTTPS://h/", "HTTPS"},        {"localhost:80/x", "localhost"},
      {"a+b-.c:z", "a+b-.c"},      {"./localhost:80/x", ""},       {"1x:y", ""},
      {"/p:q", ""},                {"x", ""},                      {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(pxnet::ReferenceScheme(C.Reference), C.Scheme) << C.Reference;
}

// The last path segment of the base is replaced: "d" against /a/b/c gives /a/b/d. Extra ".." steps
// stop at the root, a fragment is dropped, "?z" replaces only the query, and an empty location
// keeps path and query as they are.
TEST(RedirectRules, LocationsResolveAgainstTheCurrentAddress) {
  struct Case {
    std::string Base, Location, Target;
  };
  const std::string Base = "http://h:1/a/b/c?q";
  const std::vector<Case> Cases = {
      {Base, "http://o/x", "http://o/x"},
      {Base, "HTTPS://O/x", "HTTPS://O/x"},
      {Base, "//o:2/y", "http://o:2/y"},
      {Base, "/p?x", "http://h:1/p?x"},
      {Base, "?z", "http://h:1/a/b/c?z"},
      {Base, "d", "http://h:1/a/b/d"},
      {Base, "../d", "http://h:1/a/d"},
      {Base, "./d/.", "http://h:1/a/b/d/"},
      {Base, "../../../../d", "http://h:1/d"},
      {Base, "d/..", "http://h:1/a/b/"},
      {Base, "d#part", "http://h:1/a/b/d"},
      {Base, "", "http://h:1/a/b/c?q"},
      {"http://h", "x", "http://h/x"},
      {"https://u:p@h/a", "b", "https://u:p@h/b"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(pxnet::ResolveLocation(C.Base, C.Location), C.Target) << C.Base << " + " << C.Location;
}

// RedirectTarget fills Target when it returns true and Refusal when it returns false, so each case
// compares just one of the two. "http:x" passes the scheme check and fails for want of a host.
TEST(RedirectRules, OnlyHttpAndHttpsWithAHostAreFollowed) {
  struct Case {
    std::string Location;
    bool Followed;
    std::string TargetOrRefusal;
  };
  const std::vector<Case> Cases = {
      {"/x", true, "http://h/x"},
      {"HTTPS://o/y", true, "HTTPS://o/y"},
      {"ftp://o/x", false, "unsupported scheme \"ftp\""},
      {"localhost:8080/x", false, "unsupported scheme \"localhost\""},
      {"file:///etc/passwd", false, "unsupported scheme \"file\""},
      {"http:x", false, "no host after \"http:\""},
  };
  for (const Case& C : Cases) {
    std::string Target, Refusal;
    EXPECT_EQ(pxnet::RedirectTarget("http://h/a", C.Location, Target, Refusal), C.Followed) << C.Location;
    EXPECT_EQ(C.Followed ? Target : Refusal, C.TargetOrRefusal) << C.Location;
  }
  // The scheme is compared without regard to case, but as a whole: a name that merely begins with
  // "http" does not count.
  EXPECT_TRUE(pxnet::IsSpokenScheme("hTtP"));
  EXPECT_FALSE(pxnet::IsSpokenScheme("httpx"));
}

// 301 and 302 turn a POST into a GET and leave GET, HEAD and DELETE alone; 303 turns everything
// but HEAD into a GET; 307 and 308 repeat method and body unchanged. Where the method changes to
// GET, the body is dropped.
TEST(RedirectRules, MethodAndBodyAfterEachStatus) {
  struct Case {
    int Status;
    std::string Method;
    bool WithBody;
    std::string NextMethod;
    bool NextWithBody;
  };
  const std::vector<Case> Cases = {
      {301, "POST", true, "GET", false}, {302, "POST", true, "GET", false},
      {301, "GET", false, "GET", false}, {302, "HEAD", false, "HEAD", false},
      {302, "DELETE", false, "DELETE", false},
      {303, "PUT", true, "GET", false},  {303, "DELETE", false, "GET", false},
      {303, "HEAD", false, "HEAD", false}, {307, "POST", true, "POST", true},
      {308, "PUT", true, "PUT", true},   {307, "GET", false, "GET", false},
  };
  for (const Case& C : Cases) {
    const pxnet::TRedirectedRequest Next = pxnet::RequestAfterRedirect(C.Status, C.Method, C.WithBody);
    EXPECT_EQ(Next.Method, C.NextMethod) << C.Status << " " << C.Method;
    EXPECT_EQ(Next.WithBody, C.NextWithBody) << C.Status << " " << C.Method;
  }
}

TEST(RedirectRules, OriginsAndTheLinesBoundToThem) {
  // Scheme and host are lowered, the default port is written out, and user info, path and query
  // are left out, so two spellings of one origin give equal strings.
  EXPECT_EQ(pxnet::AddressOrigin("HTTP://Example.COM/x"), "http://example.com:80");
  EXPECT_EQ(pxnet::AddressOrigin("https://u:p@h:8443/a?b"), "https://h:8443");
  EXPECT_EQ(pxnet::AddressOrigin("https://h/"), "https://h:443");
  // The name is matched whole, ignoring case and the spaces around it. That is why "Cookie2" and
  // "X-Authorization" below are not bound, although they contain a bound name.
  for (const std::string Line : {"Authorization: Basic eA==", " cookie : a=b", "COOKIE:a"})
    EXPECT_TRUE(pxnet::IsOriginBoundHeader(Line)) << Line;
  for (const std::string Line : {"X-Authorization: y", "Cookie2: a", "Accept: */*"})
    EXPECT_FALSE(pxnet::IsOriginBoundHeader(Line)) << Line;
}

// ---------------------------------------------------------------- the client

// A 302 and then the answer: followed only when asked, the last reply
// held, the redirect's own body kept from the sink, the request's
// settings sent again.
TEST(ClientRedirects, AChainEndsAtTheLastReply) {
  for (const bool Follow : {false, true}) {
    for (const bool WithSink : {false, true}) {
      SCOPED_TRACE(std::string(Follow ? "following" : "not following") + (WithSink ? ", sink" : ""));
      // The location is relative, so the second request must go to /dir/next, resolved against
      // /dir/first. The first reply's body "moved" differs from "done", so the checks can tell
      // which of them was delivered.
      ScriptedPeer Peer({Exchange(Redirect(302, "next?x=1", "moved")), Exchange(kDone)});
      THTTPClient Http;
      Http.SetTimeout(5000);
      Http.SetFollowRedirects(Follow);
      std::string Sunk;
      if (WithSink)
        Http.SetBodySink([&](const char* Data, size_t Len) { return Sunk.append(Data, Len), true; });
      Http.Headers().Add("X-Mine: 1");
      Http.SetRangeStart(5);
      ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/dir/first")));
      const std::string Body = WithSink ? Sunk : Http.Document().DataString();
      if (!Follow) {
        EXPECT_EQ(Http.ResultCode(), 302);
        // Without following, the redirect is an ordinary last reply, so its body does reach the
        // document or the sink.
        EXPECT_EQ(Body, "moved");
        EXPECT_EQ(Peer.Accepts(), 1);
        EXPECT_EQ(Http.RedirectCount(), 0);
        EXPECT_EQ(Http.EffectiveURL(), Peer.Url("/dir/first"));
        continue;
      }
      EXPECT_EQ(Http.ResultCode(), 200);
      EXPECT_EQ(Body, "done");
      EXPECT_EQ(Http.RedirectCount(), 1);
      EXPECT_EQ(Http.EffectiveURL(), Peer.Url("/dir/next?x=1"));
      // The headers held are those of the last reply; the Location of the 302 must not linger
      // among them.
      EXPECT_EQ(Http.HeaderValue("Location"), "");
      // The peer works alongside the client, so the test waits until the second connection, index
      // 1, has received data before it reads the request.
      ASSERT_TRUE(Peer.WaitForReceived(1, 1, 5000));
      const std::string Second = Peer.Received(1);
      EXPECT_THAT(Second, StartsWith("GET /dir/next?x=1 HTTP/1.0\r\n"));
      EXPECT_THAT(Second, HasSubstr("\r\nRange: bytes=5-\r\n"));
      EXPECT_THAT(Second, HasSubstr("\r\nX-Mine: 1\r\n"));
      EXPECT_TRUE(Http.RedirectFailure().empty());
    }
  }
  // Following is off unless the caller asks for it.
  EXPECT_FALSE(THTTPClient().FollowRedirects());
}

// What the next request is after each status, for a POST with a body.
TEST(ClientRedirects, MethodAndBodyFollowTheStatus) {
  const std::string Body = "a=1&b=2";
  struct Case {
    int Status;
    std::string NextMethod;
    bool BodyAgain;
  };
  const std::vector<Case> Cases = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Status);
    PeerScript Second = {RecvUntil(kEnd)};
    // The second script reads a body only where one is due; waiting for 7 bytes after a GET
    // without body would hold up the reply.
    if (C.BodyAgain) Second.push_back(RecvBytes(Body.size()));
    Second.push_back(Send(kDone));
    Second.push_back(Close());
    ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(Body.size()), Send(Redirect(C.Status, "/to")), Close()},
                       Second});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetFollowRedirects(true);
    Http.SetMimeType("application/x-www-form-urlencoded");
    // The document carries the request body on the way out and the reply on the way back. For a
    // 307 or 308 the client must therefore still have the 7 bytes after reading the first reply.
    pxnet::WriteStrToStream(Http.Document(), Body);
    ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/form")));
    EXPECT_EQ(Http.ResultCode(), 200);
    EXPECT_EQ(Http.Document().DataString(), "done");
    // Close is the last step of the script, so once connection 1 is closed, Received(1) holds
    // everything the peer read.
    ASSERT_TRUE(Peer.WaitForClosed(1, 5000));
    const std::string Request = Peer.Received(1);
    EXPECT_THAT(Request, StartsWith(C.NextMethod + " /to HTTP/1.0\r\n"));
    if (C.BodyAgain) {
      EXPECT_THAT(Request, HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
      EXPECT_THAT(Request, HasSubstr("\r\nContent-Length: 7\r\n"));
      EXPECT_EQ(Request.substr(Request.find(kEnd) + kEnd.size()), Body);
    } else {
      // Neither Content-Type nor Content-Length may stay behind once the body is dropped, and the
      // check below wants no byte after the empty line.
      EXPECT_THAT(Request, Not(HasSubstr("Content-")));
      EXPECT_EQ(Request.size(), Request.find(kEnd) + kEnd.size());
    }
  }
}

// A body source cannot be rewound: a 307 after it is the last reply,
// while a 303 leads on without body.
TEST(ClientRedirects, AStreamedBodyIsNotSentTwice) {
  for (const int Status : {307, 303}) {
    SCOPED_TRACE(Status);
    ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(3), Send(Redirect(Status, "/to")), Close()},
                       Exchange(kDone)});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetFollowRedirects(true);
    bool Given = false;
    Http.SetBodySource(
        [&](char* Buffer, size_t) -> int64_t {
          // Given stays true after the first call, so a second pass over the source would yield
          // nothing instead of the 3 bytes announced.
          if (Given) return 0;
          Given = true;
          Buffer[0] = 'a', Buffer[1] = 'b', Buffer[2] = 'c';
          return 3;
        },
        3);
    ASSERT_TRUE(Http.HTTPMethod("PUT", Peer.Url("/up")));
    // The call still returns true here: the 307 is handed over as the result, with no second
    // connection opened. The 303 goes on because its GET needs no body.
    if (Status == 307) {
      EXPECT_EQ(Http.ResultCode(), 307);
      EXPECT_EQ(Http.RedirectCount(), 0);
      EXPECT_EQ(Peer.Accepts(), 1);
    } else {
      EXPECT_EQ(Http.ResultCode(), 200);
      EXPECT_EQ(Http.RedirectCount(), 1);
      ASSERT_TRUE(Peer.WaitForClosed(1, 5000));
      EXPECT_THAT(Peer.Received(1), StartsWith("GET /to HTTP/1.0\r\n"));
    }
  }
}

TEST(ClientRedirects, ALoopStopsAtTheBound) {
  // This one script serves every connection, as the peer goes on with its last script by default.
  // Each reply points to the same address again, so only the bound ends the chain.
  ScriptedPeer Peer({Exchange(Redirect(302, "/again"))});
  THTTPClient Http;
  Http.SetTimeout(5000);
  Http.SetFollowRedirects(true);
  Http.SetMaxRedirects(3);
  // The call fails although a complete reply came. Its status, 302, stays readable, and the
  // socket's error text equals RedirectFailure().
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAELOOP);
  EXPECT_EQ(Http.RedirectFailure(), "maximum (3) redirects followed");
  EXPECT_EQ(Http.Sock()->LastErrorDesc(), Http.RedirectFailure());
  EXPECT_EQ(Http.RedirectCount(), 3);
  EXPECT_EQ(Http.ResultCode(), 302);
  // The first request and the 3 redirects followed make 4 connections; the fourth reply is the one
  // that is not followed.
  EXPECT_EQ(Peer.Accepts(), 4);
  EXPECT_EQ(THTTPClient().MaxRedirects(), 20);
}

TEST(ClientRedirects, AnUnspokenSchemeIsRefused) {
  struct Case {
    std::string Location, Refusal;
  };
  // The last location holds "%20" and a plain space: the plain one is what the refusal is about,
  // since it cannot stand in a request line.
  const std::vector<Case> Cases = {
      {"ftp://127.0.0.1/x", "redirect refused: unsupported scheme \"ftp\""},
      {"localhost:80/x", "redirect refused: unsupported scheme \"localhost\""},
      {"http:x", "redirect refused: no host after \"http:\""},
      {"/a%20b c", "redirect refused: address contains a space or control byte"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Location);
    // The peer refuses connections after its one script, so a client that went on by mistake would
    // find no answer. Accepts() of 1 below confirms that the refusal comes before any second
    // connection.
    ScriptedPeer Peer({Exchange(Redirect(301, C.Location))}, {false, ScriptedPeer::AfterLast::Refuse});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetFollowRedirects(true);
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAEINVAL);
    EXPECT_EQ(Http.RedirectFailure(), C.Refusal);
    EXPECT_EQ(Http.Sock()->LastErrorDesc(), C.Refusal);
    // The redirect itself stays the reply held, so a caller can still see what the server
    // answered.
    EXPECT_EQ(Http.ResultCode(), 301);
    EXPECT_EQ(Peer.Accepts(), 1);
  }
}

// The credentials and cookies the caller gave go to the origin given,
// on every hop that stays there, and to no other; what else the caller
// set goes everywhere, and the settings are as given afterwards.
TEST(ClientRedirects, CredentialsStayWithTheOriginGiven) {
  struct Case {
    std::string Name;
    std::string UserInfo;  // in the address given
    std::function<void(THTTPClient&)> Set;
    std::string Line;  // what the origin given receives
  };
  // Each case gives the credentials by another way: in the address, as settings, as a header line,
  // or as a changed request line. The first two must produce the same Authorization line.
  const std::vector<Case> Cases = {
      {"address", "u:p@", [](THTTPClient&) {}, "Authorization: Basic dTpw"},
      {"settings", "", [](THTTPClient& H) { H.SetUserName("u"), H.SetPassword("p"); },
       "Authorization: Basic dTpw"},
      {"header", "", [](THTTPClient& H) { H.Headers().Add("Authorization: Bearer t"); },
       "Authorization: Bearer t"},
      {"cookie header", "", [](THTTPClient& H) { H.Headers().Add("Cookie: s=1"); }, "Cookie: s=1"},
      {"changed line", "", [](THTTPClient& H) { H.ReplaceRequestLine("Authorization", "Bearer r"); },
       "Authorization: Bearer r"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Other has to exist before Given, whose second script carries Other's address. The two listen
    // at the same time, so they are different origins.
    ScriptedPeer Other({Exchange(kDone)});
    ScriptedPeer Given({Exchange(Redirect(302, "/same")), Exchange(Redirect(307, Other.Url("/o")))});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetFollowRedirects(true);
    Http.Headers().Add("X-Mine: 1");
    C.Set(Http);
    const std::string Address = "http://" + C.UserInfo + Given.Authority() + "/";
    ASSERT_TRUE(Http.HTTPMethod("GET", Address));
    EXPECT_EQ(Http.ResultCode(), 200);
    EXPECT_EQ(Http.RedirectCount(), 2);
    EXPECT_EQ(Http.EffectiveURL(), Other.Url("/o"));
    ASSERT_TRUE(Given.WaitForClosed(1, 5000));
    ASSERT_TRUE(Other.WaitForClosed(0, 5000));
    // Hop 0 is the first request and hop 1 the one to /same on the same origin. The CR LF on both
    // sides makes the search match a whole line.
    for (int Hop : {0, 1}) EXPECT_THAT(Given.Received(Hop), HasSubstr("\r\n" + C.Line + "\r\n")) << Hop;
    const std::string Across = HeaderBlockOf(Other.Received(0));
    EXPECT_THAT(Across, HasSubstr("\r\nX-Mine: 1\r\n"));
    // The names alone are searched for, so a line with any other value would fail the test too,
    // while X-Mine above proves that ordinary lines did cross.
    EXPECT_THAT(Across, Not(HasSubstr("Authorization")));
    EXPECT_THAT(Across, Not(HasSubstr("Cookie")));
    if (C.Name == "settings") {
      // Withholding the credentials on the last hop must not clear the caller's own settings.
      EXPECT_EQ(Http.UserName() + ":" + Http.Password(), "u:p");
    }
  }
  // A changed line is the caller's setting again after the chain.
  ScriptedPeer Again({Exchange(kDone)});
  THTTPClient Http;
  Http.SetTimeout(5000);
  Http.ReplaceRequestLine("Authorization", "Bearer r");
  ScriptedPeer Other({Exchange(kDone)});
  ScriptedPeer Given({Exchange(Redirect(302, Other.Url("/o")))});
  Http.SetFollowRedirects(true);
  ASSERT_TRUE(Http.HTTPMethod("GET", Given.Url("/")));
  // The chain before this left the origin given, so the changed line was withheld on its last hop.
  // A fresh call to Again names a new origin, and the line must be sent there.
  ASSERT_TRUE(Http.HTTPMethod("GET", Again.Url("/")));
  ASSERT_TRUE(Again.WaitForClosed(0, 5000));
  EXPECT_THAT(Again.Received(0), HasSubstr("\r\nAuthorization: Bearer r\r\n"));
}

// Deadline is one budget for the chain: a second hop that would fit a
// fresh budget of its own does not fit what the first one left.
TEST(ClientRedirects, TheDeadlineSpansTheChain) {
  ScriptedPeer Peer({{RecvUntil(kEnd), Sleep(1000), Send(Redirect(302, "/slow")), Close()},
                     {RecvUntil(kEnd), Sleep(1000), Send(kDone), Close()}});
  THTTPClient Http;
  Http.SetTimeout(5000);
  Http.SetFollowRedirects(true);
  // Each hop takes about 1000 ms, so either fits into 1600 by itself. The first leaves about 600,
  // and the second runs out of time. SetTimeout's 5000 is too long to be what ends it.
  Http.SetDeadline(1600);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
  const auto Spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Start);
  EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAETIMEDOUT);
  // One redirect followed and two connections accepted show that the time ran out in the second
  // hop, not in the first.
  EXPECT_EQ(Http.RedirectCount(), 1);
  EXPECT_EQ(Peer.Accepts(), 2);
  // The limit is wide on purpose, so that a slow machine does not fail the test; it only rules out
  // a client that hangs.
  EXPECT_LT(Spent.count(), 10000);
}

}  // namespace
