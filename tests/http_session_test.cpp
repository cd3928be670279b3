// The session's call: a request value in, a reply value out, against
// scripted peers on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs.h"
#include "pxnet/http_session.h"
#include "pxnet/socktypes.h"
#include "scripted_peer.h"

namespace {

using namespace pxtest::step;
using pxnet::THTTPReply;
using pxnet::THTTPRequest;
using pxnet::THTTPSession;
using pxtest::ScriptedPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The blank line that ends a request head. The scripts wait for it before they answer, so a reply
// is never sent ahead of its request.
const std::string kEnd = "\r\n\r\n";

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int Count(const std::string& Text, const std::string& Part) {
  int N = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

// The script sends an interim 103 head, then a chunked reply with a repeated header and a trailer,
// so that each kind of line has to end up in its own field of the reply.
TEST(Session, TheReplyIsAValueWithEveryPartOfWhatCame) {
  ScriptedPeer Peer({{RecvUntil(kEnd),
                      Send("HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n"
                           "HTTP/1.1 200 Fine\r\nContent-Type: text/plain\r\nX-A: 1\r\nX-A: 2\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nT: done\r\n\r\n"),
                      Close()}});
  THTTPSession Session;
  const THTTPReply Reply = Session.Send({"GET", Peer.Url("/p")});
  ASSERT_TRUE(Reply.Ok()) << Reply.ErrorText;
  EXPECT_EQ(Reply.Version, "HTTP/1.1");
  EXPECT_EQ(Reply.Status, 200);
  EXPECT_EQ(Reply.Reason, "Fine");
  // Interim lines keep their status line and the blank line that ends them. HeaderLines below
  // holds neither, since the final status line is split into Version, Status and Reason.
  EXPECT_THAT(Reply.InterimLines, ElementsAre("HTTP/1.1 103 Early Hints", "Link: </s.css>", ""));
  EXPECT_THAT(Reply.HeaderLines, ElementsAre("Content-Type: text/plain", "X-A: 1", "X-A: 2",
                                             "Transfer-Encoding: chunked"));
  EXPECT_THAT(Reply.HeaderValues("x-a"), ElementsAre("1", "2"));
  EXPECT_EQ(Reply.ContentType(), "text/plain");
  // The line after the zero-size chunk is kept apart, and the exact match on HeaderLines above
  // shows that it is not added there.
  EXPECT_THAT(Reply.Trailers, ElementsAre("T: done"));
  EXPECT_EQ(Reply.Body, "hello");
  EXPECT_EQ(Reply.Framing, pxnet::TE_CHUNKED);
  // Chunked framing announces no total, so the length stays at -1 although five bytes of body
  // arrived.
  EXPECT_EQ(Reply.ContentLength, -1);
  EXPECT_EQ(Reply.Address, Peer.Url("/p"));
  EXPECT_TRUE(Reply.Hops.empty());
  EXPECT_GE(Reply.Timings.Connected, 0);
  EXPECT_GE(Reply.Timings.HeadRead, Reply.Timings.Connected);
  EXPECT_GE(Reply.Timings.Total, Reply.Timings.HeadRead);
  // The session speaks HTTP/1.1 and names itself.
  EXPECT_THAT(Peer.Received(0), StartsWith("GET /p HTTP/1.1\r\n"));
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nUser-Agent: pxnet/"));
}

// A second request on the kept connection is the request given, not a
// mix of it and the reply before.
TEST(Session, NothingOfOneReplyReachesTheNextRequest) {
  // Header and body both contain the word "reply", so a single search of the received bytes finds
  // a leak from either.
  const std::string Reply = "HTTP/1.1 200 OK\r\nX-Secret: reply-line\r\nContent-Length: 9\r\n\r\nreplybody";
  ScriptedPeer Peer({{RecvUntil(kEnd), Send(Reply), RecvUntil(kEnd), Send(Reply), Close()}});
  THTTPSession Session;
  THTTPRequest Request("GET", Peer.Url("/same"));
  ASSERT_TRUE(Session.Send(Request).Ok());
  const THTTPReply Second = Session.Send(Request);
  ASSERT_TRUE(Second.Ok()) << Second.ErrorText;
  EXPECT_EQ(Second.Body, "replybody");
  ASSERT_EQ(Peer.Accepts(), 1);
  const std::string Both = Peer.Received(0);
  // The 4 is the length of kEnd, so First is one whole request head. The bytes received must be
  // exactly that head twice.
  const std::string First = Both.substr(0, Both.find(kEnd) + 4);
  EXPECT_EQ(Both, First + First);
  EXPECT_THAT(Both, Not(HasSubstr("reply")));
}

// Setting a line by name replaces the one the library writes; dropping
// it leaves none; other names follow the library's lines.
TEST(Session, HeaderLinesSetByNameReplaceTheLibrarysOwn) {
  ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 204 No Content\r\n\r\n"), Close()}});
  THTTPSession Session;
  THTTPRequest Request("GET", Peer.Url("/"));
  ASSERT_TRUE(Request.Headers().Set("user-agent", "mine/1"));
  ASSERT_TRUE(Request.Headers().Drop("Keep-Alive"));
  ASSERT_TRUE(Request.Headers().Set("Accept", "*/*"));
  EXPECT_FALSE(Request.Headers().Set("X-Bad", "a\r\nInjected: 1"));
  ASSERT_TRUE(Session.Send(Request).Ok());
  const std::string Head = Peer.Received(0);
  // The first letter is left off so that the library's User-Agent and the caller's user-agent are
  // both counted, and the two counts together must give one line.
  EXPECT_EQ(Count(Head, "ser-Agent:") + Count(Head, "ser-agent:"), 1);
  EXPECT_THAT(Head, HasSubstr("\r\nuser-agent: mine/1\r\n"));
  EXPECT_THAT(Head, Not(HasSubstr("Keep-Alive")));
  EXPECT_THAT(Head, HasSubstr("\r\nAccept: */*\r\n"));
  EXPECT_THAT(Head, Not(HasSubstr("Injected")));
}

TEST(Session, FailuresAreTheReplysOutcome) {
  {
    const pxtest::RefusingPort Refusing;
    THTTPSession Session;
    // No connection was made, so the reply holds only the error: status 0, no header lines, and -1
    // as the mark of a phase that was not reached.
    const THTTPReply Reply = Session.Send({"GET", Refusing.Url("/")});
    EXPECT_EQ(Reply.Error, pxnet::WSAECONNREFUSED);
    EXPECT_FALSE(Reply.ErrorText.empty());
    EXPECT_EQ(Reply.Status, 0);
    EXPECT_TRUE(Reply.HeaderLines.empty());
    EXPECT_EQ(Reply.Timings.Connected, -1);
  }
  {
    // A body cut short keeps what came, and says so.
    ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), Close()}});
    THTTPSession Session;
    const THTTPReply Reply = Session.Send({"GET", Peer.Url("/")});
    EXPECT_FALSE(Reply.Ok());
    EXPECT_EQ(Reply.Status, 200);
    EXPECT_EQ(Reply.Body, "abc");
    EXPECT_THAT(Reply.ErrorText, HasSubstr("before the whole body"));
  }
}

