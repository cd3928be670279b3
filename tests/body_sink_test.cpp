// Where a response body goes: the document, within its bound, or a sink
// the caller sets. The same reply, split at awkward points, must give the
// sink exactly what the document would hold, plain and over TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pxnet/httpclient.h"
#include "pxnet/tls_library.h"
#include "pxnet/tls_openssl.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;

// Ends after the status line, so each reply has to add its own headers and the blank line.
const std::string kHead = "HTTP/1.1 200 OK\r\n";
// Covers the rarer parts of chunked coding: a size line with an extension, a chunk of one space
// and a trailer field after the zero chunk. The decoded body is "hello", " " and "world!", so
// "hello world!".
const std::string kChunkedReply =
    kHead + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n1\r\n \r\n6\r\nworld!\r\n0\r\nT: 1\r\n\r\n";

// What one transaction gave: the result, the error and the body as the
// document or the sink saw it.
struct Outcome {
  bool Ok = false;
  int Error = 0;
  int Code = 0;
  std::string Body;
  // Compares every field, so a single EXPECT_EQ covers result, error, code and body.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest uses this to print both outcomes when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& Out, const Outcome& O) {
  return Out << "{ok=" << O.Ok << " error=" << O.Error << " code=" << O.Code << " body=\"" << O.Body
             << "\"}";
}

Outcome Fetch(THTTPClient& Http, const std::string& Url, bool UseSink) {
  std::string Sunk;
  if (UseSink) {
    // The sink may be called many times for one body, so it appends. Returning true asks for more,
    // while false would end the transaction.
    Http.SetBodySink([&Sunk](const char* Data, size_t Len) {
      Sunk.append(Data, Len);
      return true;
    });
  } else {
    Http.ClearBodySink();
  }
  Outcome O;
  O.Ok = Http.HTTPMethod("GET", Url);
  O.Error = Http.Sock()->LastError();
  O.Code = Http.ResultCode();
  O.Body = UseSink ? Sunk : Http.Document().DataString();
  if (UseSink) {
    EXPECT_EQ(Http.Document().Size(), 0) << "a sink leaves the document empty";
  }
  // The sink refers to the local Sunk, so it must be removed before this function returns, or a
  // later request on the same client would write to a dead string.
  Http.ClearBodySink();
  return O;
}

// The reply sent in the given pieces, a short pause apart, then closed.
Outcome FetchFromPeer(const std::vector<std::string>& Pieces, bool UseSink) {
  // Waiting for the blank line after the request headers keeps the peer from answering or closing
  // before the request has been read.
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), SendPieces(Pieces, 5), Close()}});
  THTTPClient Http;
  Http.SetProtocol("1.1");
  Http.SetTimeout(3000);
  return Fetch(Http, Peer.Url("/"), UseSink);
}

// Cuts S before each position, so n positions give n + 1 pieces: "abcdef" at {2, 5} becomes "ab",
// "cde" and "f". Positions must ascend and stay within S, as P - From is unsigned and substr
// throws when it starts past the end.
std::vector<std::string> SplitAt(const std::string& S, std::vector<size_t> At) {
  std::vector<std::string> Pieces;
  size_t From = 0;
  for (size_t P : At) {
    Pieces.push_back(S.substr(From, P - From));
    From = P;
  }
  Pieces.push_back(S.substr(From));
  return Pieces;
}

