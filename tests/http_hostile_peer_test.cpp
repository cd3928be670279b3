// What a server cannot do to the client: leave bytes that become the next
// request's reply, make it hold without bound, keep it draining for ever,
// or carry a cookie from one host to another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxnet/httpclient.h"
#include "programs.h"
#include "reader_cases.h"
#include "scripted_peer.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kEnd = "\r\n\r\n";
// Its body differs from kFresh's, so the document a test ends up with tells which connection and
// which bytes it was read from.
const std::string kSecond = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nSECOND";
const std::string kFresh = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh";

}  // namespace

// The first reply is followed at once by a second complete one. The next
// transaction must get its own reply over a new connection, never that tail.
TEST(HostilePeer, BytesAfterAReplyNeverBecomeTheNextReply) {
  // Each First is a whole reply by a different framing rule: a length, a status or method that
  // allows no body, chunks, or an interim reply before the final one. The client has to find the
  // exact end of each, or it would take part of the tail for this reply.
  const struct {
    const char* Name;
    const char* Method;
    std::string First;
  } Cases[] = {
      {"length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {"204", "GET", "HTTP/1.1 204 No Content\r\n\r\n"},
      {"304 with a body", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc"},
      {"HEAD answered with a body", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"},
      {"negative length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n"},
      {"chunked with a trailer", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n\r\n"},
      {"interim reply first", "GET",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The first connection offers the wrong answer twice: as a tail right behind the first reply,
    // and again as the answer to a second request sent over it. SECOND would therefore turn up
    // whether the client read leftover bytes or merely reused the connection. The sleeps keep both
    // connections open, so a close by the peer cannot be what makes the client reconnect.
    ScriptedPeer Peer({{RecvUntil(kEnd), Send(C.First + kSecond), RecvUntil(kEnd), Send(kSecond),
                        Sleep(3000)},
                       {RecvUntil(kEnd), Send(kFresh), Sleep(3000)}});
    THTTPClient Http;
    Http.SetTimeout(3000);
    // Under 1.0 the connection would close after the reply and a new one would follow anyway; 1.1
    // makes reuse possible, so the second accept means something.
    Http.SetProtocol("1.1");
    ASSERT_TRUE(Http.HTTPMethod(C.Method, Peer.Url("/1")));
    Http.Clear();
    ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
    EXPECT_EQ(Http.Document().DataString(), "fresh");
    EXPECT_EQ(Peer.Accepts(), 2);
  }
}

// The counterpart of the test above: with nothing behind the reply, the connection is kept. The
// trailer has to be read through its closing blank line, or its rest would stand in front of the
// second reply.
TEST(HostilePeer, ATrailerIsReadAndAKeptConnectionServesTheNextRequest) {
  const std::string Chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n";
  // One script with two exchanges: both requests have to arrive over the same connection, which
  // the accept count of 1 confirms.
  ScriptedPeer Peer({{RecvUntil(kEnd), Send(Chunked), RecvUntil(kEnd), Send(kFresh), Sleep(3000)}});
  THTTPClient Http;
  Http.SetTimeout(3000);
  Http.SetProtocol("1.1");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
  EXPECT_EQ(Http.Document().DataString(), "abc");
  EXPECT_THAT(Http.Trailers().Lines(), ::testing::ElementsAre("X-Trailer: t"));
  EXPECT_THAT(Http.Headers().Lines(), Not(::testing::Contains("X-Trailer: t")));
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  EXPECT_EQ(Http.Document().DataString(), "fresh");
  EXPECT_EQ(Peer.Accepts(), 1);
}

// The first chunk is good and the second has the bad size, so the call has to fail while the two
// bytes already decoded stay in the document and nothing of "more" is added.
TEST(HostilePeer, AChunkSizeThatIsNotHexadecimalBreaksTheBody) {
  // A general number parser such as strtol in base 16 takes a sign and a 0x prefix, so those forms
  // need refusing on their own. The last size is made of valid digits but is 2^32, one more than
  // an unsigned 32-bit number holds; cut to 32 bits it would read as 0, the end of the body.
  for (const char* Size : {"-1", "0x10", "zz", "+1", "100000000"}) {
    SCOPED_TRACE(Size);
    ScriptedPeer Peer({{RecvUntil(kEnd),
                        Send("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n" +
                             std::string(Size) + "\r\nmore\r\n0\r\n\r\n"),
                        Close()}});
    THTTPClient Http;
    Http.SetTimeout(3000);
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Http.Document().DataString(), "ok");
  }
}

// 3000000000 lies above 2^31-1 and would turn into -1294967296 in a signed 32-bit number. The
// announced size has to come back intact, beside the 1000 bytes that really arrived.
TEST(HostilePeer, ALengthBeyond32BitsCutShortFails) {
  ScriptedPeer Peer({{RecvUntil(kEnd),
                      Send("HTTP/1.0 200 OK\r\nContent-Length: 3000000000\r\n\r\n" +
                           std::string(1000, 'b')),
                      Close()}});
  THTTPClient Http;
  Http.SetTimeout(3000);
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.DownloadSize(), 3000000000);
  EXPECT_EQ(Http.Document().Size(), 1000);
  // The peer closes in the ordinary way, yet an end before the announced length is reported as a
  // connection reset, which lets the caller tell a short body from a whole one.
  EXPECT_EQ(Http.Sock()->LastError(), WSAECONNRESET);
}

// A huge announced length reserves nothing like it: under a 1 GiB address
// space limit the tool fails with the transfer's error, not an abort.
TEST(HostilePeer, AHugeLengthUnderALowAddressSpaceLimitFailsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an AddressSanitizer build reserves more address space than the limit allows";
#endif
  // The length is 2^31-1 and three bytes of body follow, hence the 2147483644 remaining bytes in
  // the expected message.
  ScriptedPeer Peer({{RecvUntil(kEnd),
                      Send("HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\nabc"), Close()}});
  // ulimit -v counts KiB, so 1048576 is 1 GiB, about half the announced length: reserving the
  // whole body up front could not succeed. The limit holds for this shell only, not for the test
  // process, and exec puts pxfetch in the shell's place, so the exit code is the tool's own.
  const pxtest::ProgramRun Run = pxtest::RunShell(
      "ulimit -v 1048576 && exec " PXNET_TOOLS_DIR "/pxfetch -o /dev/null " + Peer.Url("/"));
  EXPECT_EQ(Run.ExitCode, 18) << Run.Err;  // a transfer cut short
  EXPECT_EQ(Run.Err, "pxfetch: error 10054: transfer closed with 2147483644 bytes remaining "
                     "(127.0.0.1 port " + std::to_string(Peer.Port()) + ")\n");
}

// After a reply with a length the connection closes (protocol 1.0), and the
// close drains what the server still sends, within its bounds and
// unpaced by the bandwidth limit: the client closes while the server is
// still sending.
TEST(HostilePeer, TheDrainAtCloseIsBoundedAgainstAServerThatNeverStops) {
  // 400 pieces of 64 KiB make 25 MiB, all of it beyond the two bytes of body the reply announced.
  std::vector<std::string> Endless(400, std::string(65536, 'x'));
  ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                      SendPieces(Endless, 5)}});
  THTTPClient Http;
  Http.SetTimeout(3000);
  Http.Sock()->SetMaxRecvBandwidth(1 << 20);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.Document().DataString(), "ok");
  // The socket is already gone when HTTPMethod returns, so the drain took place inside the call
  // and the call still succeeded.
  EXPECT_EQ(Http.Sock()->Socket(), INVALID_SOCKET);
  ASSERT_TRUE(Peer.WaitForClosed(0, 30000));
  // Here a failure at the peer is the wanted result: its script could not run to the end because
  // the client closed first. An empty list would mean that all the pieces had been sent.
  EXPECT_FALSE(Peer.Failures().empty());
}