TEST(Session, ASinkTakesTheBodyAndMayStopIt) {
  const std::string Script = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef";
  ScriptedPeer Peer({{RecvUntil(kEnd), Send(Script), RecvUntil(kEnd), Send(Script), Close()}});
  THTTPSession Session;
  std::string Taken;
  // Once a sink takes the bytes, Body stays empty, and DownloadSize still reports the 6 bytes that
  // went past.
  const THTTPReply Reply = Session.Send({"GET", Peer.Url("/")}, [&](const char* Data, size_t Len) {
    Taken.append(Data, Len);
    return true;
  });
  ASSERT_TRUE(Reply.Ok()) << Reply.ErrorText;
  EXPECT_EQ(Taken, "abcdef");
  EXPECT_TRUE(Reply.Body.empty());
  EXPECT_EQ(Reply.DownloadSize, 6);

  // A sink that returns false ends the transfer, and the reply reports this as WSAECONNABORTED.
  const THTTPReply Stopped =
      Session.Send({"GET", Peer.Url("/")}, [](const char*, size_t) { return false; });
  EXPECT_EQ(Stopped.Error, pxnet::WSAECONNABORTED);
}

// ------------------------------------------------------------- redirects

std::string Redirect(int Status, const std::string& Location) {
  // The body "moved" is exactly the 5 bytes announced, so the client can tell where the reply ends
  // and use the same connection for the next request.
  return "HTTP/1.1 " + std::to_string(Status) + " Moved\r\nLocation: " + Location +
         "\r\nContent-Length: 5\r\n\r\nmoved";
}

