// Content decoding: a gzip or deflate body reaches the sink and the
// document decoded, whatever the framing and however it is split; a
// corrupt or cut stream, or one of another coding, fails; and
// the document bound and the ratio bound stop a compression bomb early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compressed_bodies.h"
#include "pxnet/httpclient.h"
#include "scripted_peer.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using pxtest::Compress;
using pxtest::Compression;
using pxtest::ScriptedPeer;
using ::testing::HasSubstr;
using ::testing::Not;

// The status line alone, with no blank line after it: each user adds its header lines and the
// "\r\n\r\n" that ends the head.
const std::string kHead = "HTTP/1.1 200 OK\r\n";

// About 89 kB of numbered lines. As no two lines are alike, a piece that is lost, repeated or out
// of order shows when the result is compared.
std::string Text() {
  std::string S;
  for (int i = 0; i < 3000; ++i) S += "line " + std::to_string(i) + " of the decoded body\n";
  return S;
}

// Puts Body in chunked framing, with each size in hex and the last piece as short as it falls:
// 1500 bytes with a Piece of 700 give chunks "2bc", "2bc" and "64". An empty Body gives just the
// closing zero chunk. Piece must be above zero, or the loop would not move on.
std::string Chunked(const std::string& Body, size_t Piece) {
  std::string Out;
  for (size_t At = 0; At < Body.size(); At += Piece) {
    const std::string Part = Body.substr(At, Piece);
    char Size[16];
    std::snprintf(Size, sizeof Size, "%zx", Part.size());
    Out += std::string(Size) + "\r\n" + Part + "\r\n";
  }
  return Out + "0\r\n\r\n";
}

// What a test needs to know of one exchange, copied out because the client and the peer are gone
// when Fetch returns.
struct Outcome {
  bool Ok = false;
  int Error = 0;
  std::string ErrorText;
  std::string Body;
  int64_t DownloadSize = 0;
  bool Decoded = false;
};

// One GET of a reply with Coding (empty: no Content-Encoding line) and
// the encoded Body, framed by length or chunked, sent in small pieces.
Outcome Fetch(const std::string& Coding, const std::string& Body, bool Chunks, bool UseSink,
              std::string* Request = nullptr) {
  std::string Reply = kHead + (Coding.empty() ? "" : "Content-Encoding: " + Coding + "\r\n");
  // Content-Length counts the encoded bytes, as it does on the wire. The chunks of 700 do not line
  // up with the sends of 1500 below, so chunk borders and pieces of the compressed stream fall at
  // differing places in the sends.
  Reply += Chunks ? "Transfer-Encoding: chunked\r\n\r\n" + Chunked(Body, 700)
                  : "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
  std::vector<std::string> Pieces;
  for (size_t At = 0; At < Reply.size(); At += 1500) Pieces.push_back(Reply.substr(At, 1500));
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), SendPieces(Pieces, 1), Close()}});
  THTTPClient Http;
  Http.SetProtocol("1.1");
  Http.SetTimeout(5000);
  Http.SetDecodeContent(true);
  std::string Sunk;
  // The comma makes the lambda append first and then return true, which tells the client to go on.
  if (UseSink) Http.SetBodySink([&Sunk](const char* D, size_t L) { return Sunk.append(D, L), true; });
  Outcome O;
  O.Ok = Http.HTTPMethod("GET", Peer.Url("/"));
  O.Error = Http.Sock()->LastError();
  O.ErrorText = Http.Sock()->LastErrorDesc();
  O.Body = UseSink ? Sunk : Http.Document().DataString();
  O.DownloadSize = Http.DownloadSize();
  O.Decoded = Http.ContentDecoded();
  // Taken here because the peer goes out of scope with this function.
  if (Request) *Request = Peer.Received(0);
  return O;
}