TEST(BodySink, GetsExactlyWhatTheDocumentWouldHoldInEveryBodyMode) {
  struct Case {
    const char* Name;
    std::vector<std::string> Pieces;
    Outcome Expected;
  };
  const std::string Long(200000, 'x');
  // The first case cuts the header block between its last CR and LF, so the first body bytes share
  // a packet with its end. The chunked case cuts at 30, 35, 42 and 50 bytes past kHead: before the
  // first size line, before that line's CR LF, after "hello" and before the size line of "world!".
  // With a length, an early close is an error; without one, the close is the normal end.
  const std::vector<Case> Cases = {
      {"length, body begins with the header block",
       {kHead + "Content-Length: 11\r\n\r", "\nhel", "lo", " world"},
       {true, 0, 200, "hello world"}},
      {"length, large", {kHead + "Content-Length: 200000\r\n\r\n" + Long.substr(0, 70000), Long.substr(70000)},
       {true, 0, 200, Long}},
      {"length, cut short", {kHead + "Content-Length: 20\r\n\r\nonly this"}, {false, 10054, 200, "only this"}},
      {"chunked, split in size lines and line ends",
       SplitAt(kChunkedReply, {kHead.size() + 30, kHead.size() + 35, kHead.size() + 42, kHead.size() + 50}),
       {true, 0, 200, "hello world!"}},
      {"until close", {kHead + "\r\nfirst ", "second ", "third"}, {true, 0, 200, "first second third"}},
      {"no status line", {"just text\r\n", "and more"}, {false, WSAEPROTONOSUPPORT, 0, ""}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Both runs are held to the same expected value, so a difference between document and sink
    // fails even if one of them is right.
    EXPECT_EQ(FetchFromPeer(C.Pieces, false), C.Expected);
    EXPECT_EQ(FetchFromPeer(C.Pieces, true), C.Expected);
  }
}

// Every place a chunked reply can be cut in two.
TEST(BodySink, ChunkedReplySplitAtEveryByteGivesTheSameBody) {
  const Outcome Expected{true, 0, 200, "hello world!"};
  // Starts at 1 and stops before the size, so neither piece is empty. The reply has 89 bytes,
  // which makes 88 splits, each with a fresh peer and client.
  for (size_t At = 1; At < kChunkedReply.size(); ++At) {
    SCOPED_TRACE("split at " + std::to_string(At));
    EXPECT_EQ(FetchFromPeer(SplitAt(kChunkedReply, {At}), true), Expected);
  }
}

TEST(BodySink, RefusingEndsTheTransactionAndTheConnectionIsNotReused) {
  const std::string Reply = kHead + "Content-Length: 300000\r\n\r\n" + std::string(300000, 'b');
  // After the reply the peer keeps the connection open and waits for another request. A client
  // that wrongly reused the connection could do so, and the accept count would give it away.
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(Reply), RecvUntil("\r\n\r\n", 3000)}});
  THTTPClient Http;
  Http.SetProtocol("1.1");
  Http.SetTimeout(3000);
  int Calls = 0;
  // Accepts the first piece and refuses the second. The body is large enough to come in more than
  // one piece, and Calls staying at 2 shows that the sink is not called again after refusing.
  Http.SetBodySink([&Calls](const char*, size_t) { return ++Calls < 2; });
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.Sock()->LastError(), WSAECONNABORTED);
  EXPECT_EQ(Calls, 2);

  // The sink would refuse the second request too, as Calls is already past its limit, so it has to
  // go first.
  Http.ClearBodySink();
  Http.Clear();
  EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Peer.Accepts(), 2) << "the refused reply's connection must not carry the next request";
  EXPECT_EQ(Http.Document().Size(), 300000);
}

// The error number stays the one a closed connection always gave; its
// text says what happened to the body.
TEST(BodySink, ABodyCutShortSaysSoInItsErrorText) {
  // Three ways to stop early: 9 of 20 announced bytes, a complete chunk with no zero chunk after
  // it, and a chunk of 9 that has just 3 bytes.
  const std::vector<std::string> Replies = {
      kHead + "Content-Length: 20\r\n\r\nonly this",
      kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
      kHead + "Transfer-Encoding: chunked\r\n\r\n9\r\nhel",
  };
  for (const std::string& Reply : Replies) {
    SCOPED_TRACE(Reply);
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(Reply), Close()}});
    THTTPClient Http;
    Http.SetTimeout(3000);
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Http.Sock()->LastError(), WSAECONNRESET);
    EXPECT_EQ(Http.Sock()->LastErrorDesc(), "The connection closed before the whole body arrived");
  }
}

TEST(BodySink, BodyStreamTakesTheBodyAndAFailedWriteRefusesIt) {
  const std::vector<std::string> Reply = {kHead + "Content-Length: 5\r\n\r\nhello"};
  {
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), SendPieces(Reply), Close()}});
    THTTPClient Http;
    std::ostringstream Out;
    Http.SetBodyStream(Out);
    EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Out.str(), "hello");
  }
  {
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), SendPieces(Reply), Close()}});
    THTTPClient Http;
    // Writing to a stream that was not opened fails, and the adapter turns that into a refusal.
    // The transaction then ends with the same error as a sink that returns false.
    std::ofstream NotOpen;
    Http.SetBodyStream(NotOpen);
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Http.Sock()->LastError(), WSAECONNABORTED);
  }
}