TEST(HostilePeer, CookiesGoOnlyToTheHostThatSetThem) {
  // One script for each visit: the first sets s, the second deletes it with Max-Age=0 and also
  // offers a cookie that has already expired, and the third shows what is still sent afterwards.
  ScriptedPeer Setter(
      {{RecvUntil(kEnd), Send("HTTP/1.0 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 0\r\n\r\n"),
        Close()},
       {RecvUntil(kEnd),
        Send("HTTP/1.0 200 OK\r\nSet-Cookie: s=gone; Max-Age=0\r\n"
             "Set-Cookie: old=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT\r\nContent-Length: 0\r\n\r\n"),
        Close()},
       {RecvUntil(kEnd), Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), Close()}});
  ScriptedPeer Other({{RecvUntil(kEnd), Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), Close()}});
  THTTPClient Http;
  Http.SetTimeout(3000);
  Http.Cookies().Add("mine=1");  // put there by the caller: goes everywhere
  ASSERT_TRUE(Http.HTTPMethod("GET", Setter.Url("/")));
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://localhost:" + std::to_string(Other.Port()) + "/"));
  EXPECT_THAT(Other.Received(0), HasSubstr("\r\nCookie: mine=1\r\n"));
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://127.0.0.1:" + std::to_string(Setter.Port()) + "/"));
  // The line ends on both sides are part of the match, so the Cookie line has to hold these two
  // cookies and nothing else.
  EXPECT_THAT(Setter.Received(1), HasSubstr("\r\nCookie: mine=1; s=1\r\n"));
  // The deleted cookie has left the list and the one that came already expired never entered it;
  // the caller's own line is untouched by either.
  EXPECT_THAT(Http.Cookies().Lines(), ::testing::ElementsAre("mine=1"));
  ASSERT_TRUE(Http.HTTPMethod("GET", Setter.Url("/")));
  EXPECT_THAT(Setter.Received(2), HasSubstr("\r\nCookie: mine=1\r\n"));
}

