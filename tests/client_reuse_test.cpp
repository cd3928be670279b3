// One client object, transaction after transaction: what a reply leaves in
// Headers() and Document() never goes out as the next request, and a
// callback that throws leaves no connection half-used behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs.h"
#include "pxnet/httpclient.h"
#include "scripted_peer.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The first server's reply: a cookie, lines of its own, a type and a body.
const std::string kFirstHead =
    "HTTP/1.1 200 OK\r\nSet-Cookie: sid=secret123\r\nX-First-Reply: yes\r\n"
    "Content-Type: text/x-first-reply\r\n";

// The two servers are different hosts (::1 and 127.0.0.1), so the cookie
// the first one set has no business going to the second.
TEST(ClientReuse, NoReplyIsSentBackAsTheNextRequest) {
  struct Case {
    const char* Name;
    std::string FirstReply;
    bool FirstSucceeds;
    bool CallerAddsRequest;
  };
  const std::string Whole = kFirstHead + "Content-Length: 16\r\n\r\nfirst-reply-body";
  const std::string CutShort = kFirstHead + "Content-Length: 1000\r\n\r\nfirst-reply-part";
  const std::vector<Case> Cases = {
      {"a whole reply", Whole, true, false},
      {"a whole reply, then a line and a body of the caller's", Whole, true, true},
      {"a body cut short", CutShort, false, false},
      {"a body cut short, then a line and a body of the caller's", CutShort, false, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptedPeer::Options OnIPv6;
    OnIPv6.IPv6 = true;
    ScriptedPeer First({{RecvUntil("\r\n\r\n"), Send(C.FirstReply), Close()}}, OnIPv6);
    ScriptedPeer Second({{RecvUntil("\r\n\r\n"), Send(kOk), Close()}});
    THTTPClient Http;
    Http.SetTimeout(3000);
    EXPECT_EQ(Http.HTTPMethod("GET", First.Url("/first")), C.FirstSucceeds);
    ASSERT_GT(Http.Headers().Count(), 1) << "the reply is there to read";
    ASSERT_THAT(Http.Document().DataString(), StartsWith("first-reply-"));

    std::string Method = "GET";
    if (C.CallerAddsRequest) {
      Method = "POST";
      Http.Headers().Add("X-Next: mine");
      Http.Document().Clear();
      WriteStrToStream(Http.Document(), "next-body");
    }
    ASSERT_TRUE(Http.HTTPMethod(Method, Second.Url("/second"))) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.Document().DataString(), "ok");
    ASSERT_TRUE(Second.WaitForClosed(0, 5000));
    const std::string Request = Second.Received(0);
    EXPECT_THAT(Request, StartsWith(Method + " /second HTTP/1.0\r\n"));
    for (const char* Leak : {"secret123", "X-First-Reply", "HTTP/1.1 200", "first-reply"})
      EXPECT_THAT(Request, Not(HasSubstr(Leak)));
    const size_t HeadEnd = Request.find("\r\n\r\n");
    ASSERT_NE(HeadEnd, std::string::npos);
    if (C.CallerAddsRequest) {
      EXPECT_THAT(Request, HasSubstr("\r\nX-Next: mine\r\n"));
      EXPECT_THAT(Request, HasSubstr("\r\nContent-Type: text/html\r\n"));
      EXPECT_EQ(Request.substr(HeadEnd + 4), "next-body");
    } else {
      EXPECT_EQ(Request.substr(HeadEnd + 4), "") << "a GET without a body";
      EXPECT_THAT(Request, Not(HasSubstr("Content-Length")));
    }
  }
}

struct CallbackFailure : std::runtime_error {
  CallbackFailure() : std::runtime_error("thrown by the caller's callback") {}
};