TEST(DocumentBound, ALongerBodyFailsWithNoBuffersAndKeepsWhatCame) {
  struct Case {
    const char* Name;
    std::string Reply;
    Outcome Expected;
  };
  const std::string Ten = "0123456789";
  // The bound is 10 and inclusive: exactly ten bytes pass, also when the close marks the end. For
  // the chunks, the first 8 bytes fit and 2 of the next 8 are kept, so the document holds
  // "0123456789" and the error is 10055.
  const std::vector<Case> Cases = {
      {"length within the bound", kHead + "Content-Length: 10\r\n\r\n" + Ten, {true, 0, 200, Ten}},
      {"length beyond it", kHead + "Content-Length: 25\r\n\r\n" + Ten + "abcdefghijklmno", {false, 10055, 200, Ten}},
      {"chunks beyond it", kHead + "Transfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n8\r\n89abcdef\r\n0\r\n\r\n",
       {false, 10055, 200, "0123456789"}},
      {"until close, exactly the bound", kHead + "\r\n" + Ten, {true, 0, 200, Ten}},
      {"until close, beyond it", kHead + "\r\n" + Ten + "x", {false, 10055, 200, Ten}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(C.Reply), Close()}});
    THTTPClient Http;
    Http.SetTimeout(3000);
    Http.SetMaxDocumentSize(10);
    EXPECT_EQ(Fetch(Http, Peer.Url("/"), false), C.Expected);
  }
}

// A TLS server made of the library's own server socket: answers one
// request with the reply's pieces, each its own TLS record, then closes.
class TlsReplyServer {
 public:
  explicit TlsReplyServer(std::vector<std::string> Pieces) {
    // Binding and listening happen before the thread starts, so Url is valid once the constructor
    // returns, and a client may connect before the thread reaches Accept.
    FListener.Bind(cLocalhost, "0");
    FListener.Listen();
    FPort = FListener.GetLocalSinPort();
    FThread = std::thread([this, Pieces = std::move(Pieces)] {
      // The limited wait lets the thread end when no client comes; otherwise the join in the
      // destructor would hang.
      if (!FListener.CanRead(5000)) return;
      TTCPBlockSocket Conn;
      Conn.SetSocket(FListener.Accept());
      // Certificate and key have to be set before SSL()->Accept, as the server needs them during
      // the handshake.
      Conn.SSL()->SetCertificateFile(pxtest::TestTls().ServerCert());
      Conn.SSL()->SetPrivateKeyFile(pxtest::TestTls().ServerKey());
      if (!Conn.SSL()->Accept()) return;
      Conn.RecvTerminated(5000, "\r\n\r\n");
      for (const std::string& P : Pieces) {
        Conn.SendString(P);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Conn.SSL()->Shutdown();
    });
  }
  // The thread uses FListener through this, so it must have finished before the members go away.
  // Copying is disabled for the same reason.
  ~TlsReplyServer() { FThread.join(); }
  TlsReplyServer(const TlsReplyServer&) = delete;
  TlsReplyServer& operator=(const TlsReplyServer&) = delete;
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }

 private:
  TTCPBlockSocket FListener;
  int FPort = 0;
  std::thread FThread;
};

TEST(BodySink, OverTlsGetsWhatTheDocumentWouldHold) {
  if (const std::string Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  EnsureNetModules();
  if (!IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  // Made before the servers start waiting for their clients.
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  const std::string Long(100000, 'z');
  const std::vector<std::vector<std::string>> Replies = {
      SplitAt(kChunkedReply, {kHead.size() + 31, kHead.size() + 47}),
      {kHead + "Content-Length: 100000\r\n\r\n" + Long.substr(0, 10), Long.substr(10)},
      {kHead + "\r\n" + Long.substr(0, 33333), Long.substr(33333)},
  };
  for (const auto& Pieces : Replies) {
    std::string Expected;
    // The document run comes first and sets Expected; the sink run is then compared with it.
    for (bool UseSink : {false, true}) {
      // Declared before Http, so the client is destroyed first and its connection is gone when the
      // server's destructor joins the thread.
      TlsReplyServer Server(Pieces);
      THTTPClient Http;
      Http.SetTimeout(3000);
      Http.Sock()->SSL()->SetCertCAFile(Tls.CaFile());
      const Outcome O = Fetch(Http, Server.Url(), UseSink);
      EXPECT_TRUE(O.Ok) << O << " " << Http.Sock()->LastErrorDesc();
      if (!UseSink) Expected = O.Body;
      EXPECT_EQ(O.Body, Expected);
    }
    // Comparing the two runs would not notice the same mistake in both, so the body is also
    // checked against the known texts.
    EXPECT_THAT(Expected, ::testing::AnyOf("hello world!", Long));
  }
}

}  // namespace