// The names c0 to c39999 are all different, so each one has to be looked up among those already
// held; a scan of the whole list for each would make the work grow with the square of the count.
TEST(HostilePeer, ManyCookiesAreTakenInLinearTime) {
  std::string Reply = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 40000; ++i) Reply += "Set-Cookie: c" + std::to_string(i) + "=v\r\n";
  // A repeated name has to replace the value in place: the count stays at 40000 and c7 keeps index
  // 7.
  Reply += "Set-Cookie: c7=last\r\nContent-Length: 0\r\n\r\n";
  ScriptedPeer Peer({{RecvUntil(kEnd), Send(Reply), Close()}});
  THTTPClient Http;
  Http.SetTimeout(10000);
  // The reply has 40002 field lines; zero lifts the bound on their number, which would otherwise
  // be able to end the transfer.
  Http.SetMaxHeaderLines(0);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  ASSERT_EQ(Http.Cookies().Count(), 40000);
  EXPECT_EQ(Http.Cookies()[7], "c7=last");
}

// Each bound holds at its edge and fails one past it with 10055.
TEST(HostilePeer, EveryBoundOnWhatAServerCanMakeTheClientHold) {
  // Builds N distinct field lines. The Content-Length line that the cases append counts too, so
  // Lines(4) gives 5, just at the bound, and Lines(5) gives 6. The status line is not counted.
  auto Lines = [](int N) {
    std::string S;
    for (int i = 0; i < N; ++i) S += "X-" + std::to_string(i) + ": v\r\n";
    return S;
  };
  auto Interims = [](int N) {
    std::string S;
    for (int i = 0; i < N; ++i) S += "HTTP/1.1 100 Continue\r\n\r\n";
    return S;
  };
  // The block size cases rest on "Content-Length: 0" being 17 characters: a bound of 17 passes and
  // 16 fails, so neither the status line nor the line ends count. For chunk lines, "2;" with 50
  // characters of extension stays below 300, and with 5000 it does not.
  const struct {
    const char* Name;
    std::function<void(THTTPClient&)> Bound;
    std::string Reply;
    bool Result;
  } Cases[] = {
      {"lines at the bound", [](THTTPClient& H) { H.SetMaxHeaderLines(5); },
       "HTTP/1.0 200 OK\r\n" + Lines(4) + "Content-Length: 0\r\n\r\n", true},
      {"lines past it", [](THTTPClient& H) { H.SetMaxHeaderLines(5); },
       "HTTP/1.0 200 OK\r\n" + Lines(5) + "Content-Length: 0\r\n\r\n", false},
      {"block bytes at the bound", [](THTTPClient& H) { H.SetMaxHeaderBlockSize(17); },
       "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"block bytes past it", [](THTTPClient& H) { H.SetMaxHeaderBlockSize(16); },
       "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false},
      {"interim replies at the bound", [](THTTPClient& H) { H.SetMaxInterimReplies(3); },
       Interims(3) + "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"interim replies past it", [](THTTPClient& H) { H.SetMaxInterimReplies(3); },
       Interims(4) + "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false},
      {"header line without end", [](THTTPClient& H) { H.SetMaxHeaderLineLength(300); },
       "HTTP/1.0 200 OK\r\nX-Long: " + std::string(5000, 'a'), false},
      {"chunk extension too long", [](THTTPClient& H) { H.SetMaxChunkLineLength(300); },
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;" + std::string(5000, 'e') +
           "\r\nok\r\n0\r\n\r\n",
       false},
      {"chunk extension within", [](THTTPClient& H) { H.SetMaxChunkLineLength(300); },
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;" + std::string(50, 'e') +
           "\r\nok\r\n0\r\n\r\n",
       true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The peer stays silent and open for longer than the client's timeout of 2000. A client that
    // went on waiting for more would end with another error than WSAENOBUFS, so the check below
    // shows that the bound itself stopped it.
    ScriptedPeer Peer({{RecvUntil(kEnd), Send(C.Reply), Sleep(3000)}});
    THTTPClient Http;
    Http.SetTimeout(2000);
    C.Bound(Http);
    EXPECT_EQ(Http.HTTPMethod("GET", Peer.Url("/")), C.Result);
    if (!C.Result) {
      EXPECT_EQ(Http.Sock()->LastError(), WSAENOBUFS);
    }
  }
}

// What decides anything is read from the final reply's header block only:
// an interim reply's fields and a trailer's set no cookie, lead nowhere
// and frame nothing, though both stay visible where they belong.
TEST(HostilePeer, InterimAndTrailerFieldsDecideNothing) {
  // Each field here would do harm if it were obeyed: a cookie to store, an address to follow, and
  // a length of 1 that disagrees with the chunked body of the final reply.
  const std::string Interim =
      "HTTP/1.1 103 Early Hints\r\nSet-Cookie: early=1\r\nLocation: /interim\r\nContent-Length: 1\r\n\r\n";
  const std::string Trailed =
      "HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n"
      "Set-Cookie: late=1\r\nLocation: /trailer\r\nContent-Length: 1\r\n\r\n";
  ScriptedPeer Peer({{RecvUntil(kEnd), Send(Interim + Trailed), Sleep(3000)}});
  THTTPClient Http;
  Http.SetTimeout(3000);
  Http.SetProtocol("1.1");
  // With redirects on and a final status of 302, a Location picked up from the interim reply or
  // the trailer would start another request. The final block has none, so the 302 itself is the
  // result.
  Http.SetFollowRedirects(true);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.ResultCode(), 302);
  EXPECT_EQ(Http.ResultString(), "Found");
  EXPECT_EQ(Http.RedirectCount(), 0);
  EXPECT_EQ(Http.Document().DataString(), "ok");
  // Headers() still holds "Location: /interim", as the list below shows; the lookup by name sees
  // the final block only.
  EXPECT_EQ(Http.HeaderValue("Location"), "");
  EXPECT_THAT(Http.HeaderValues("Set-Cookie"), ::testing::ElementsAre());
  EXPECT_EQ(Http.Cookies().Count(), 0);
  // The blocks stand in order of arrival, each closed by an empty line, which is what separates
  // the interim fields from the final ones.
  EXPECT_THAT(Http.Headers().Lines(),
              ::testing::ElementsAre("HTTP/1.1 103 Early Hints", "Set-Cookie: early=1", "Location: /interim",
                                     "Content-Length: 1", "", "HTTP/1.1 302 Found", "Transfer-Encoding: chunked",
                                     ""));
  EXPECT_THAT(Http.Trailers().Lines(),
              ::testing::ElementsAre("Set-Cookie: late=1", "Location: /trailer", "Content-Length: 1"));
  EXPECT_EQ(Peer.Accepts(), 1);
}

// A body read until the connection ends is whole when the peer closes,
// and fails when it resets the connection, read either way.
TEST(HostilePeer, AResetIsNoEndOfABodyUntilClose) {
  for (const pxtest::Way W : pxtest::kWays) {
    // The loop variable hides the step of the same name, which is why the script spells out
    // pxtest::step::Reset().
    for (const bool Reset : {false, true}) {
      SCOPED_TRACE(std::string(pxtest::Name(W)) + (Reset ? ", reset" : ", close"));
      // The reply has neither a length nor chunks, so only the end of the connection ends the
      // body. The pause gives the client time to read "hello" first, since a reset can discard
      // bytes that were received but not yet read.
      ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\n\r\nhello"), Sleep(300),
                          Reset ? pxtest::step::Reset() : Close()}});
      THTTPClient Http;
      Http.SetTimeout(3000);
      pxtest::Choose(*Http.Sock(), W);
      EXPECT_EQ(Http.HTTPMethod("GET", Peer.Url("/")), !Reset);
      EXPECT_EQ(Http.Document().DataString(), "hello");
      EXPECT_EQ(Http.Sock()->LastError(), Reset ? WSAECONNRESET : 0);
    }
  }
}