// Each hop is shown to the hook and kept in the reply; leaving the
// origin leaves its credentials and its own lines behind.
TEST(SessionRedirects, EachHopIsShownAndTheOriginKeepsItsSecrets) {
  // This peer must exist before Origin, whose script puts its address into the second redirect.
  ScriptedPeer Other({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"), Close()}});
  ScriptedPeer Origin({{RecvUntil(kEnd), Send(Redirect(302, "/next")), RecvUntil(kEnd),
                        Send(Redirect(307, Other.Url("/far"))), Close()}});
  THTTPSession Session;
  Session.Settings().FollowRedirects = true;
  Session.Settings().UserName = "user";
  Session.Settings().Password = "secret";
  std::vector<std::string> Shown;
  // Hop.Next is the resolved address, while the reply keeps the header as sent: for the first hop,
  // Origin's full URL for /next against a plain "/next".
  Session.SetHopHook([&](const THTTPReply& Reply, const pxnet::THTTPHop& Hop) {
    Shown.push_back(std::to_string(Hop.Status) + " " + Hop.Address + " -> " + Hop.Next + " " +
                    Reply.HeaderValue("Location"));
    return true;
  });
  THTTPRequest Request("POST", Origin.Url("/start"));
  Request.SetBody("payload");
  // This line is set by name, so it takes the place of the one that the user and password in the
  // settings would give. The count of 2 below shows it on both requests to the origin.
  Request.Headers().Set("Authorization", "Bearer token");
  Request.Headers().Set("X-Kept", "1");
  const THTTPReply Reply = Session.Send(Request);
  ASSERT_TRUE(Reply.Ok()) << Reply.ErrorText;
  EXPECT_EQ(Reply.Body, "done");
  EXPECT_EQ(Reply.Address, Other.Url("/far"));
  ASSERT_EQ(Reply.Hops.size(), 2u);
  // A hop records the method of the request that was redirected. The 302 turns the POST into a GET
  // without its body, and the 307 then keeps that GET.
  EXPECT_EQ(Reply.Hops[0].Method, "POST");
  EXPECT_EQ(Reply.Hops[1].Method, "GET");
  EXPECT_THAT(Shown, ElementsAre("302 " + Origin.Url("/start") + " -> " + Origin.Url("/next") + " /next",
                                 "307 " + Origin.Url("/next") + " -> " + Other.Url("/far") + " " +
                                     Other.Url("/far")));
  const std::string AtOrigin = Origin.Received(0);
  EXPECT_EQ(Count(AtOrigin, "Authorization: Bearer token"), 2);
  EXPECT_THAT(AtOrigin, HasSubstr("GET /next HTTP/1.1"));
  const std::string Far = Other.Received(0);
  EXPECT_THAT(Far, StartsWith("GET /far HTTP/1.1\r\n"));
  // Neither the bearer token nor the settings' user and password may cross to the other peer,
  // while the caller's X-Kept line does.
  EXPECT_THAT(Far, Not(HasSubstr("Authorization")));
  EXPECT_THAT(Far, HasSubstr("X-Kept: 1"));
  EXPECT_THAT(Far, Not(HasSubstr("payload")));
}

TEST(SessionRedirects, TheHookMayStopAndTheLimitHolds) {
  // Three requests on one kept connection.
  pxtest::PeerScript Script;
  // The first Send below uses one exchange and the second uses two: its own request and the single
  // redirect it may follow.
  for (int i = 0; i < 3; ++i) Script.insert(Script.end(), {RecvUntil(kEnd), Send(Redirect(301, "/again"))});
  ScriptedPeer Peer({Script});
  THTTPSession Session;
  Session.Settings().FollowRedirects = true;
  // A hook that returns false makes the redirect itself the final reply: it counts as Ok with
  // status 301, and no hop is recorded.
  Session.SetHopHook([](const THTTPReply&, const pxnet::THTTPHop&) { return false; });
  const THTTPReply Stopped = Session.Send({"GET", Peer.Url("/")});
  EXPECT_TRUE(Stopped.Ok());
  EXPECT_EQ(Stopped.Status, 301);
  EXPECT_TRUE(Stopped.Hops.empty());

  Session.SetHopHook(nullptr);
  // With a limit of 1 the first 301 is followed and recorded as a hop. The second would exceed the
  // limit, so the call ends with WSAELOOP and Hops stays at one entry.
  Session.Settings().MaxRedirects = 1;
  const THTTPReply Looped = Session.Send({"GET", Peer.Url("/")});
  EXPECT_EQ(Looped.Error, pxnet::WSAELOOP);
  EXPECT_EQ(Looped.ErrorText, "maximum (1) redirects followed");
  EXPECT_EQ(Looped.Hops.size(), 1u);
  EXPECT_EQ(Peer.Accepts(), 1);
}

}  // namespace