// A callback throws in the middle of an exchange; the next GET must find
// neither that connection nor anything half-set.
TEST(ClientReuse, ACallbackThatThrowsClosesTheConnectionAndTheClientGoesOn) {
  struct Case {
    const char* Name;
    const char* Method;
    // What the first connection plays before it waits for the test's end.
    PeerScript Exchange;
    // Arms the client with a callback that throws once.
    std::function<void(THTTPClient&, bool& Thrown)> Arm;
  };
  const std::string Long = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'b');
  const std::vector<Case> Cases = {
      {"the progress callback, 1 MiB into an 8 MiB upload", "PUT",
       {RecvUntil("\r\n\r\n"), RecvBytes(1 << 20)},
       [](THTTPClient& Http, bool& Thrown) {
         const std::string Body(8 << 20, 'u');
         Http.Document().Write(Body.data(), static_cast<int64_t>(Body.size()));
         Http.SetProgress([&Thrown](int64_t, int64_t, int64_t UpNow, int64_t) {
           if (!Thrown && UpNow >= (1 << 20)) {
             Thrown = true;
             throw CallbackFailure();
           }
           return true;
         });
       }},
      {"the body source, after its first piece", "PUT",
       {RecvUntil("\r\n\r\n"), RecvBytes(1000)},
       [](THTTPClient& Http, bool& Thrown) {
         Http.SetBodySource(
             [&Thrown, Calls = 0](char*, size_t Size) mutable -> int64_t {
               if (++Calls == 1) return static_cast<int64_t>(std::min<size_t>(Size, 1000));
               Thrown = true;
               throw CallbackFailure();
             },
             1 << 20);
       }},
      {"the body sink, at the first piece", "GET",
       {RecvUntil("\r\n\r\n"), Send(Long)},
       [](THTTPClient& Http, bool& Thrown) {
         Http.SetBodySink([&Thrown](const char*, size_t) -> bool {
           if (Thrown) return true;
           Thrown = true;
           throw CallbackFailure();
         });
       }},
      {"a socket hook, at the first read", "GET",
       {RecvUntil("\r\n\r\n"), Send(Long)},
       [](THTTPClient& Http, bool& Thrown) {
         Http.Sock()->SetOnStatus([&Thrown](TBlockSocket*, THookSocketReason Reason, const std::string&) {
           if (Thrown || Reason != HR_ReadCount) return;
           Thrown = true;
           throw CallbackFailure();
         });
       }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::atomic<bool> Done{false};
    PeerScript Stalled = C.Exchange;
    Stalled.push_back(Await([&Done] { return Done.load(); }, 15000));
    ScriptedPeer Peer({Stalled, {RecvUntil("\r\n\r\n"), Send(kOk)}});
    THTTPClient Http;
    Http.SetProtocol("1.1");
    Http.SetTimeout(3000);
    Http.SetDeadline(20000);
    bool Thrown = false;
    C.Arm(Http, Thrown);
    EXPECT_THROW(Http.HTTPMethod(C.Method, Peer.Url("/first")), CallbackFailure);
    EXPECT_TRUE(Thrown);
    EXPECT_FALSE(Http.Sock()->HasWaitDeadline()) << "the call's deadline is lifted";

    // A failure before the reply leaves the request's body for a retry.
    Http.Clear();
    EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/next"))) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.ResultCode(), 200);
    EXPECT_EQ(Peer.Accepts(), 2) << "the next request goes on a new connection";
    EXPECT_THAT(Peer.Received(1), StartsWith("GET /next HTTP/1.1\r\n"));
    EXPECT_THAT(Peer.Received(0), Not(HasSubstr("GET /next")));
    Done = true;
  }
}

// A transaction that fails before its reply begins shows nothing of the
// reply before it: no header, no trailer.
TEST(ClientReuse, AFailedConnectShowsNothingOfTheReplyBefore) {
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                      Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-First: 1\r\n\r\n"
                           "2\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n"),
                      Close()}});
  pxtest::RefusingPort Refusing;
  THTTPClient Http;
  Http.SetTimeout(3000);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/first")));
  ASSERT_EQ(Http.Trailers().Count(), 1) << "the first reply had its trailer";
  EXPECT_FALSE(Http.HTTPMethod("GET", Refusing.Url("/second")));
  EXPECT_EQ(Http.Trailers().Count(), 0);
  EXPECT_EQ(Http.HeaderValue("X-First"), "");
  EXPECT_EQ(Http.ResultCode(), 500);
}

}  // namespace