// A peer that sends no status line is no HTTP server: refused at once
// with its own error, unless the request was HTTP/0.9, whose reply is
// all body.
TEST(HostilePeer, BytesThatAreNoStatusLineAreRefusedButForHttp09) {
  // An HTTP/0.9 request is a single line with no blank line after it, so the peer waits for the
  // first line end only; waiting for kEnd would never finish in that case.
  for (const char* Protocol : {"1.0", "1.1", "0.9"}) {
    SCOPED_TRACE(Protocol);
    const bool ZeroNine = std::string(Protocol) == "0.9";
    // The HTTP/0.9 reply ends at the close; the others must not wait for it.
    ScriptedPeer Peer({{RecvUntil("\r\n"), Send("SSH-2.0-x\nhello\n"), Sleep(ZeroNine ? 0 : 3000), Close()}});
    THTTPClient Http;
    Http.SetTimeout(2000);
    Http.SetProtocol(Protocol);
    EXPECT_EQ(Http.HTTPMethod("GET", Peer.Url("/")), ZeroNine) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.ResultCode(), 0);
    if (ZeroNine) {
      // The first line comes back with CRLF although the peer ended it with a bare LF, while the
      // second keeps its LF as sent.
      EXPECT_EQ(Http.Document().DataString(), "SSH-2.0-x\r\nhello\n");
    } else {
      EXPECT_EQ(Http.Sock()->LastError(), WSAEPROTONOSUPPORT);
      EXPECT_THAT(Http.Sock()->LastErrorDesc(), HasSubstr("not HTTP"));
      EXPECT_EQ(Http.Document().DataString(), "");
    }
  }
}