// Each case runs with both framings and both destinations, so nine cases make 36 exchanges. The
// decoded result must not depend on either choice.
TEST(ContentDecoding, DecodesGzipAndDeflateAndPassesTheRestAsItCame) {
  const std::string Plain = Text();
  const std::string Gzip = Compress(Plain, Compression::Gzip);
  struct Case {
    const char* Coding;
    std::string Body;
    std::string Expected;
  };
  // The coding's name is matched whatever its case, "deflate" covers both the zlib-wrapped and the
  // raw form, a second gzip member is decoded after the first, and "identity" beside gzip counts
  // for nothing.
  const std::vector<Case> Cases = {
      {"gzip", Gzip, Plain},
      {"x-gzip", Gzip, Plain},
      {"GZIP", Gzip, Plain},
      {"deflate", Compress(Plain, Compression::Zlib), Plain},
      {"deflate", Compress(Plain, Compression::RawDeflate), Plain},
      {"gzip", Gzip + Compress("and a second member\n", Compression::Gzip), Plain + "and a second member\n"},
      {"identity, gzip", Gzip, Plain},
      {"identity", Plain, Plain},
      {"", Plain, Plain},
  };
  for (const Case& C : Cases) {
    for (const bool Chunks : {false, true}) {
      for (const bool Sink : {false, true}) {
        SCOPED_TRACE(std::string("coding \"") + C.Coding + "\" body " + std::to_string(C.Body.size()) +
                     (Chunks ? " chunked" : " by length") + (Sink ? " to a sink" : " to the document"));
        const Outcome O = Fetch(C.Coding, C.Body, Chunks, Sink);
        EXPECT_TRUE(O.Ok) << O.Error << " " << O.ErrorText;
        EXPECT_TRUE(O.Body == C.Expected) << "got " << O.Body.size() << " bytes";
        // The flag is expected just where decoding changed the bytes: true for the gzip and
        // deflate cases, false for "identity" and for no coding at all.
        EXPECT_EQ(O.Decoded, C.Body != C.Expected);
        // The size is that of the encoded body, not of the text it decodes to. It is checked for
        // framing by length alone, where no chunk lines come into it.
        if (!Chunks) {
          EXPECT_EQ(O.DownloadSize, static_cast<int64_t>(C.Body.size())) << "the bytes on the wire";
        }
      }
    }
  }
}

TEST(ContentDecoding, ACorruptOrCutStreamFailsTheTransaction) {
  const std::string Gzip = Compress(Text(), Compression::Gzip);
  std::string Flipped = Gzip;
  // Inverts 40 bytes beyond gzip's fixed header of ten bytes, so the stream still begins as gzip
  // and the damage is met further in.
  for (size_t i = 20; i < 60; ++i) Flipped[i] = static_cast<char>(~Flipped[i]);
  struct Case {
    const char* Name;
    const char* Coding;
    std::string Body;
    const char* Text;
  };
  // Forty 0xff bytes fit neither form of deflate: as a zlib header they name method 15 instead of
  // 8, and as raw deflate the first block has the reserved type 3. Cutting 12 bytes takes the
  // 8-byte gzip trailer and four bytes before it. The framing is complete in all of these cases,
  // so the failure comes from the decoding.
  const std::vector<Case> Cases = {
      {"not gzip at all", "gzip", "this is plain text", "corrupt"},
      {"another coding", "br", Gzip, "not one the client decodes"},
      {"two codings", "gzip, gzip", Gzip, "not one the client decodes"},
      {"bytes changed", "gzip", Flipped, "corrupt"},
      {"not deflate either way", "deflate", std::string(40, '\xff'), "corrupt"},
      {"gzip missing its end", "gzip", Gzip.substr(0, Gzip.size() - 12), "ends before"},
      {"garbage after a deflate stream", "deflate", Compress("x", Compression::Zlib) + "junk", "corrupt"},
  };
  for (const Case& C : Cases) {
    for (const bool Chunks : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Chunks ? " chunked" : " by length"));
      const Outcome O = Fetch(C.Coding, C.Body, Chunks, false);
      EXPECT_FALSE(O.Ok);
      // The code is the same for a corrupt, a cut and an unknown coding; the error text is what
      // tells them apart.
      EXPECT_EQ(O.Error, WSAEPROTOTYPE);
      EXPECT_THAT(O.ErrorText, HasSubstr(C.Text));
    }
  }
}

