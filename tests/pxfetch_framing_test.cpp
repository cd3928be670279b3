// How pxfetch reads a reply's framing where users meet it: interim
// replies, white space around values, CRs that are no line end, replies
// that are no HTTP, resets, trailers and transfer codings. Each row is
// one reply and what pxfetch writes and exits with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs.h"
#include "pxnet/httpclient.h"
#include "pxfetch_runs.h"
#include "scripted_peer.h"

namespace {

using namespace pxtest::step;
using pxtest::RunPxfetch;
using ::testing::HasSubstr;

const std::string kEnd = "\r\n\r\n";
const std::string kHello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The reply, then the connection held open: nothing may wait for its end.
pxtest::PeerScript Held(const std::string& Reply) { return {RecvUntil(kEnd), Send(Reply), Sleep(8000)}; }
pxtest::PeerScript Closed(const std::string& Reply) { return {RecvUntil(kEnd), Send(Reply), Close()}; }

struct FramingCase {
  const char* Name;
  pxtest::PeerScript Script;
  std::vector<std::string> Args;
  std::string Out;
  int ExitCode;
  std::string Err = {};  // a part of standard error, when given
};

void RunCases(const std::vector<FramingCase>& Cases) {
  for (const FramingCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer({C.Script});
    std::vector<std::string> Args = {"-sS", "--http1.1", "-m", "5"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    Args.push_back(Peer.Url("/"));
    const pxtest::ProgramRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    if (!C.Err.empty()) {
      EXPECT_THAT(Run.Err, HasSubstr(C.Err));
    }
  }
}

}  // namespace

// Every 1xx but 101 is skipped; -i and -D show each interim reply, its
// header lines and its empty line, before the final one, as -v does.
TEST(PxfetchFraming, InterimRepliesAreSkippedAndShownWithI) {
  const std::string Hints = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
  RunCases({
      {"103 with a Link", Held(Hints + kHello), {}, "hello", 0},
      {"102", Held("HTTP/1.1 102 Processing\r\n\r\n" + kHello), {}, "hello", 0},
      {"100 with a header line", Held("HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n" + kHello), {}, "hello", 0},
      {"-i shows the interim reply", Held(Hints + kHello), {"-i"}, Hints + kHello, 0},
      {"-D shows it too", Held(Hints + kHello), {"-D", "-"}, Hints + kHello, 0},
      {"-v shows it too", Held(Hints + kHello), {"-v"}, "hello", 0,
       "< HTTP/1.1 103 Early Hints\r\n< Link: </s.css>; rel=preload\r\n< HTTP/1.1 200 OK\r\n"},
  });
}

// Optional white space around a value is any mix of SP and HTAB, or none;
// a CR is part of a line end only right before its LF.
TEST(PxfetchFraming, WhiteSpaceAndCrInHeaderLines) {
  RunCases({
      {"length without space", Held("HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello"), {}, "hello", 0},
      {"length after a TAB", Held("HTTP/1.1 200 OK\r\nContent-Length:\t5\r\n\r\nhello"), {}, "hello", 0},
      {"chunked and close without space",
       Held("HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\nConnection:close\r\n\r\n5\r\nhello\r\n0\r\n\r\n"), {},
       "hello", 0},
      {"bare CR in a header line",
       Held("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-A: a\rContent-Length: 2\r\n\r\n0123456789"), {}, "", 1,
       "error 10043: The reply is malformed: a CR inside a line"},
      {"bare CR in the status line", Held("HTTP/1.1 200 OK\rContent-Length: 2\r\n\r\nok"), {}, "", 1,
       "error 10043"},
  });
}

// Bytes that are no status line are no reply; a reset ends no body.
TEST(PxfetchFraming, NoStatusLineAndAReset) {
  RunCases({
      {"another protocol's greeting", Held("SSH-2.0-x\nhello\n"), {}, "", 1,
       "error 10043: The reply is not HTTP: received HTTP/0.9 when not allowed"},
      {"a body until close cut by a reset",
       {RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\n\r\nhello"), Sleep(300), Reset()}, {}, "hello", 56,
       "error 10054: Connection reset by peer"},
      {"a body until close ended by a close", Closed("HTTP/1.1 200 OK\r\n\r\nhello"), {}, "hello", 0},
      {"a length cut by a reset",
       {RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello"), Sleep(300), Reset()}, {},
       "hello", 56},
  });
}

// Trailer fields are written apart (after the body with -i) and set no
// cookie, lead nowhere and frame nothing.
TEST(PxfetchFraming, TrailerFieldsDecideNothing) {
  const std::string Trailer = "Set-Cookie: late=1\r\nLocation: /elsewhere\r\n";
  const std::string Redirect = "HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" +
                               Trailer + "\r\n";
  RunCases({
      {"-L and a Location in the trailer", Held(Redirect), {"-L"}, "hello", 0},
      {"-i writes the trailer after the body", Held(Redirect), {"-i"},
       "HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\nhello" + Trailer, 0},
      {"no cookie from the trailer", Held(Redirect), {"-c", "-"}, "hello" + pxnet::THTTPClient().CookieFileText(),
       0},
      {"a length in the trailer", Held(kChunkedHead + "5\r\nhello\r\n0\r\nContent-Length: 2\r\n\r\n"), {},
       "hello", 0},
  });
}

// Transfer-Encoding is a list whose last coding is chunked; chunk data is
// followed by its line end.
TEST(PxfetchFraming, TransferCodingsAndChunkLineEnds) {
  const std::string Chunks = "5\r\nhello\r\n0\r\n\r\n";
  RunCases({
      {"xchunked", Held("HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n\r\n" + Chunks), {}, "", 61},
      {"chunked, gzip", Held("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" + Chunks), {}, "", 61},
      {"gzip alone", Closed("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nhello"), {}, "", 61},
      {"Chunked in another case", Held("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n" + Chunks), {},
       "hello", 0},
      {"chunk data without its line end", Held(kChunkedHead + "5\r\nhello5\r\nworld\r\n0\r\n\r\n"), {}, "hello",
       1},
  });
}