namespace {

// A 1.1 request keeps its connection unless the reply ends it: a 1.1
// reply by "close", a 1.0 reply by not saying keep-alive.
TEST(ClientReuse, TheReplysVersionAndConnectionLineDecideWhetherItIsKept) {
  struct Case {
    std::string Version, ConnectionLine;
    int Accepts;
  };
  const std::vector<Case> Cases = {
      {"HTTP/1.0", "", 2},
      {"HTTP/1.0", "Connection: keep-alive\r\n", 1},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", 1},
      {"HTTP/1.1", "", 1},
      {"HTTP/1.1", "Connection: close\r\n", 2},
  };
  for (const Case& C : Cases) {
    const std::string Reply = C.Version + " 200 OK\r\n" + C.ConnectionLine + "Content-Length: 2\r\n\r\nok";
    // A connection that is kept answers the second request too, so the
    // count of connections tells whether the client kept it.
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(Reply), RecvUntil("\r\n\r\n", 2000), Send(Reply), Close()}});
    THTTPClient Http;
    Http.SetProtocol("1.1");
    ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1"))) << C.Version << " " << C.ConnectionLine;
    ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2"))) << C.Version << " " << C.ConnectionLine;
    EXPECT_EQ(Http.Document().DataString(), "ok");
    EXPECT_EQ(Peer.Accepts(), C.Accepts) << C.Version << " " << C.ConnectionLine;
  }
}

}  // namespace

namespace {

// A kept connection that the server closes as the next request arrives
// has processed nothing of it: the request goes again, whole, on a new
// connection, once. A reply begun, or a body from a source that cannot be
// read twice, ends the transaction instead.
TEST(ClientReuse, ARequestLostOnAKeptConnectionGoesAgainOnce) {
  const std::string First = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
  const std::string Second = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";
  struct Case {
    const char* Name;
    std::string ClosingAnswer;  // what the kept connection says before it closes
    bool FromSource;
    bool Succeeds;
  };
  const std::vector<Case> Cases = {
      {"nothing, body in memory", "", false, true},
      {"half a status line", "HTTP/1.1 2", false, false},
      {"nothing, body from a source", "", true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(First), RecvUntil("\r\n\r\n"), Send(C.ClosingAnswer), Close()},
                       {RecvUntil("\r\n\r\n"), RecvBytes(4), Send(Second), Close()}});
    THTTPClient Http;
    Http.SetProtocol("1.1");
    ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
    Http.Clear();
    Http.Headers().Add("X-Mine: 1");
    if (C.FromSource) {
      Http.SetBodySource([Left = 4](char* Buffer, size_t) mutable {
        if (Left == 0) return int64_t{0};
        Left = 0;
        std::copy_n("body", 4, Buffer);
        return int64_t{4};
      }, 4);
    } else {
      WriteStrToStream(Http.Document(), "body");
    }
    EXPECT_EQ(Http.HTTPMethod("POST", Peer.Url("/2")), C.Succeeds);
    if (!C.Succeeds) {
      EXPECT_EQ(Peer.Accepts(), 1);
      continue;
    }
    EXPECT_EQ(Http.Document().DataString(), "second");
    ASSERT_EQ(Peer.Accepts(), 2);
    const std::string Again = Peer.Received(1);
    EXPECT_THAT(Again, StartsWith("POST /2 HTTP/1.1\r\n"));
    EXPECT_THAT(Again, HasSubstr("\r\nX-Mine: 1\r\n"));
    EXPECT_THAT(Again, HasSubstr("\r\nContent-Length: 4\r\n"));
    EXPECT_EQ(Again.substr(Again.find("\r\n\r\n") + 4), "body");
  }
}

}  // namespace