TEST(ContentDecoding, AcceptEncodingIsSentOnlyWhenAskedAndCanBeChanged) {
  const std::string Reply = kHead + "Content-Length: 0\r\n\r\n";
  pxtest::PeerScript Four;
  // Four requests and replies in one script, thus on one connection. The empty body with its
  // length lets the client see where each reply ends and keep the connection.
  for (int i = 0; i < 4; ++i) {
    Four.push_back(RecvUntil("\r\n\r\n"));
    Four.push_back(Send(Reply));
  }
  ScriptedPeer Peer({Four});
  THTTPClient Http;
  Http.SetProtocol("1.1");
  Http.SetTimeout(3000);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_THAT(Peer.Received(0), Not(HasSubstr("Accept-Encoding")));
  Http.SetDecodeContent(true);
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  // Received(0) grows with each request on the connection, so this looks for the new line in
  // everything sent so far. The line stands last in the head, right after User-Agent.
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nUser-Agent: Mozilla/4.0 (compatible; pxnet)\r\n"
                                          "Accept-Encoding: deflate, gzip\r\n\r\n"));
  // The name is given in another case than the client's own line and goes out as given. The change
  // is made before Clear() and still holds after it.
  ASSERT_TRUE(Http.ReplaceRequestLine("accept-encoding", "gzip"));
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\naccept-encoding: gzip\r\n\r\n"));
  ASSERT_TRUE(Http.DropRequestLine("Accept-Encoding"));
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Peer.Accepts(), 1);
  const std::string All = Peer.Received(0);
  // The search text lacks its first letter, hence the + 1. The last place it occurs must be the
  // one in the third request, so the fourth did not repeat that line.
  EXPECT_EQ(All.rfind("ccept-encoding"), All.find("accept-encoding: gzip") + 1) << "the last request has none";
}

TEST(ContentDecoding, OffByDefaultTheBodyIsLeftEncoded) {
  const std::string Gzip = Compress(Text(), Compression::Gzip);
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                      Send(kHead + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Gzip.size()) +
                           "\r\n\r\n" + Gzip)}});
  THTTPClient Http;
  Http.SetTimeout(3000);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  // Compared inside EXPECT_TRUE, so that a mismatch does not print the binary data.
  EXPECT_TRUE(Http.Document().DataString() == Gzip);
}

// A compression bomb: little on the wire, much once decoded.
TEST(ContentDecoding, TheBoundsStopABombEarly) {
  // 64 MiB of zeros, which gzip packs into less than 100 KiB, as the next line makes sure.
  const std::string Bomb = Compress(std::string(64 << 20, '\0'), Compression::Gzip);
  ASSERT_LT(Bomb.size(), 100u << 10);
  struct Case {
    const char* Name;
    int64_t MaxDocument;
    // A negative value leaves the client's default ratio in place; zero turns this bound off, so
    // that the document bound is tested alone.
    int64_t Ratio;
    bool Sink;
    const char* Text;
    int64_t MostKept;
  };
  // With a ratio of 100 and zeros at about 1030 to 1, the output passes 100 times the input plus 1
  // MiB after some 1130 bytes taken, at about 1.1 MiB. The limit of 2 MiB leaves room for the last
  // piece.
  const std::vector<Case> Cases = {
      // Ratio times what was taken, plus 1 MiB, and a piece of 64 KiB.
      {"the ratio, to the document", 0, 100, false, "ratio", 2 << 20},
      {"the ratio, to a sink", 0, 100, true, "ratio", 2 << 20},
      // Zeros decode at about 1030 to 1: the allowance runs out after some
      // 35 MiB of the 64.
      {"the default ratio", 0, -1, true, "ratio", 40 << 20},
      {"the document bound", 1 << 20, 0, false, "larger than the document", 1 << 20},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                        Send(kHead + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Bomb.size()) +
                             "\r\n\r\n" + Bomb),
                        Close()}});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetDecodeContent(true);
    Http.SetMaxDocumentSize(C.MaxDocument);
    if (C.Ratio >= 0) Http.SetMaxDecodeRatio(C.Ratio);
    int64_t Sunk = 0;
    if (C.Sink) Http.SetBodySink([&Sunk](const char*, size_t L) { return Sunk += static_cast<int64_t>(L), true; });
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    // Both bounds fail with this code, and the text says which one was hit.
    EXPECT_EQ(Http.Sock()->LastError(), WSAENOBUFS);
    EXPECT_THAT(Http.Sock()->LastErrorDesc(), HasSubstr(C.Text));
    // What was decoded before the stop has already been handed over, so a sink must expect part of
    // a body from a transaction that fails.
    const int64_t Kept = C.Sink ? Sunk : Http.Document().Size();
    EXPECT_GT(Kept, 0);
    EXPECT_LE(Kept, C.MostKept);
    if (C.MaxDocument > 0) {
      EXPECT_EQ(Kept, C.MaxDocument) << "what fits stays";
    }
  }
}