// Each fault of framing fails with its own error and says why.
TEST(HostilePeer, BrokenFramingFailsWithItsReason) {
  // If the bare CR counted as a line end, a second Content-Length of 2 would appear beside the 10.
  // In the coding case chunked is not the last coding, so chunks cannot mark the end of the body.
  // In the last case a "5" stands where the CRLF after the first five bytes belongs; its expected
  // error is 0, so the failure shows in the return value.
  const struct {
    const char* Name;
    std::string Reply;
    int Error;
    const char* Text;
  } Cases[] = {
      {"bare CR", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-A: a\rContent-Length: 2\r\n\r\n0123456789",
       WSAEPROTONOSUPPORT, "a CR inside a line"},
      {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       WSAEPROTOTYPE, "Transfer-Encoding"},
      {"chunk without its line end",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello5\r\nworld\r\n0\r\n\r\n", 0, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptedPeer Peer({{RecvUntil(kEnd), Send(C.Reply), Sleep(3000)}});
    THTTPClient Http;
    Http.SetTimeout(2000);
    Http.SetProtocol("1.1");
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Http.Sock()->LastError(), C.Error);
    EXPECT_THAT(Http.Sock()->LastErrorDesc(), HasSubstr(C.Text));
    // A reader that skipped the missing line end and took the "5" as the next chunk size would
    // join both chunks into this text.
    EXPECT_NE(Http.Document().DataString(), "helloworld");
  }
}