// A body that compresses like a bomb only in part is no bomb: the bound
// is on its whole ratio (within the allowance), not on its first part's.
TEST(ContentDecoding, ABodyThatCompressesWellOnlyInPartDecodesWhole) {
  const std::string Body = pxtest::ZerosThenNoise();
  const std::string Gzip = Compress(Body, Compression::Gzip);
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                      Send(kHead + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Gzip.size()) +
                           "\r\n\r\n" + Gzip)}});
  THTTPClient Http;
  Http.SetTimeout(10000);
  Http.SetDecodeContent(true);
  int64_t Sunk = 0;
  bool Same = true;
  Http.SetBodySink([&](const char* D, size_t L) {
    // Compares each piece at its own offset, so this must come before Sunk moves on. A piece
    // beyond the end of Body compares unequal, and from then on the && skips compare, which would
    // throw for an offset past the end.
    Same = Same && Body.compare(static_cast<size_t>(Sunk), L, D, L) == 0;
    Sunk += static_cast<int64_t>(L);
    return true;
  });
  EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/"))) << Http.Sock()->LastErrorDesc();
  // Needed beside Same, which would stay true if the body stopped short.
  EXPECT_EQ(Sunk, static_cast<int64_t>(Body.size()));
  EXPECT_TRUE(Same);
}

// The body of a redirect that is followed is read by no one: it is not
// decoded, so one that does not decode fails nothing; without following,
// DecodeRedirectBodies decides.
TEST(ContentDecoding, TheBodyOfAFollowedRedirectIsNotDecoded) {
  const std::string Plain = Text();
  // The length of 8 matches "not gzip", so the redirect is sound as a message and just its coding
  // is false.
  const std::string Redirect =
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\n\r\nnot gzip";
  const std::string Final = kHead + "Content-Encoding: gzip\r\nContent-Length: " +
                            std::to_string(Compress(Plain, Compression::Gzip).size()) + "\r\n\r\n" +
                            Compress(Plain, Compression::Gzip);
  for (const bool Sink : {false, true}) {
    SCOPED_TRACE(Sink ? "to a sink" : "to the document");
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(Redirect), Close()}, {RecvUntil("\r\n\r\n"), Send(Final), Close()}});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetDecodeContent(true);
    Http.SetFollowRedirects(true);
    std::string Sunk;
    if (Sink) Http.SetBodySink([&Sunk](const char* D, size_t L) { return Sunk.append(D, L), true; });
    EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/a"))) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.RedirectCount(), 1);
    EXPECT_TRUE(Http.ContentDecoded());
    // The sink must hold the final text alone: no byte of the redirect's body may have reached it.
    EXPECT_TRUE((Sink ? Sunk : Http.Document().DataString()) == Plain);
  }
  for (const bool Decode : {true, false}) {
    SCOPED_TRACE(Decode ? "redirect bodies decoded" : "redirect bodies as they came");
    ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(Redirect), Close()}});
    THTTPClient Http;
    Http.SetTimeout(5000);
    Http.SetDecodeContent(true);
    Http.SetDecodeRedirectBodies(Decode);
    // Redirects are not followed here, so the 302 is itself the result. Decoding its body fails
    // the call, though ResultCode() still gives 302.
    EXPECT_EQ(Http.HTTPMethod("GET", Peer.Url("/a")), !Decode);
    EXPECT_EQ(Http.ResultCode(), 302);
    EXPECT_EQ(Http.Sock()->LastError(), Decode ? WSAEPROTOTYPE : 0);
    if (!Decode) {
      EXPECT_EQ(Http.Document().DataString(), "not gzip");
    }
  }
}

TEST(ContentDecoding, WithoutRatioBoundTheWholeBombDecodes) {
  const std::string Big(8 << 20, '\0');
  const std::string Bomb = Compress(Big, Compression::Gzip);
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                      Send(kHead + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(Bomb.size()) +
                           "\r\n\r\n" + Bomb)}});
  THTTPClient Http;
  Http.SetTimeout(5000);
  Http.SetDecodeContent(true);
  // Zero means no bound, not a ratio of nothing: that would leave just the allowance of 1 MiB, and
  // this body has 8.
  Http.SetMaxDecodeRatio(0);
  EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.Document().Size(), static_cast<int64_t>(Big.size()));
}

}  // namespace
