// The reply parser in memory: however a reply is cut into pieces it finds
// the same events, takes no byte after the reply, and holds the bounds on
// what a server can make the client keep.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "httpclient_reply_parser.h"
#include "reply_cases.h"
#include "reply_parser_run.h"
#include "sockapi_binding.h"

using namespace pxnet;
using pxtest::kReplies;
using pxtest::ReplyRun;
using pxtest::ReplyRunOptions;
using pxtest::RunReplyParser;

namespace pxtest {

std::ostream& operator<<(std::ostream& Out, const ReplyRun& R) {
  Out << "{stage=" << static_cast<int>(R.Stage) << " error=" << R.Error << " code=" << R.Code
      << " consumed=" << R.Consumed << " body=\"" << R.Body << "\" events=[";
  for (const std::string& E : R.Events()) Out << "\"" << E << "\" ";
  return Out << "]}";
}

}  // namespace pxtest

namespace {

ReplyRunOptions Options(const char* Method = "GET") {
  ReplyRunOptions O;
  O.Head = std::string(Method) == "HEAD";
  O.Settings.LineEndForLostStatus = true;
  return O;
}

std::vector<size_t> EveryByte(size_t Size) {
  std::vector<size_t> Cuts;
  for (size_t i = 1; i < Size; ++i) Cuts.push_back(i);
  return Cuts;
}

}  // namespace

TEST(ReplyParser, EveryReplyOfTheTableGivesItsOutcomeAndTheSameEventsCutAnywhere) {
  for (const pxtest::ReplyCase& C : kReplies) {
    SCOPED_TRACE(C.Name);
    const ReplyRunOptions O = Options(C.Method);
    const ReplyRun Whole = RunReplyParser(C.Reply, {}, O);
    EXPECT_EQ(Whole.Stage == TReplyStage::Done, C.Result) << Whole;
    EXPECT_EQ(Whole.Code, C.Code);
    EXPECT_EQ(Whole.Body, C.Document);
    for (size_t K = 1; K < C.Reply.size(); ++K) {
      SCOPED_TRACE("cut at " + std::to_string(K));
      EXPECT_EQ(RunReplyParser(C.Reply, {K}, O), Whole);
    }
    EXPECT_EQ(RunReplyParser(C.Reply, EveryByte(C.Reply.size()), O), Whole);
  }
}

// A reply followed at once by another: the parser takes exactly the first,
// however the bytes are cut.
TEST(ReplyParser, TakesNoByteAfterTheReply) {
  const std::string Next = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nSECOND";
  const struct {
    const char* Name;
    const char* Method;
    std::string Reply;
    std::string Body;
  } Cases[] = {
      {"length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"204", "GET", "HTTP/1.1 204 No Content\r\n\r\n", ""},
      {"304 with a length", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\n", ""},
      {"HEAD with a length", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", ""},
      {"negative length", "GET", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", ""},
      {"chunked with a trailer", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;e=1\r\nok\r\n\r\n0\r\nX-T: 1\r\n\r\n", "ok"},
      {"interim reply first", "GET",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Bytes = C.Reply + Next;
    const ReplyRun Whole = RunReplyParser(Bytes, {}, Options(C.Method));
    EXPECT_EQ(Whole.Stage, TReplyStage::Done);
    EXPECT_EQ(Whole.Consumed, C.Reply.size());
    EXPECT_EQ(Whole.Body, C.Body);
    for (size_t K = 1; K < Bytes.size(); ++K) {
      SCOPED_TRACE("cut at " + std::to_string(K));
      EXPECT_EQ(RunReplyParser(Bytes, {K}, Options(C.Method)), Whole);
    }
  }
}

// A lone CR that ends one piece owns a LF that begins the next, also
// where the body follows; the strict form ends lines at CR LF only.
TEST(ReplyParser, LineEndsAcrossPiecesAndTheStrictForm) {
  const std::string Reply = "HTTP/1.0 200 OK\rContent-Length: 3\n\r\r\nabc";
  const ReplyRun Whole = RunReplyParser(Reply, {}, Options());
  EXPECT_EQ(Whole.Body, "abc");
  EXPECT_EQ(Whole.Events(), (std::vector<std::string>{"status HTTP/1.0 200 OK", "header Content-Length: 3",
                                                    "header ", "body"}));
  EXPECT_EQ(RunReplyParser(Reply, {34, Reply.size() - 4}, Options()), Whole);

  ReplyRunOptions Strict = Options();
  Strict.Settings.ConvertLineEnd = false;
  const std::string Lf = "HTTP/1.0 200 OK\nX: 1\r\n\r\nbody";
  const ReplyRun S = RunReplyParser(Lf, {}, Strict);
  EXPECT_EQ(S.Events(), (std::vector<std::string>{"status HTTP/1.0 200 OK\nX: 1", "header ", "body"}));
  EXPECT_EQ(RunReplyParser(Lf, EveryByte(Lf.size()), Strict), S);
}

// Each bound holds at its edge and fails one past it with 10055; the
// document bound keeps what fits.
TEST(ReplyParser, EveryBoundHoldsAtItsEdge) {
  auto Lines = [](int N) {
    std::string S;
    for (int i = 0; i < N; ++i) S += "X-" + std::to_string(i) + ": v\r\n";
    return S;
  };
  const std::string Status = "HTTP/1.0 200 OK\r\n";
  const std::string Chunked = Status + "Transfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* Name;
    void (*Bound)(THttpReplySettings&);
    std::string Reply;
    bool Whole;
    std::string Body;
  } Cases[] = {
      {"lines at the bound", [](THttpReplySettings& S) { S.MaxHeaderLines = 5; },
       Status + Lines(4) + "Content-Length: 0\r\n\r\n", true, ""},
      {"lines past it", [](THttpReplySettings& S) { S.MaxHeaderLines = 5; },
       Status + Lines(5) + "Content-Length: 0\r\n\r\n", false, ""},
      {"block bytes at the bound", [](THttpReplySettings& S) { S.MaxHeaderBlockSize = 17; },
       Status + "Content-Length: 0\r\n\r\n", true, ""},
      {"block bytes past it", [](THttpReplySettings& S) { S.MaxHeaderBlockSize = 16; },
       Status + "Content-Length: 0\r\n\r\n", false, ""},
      {"interim replies past the bound", [](THttpReplySettings& S) { S.MaxInterimReplies = 1; },
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + Status + "\r\n", false, ""},
      {"header line at the bound", [](THttpReplySettings& S) { S.MaxHeaderLineLength = 15; },
       Status + "X: 123456789012\r\n\r\n", true, ""},
      {"header line past it", [](THttpReplySettings& S) { S.MaxHeaderLineLength = 15; },
       Status + "X: 1234567890123\r\n\r\n", false, ""},
      {"status line past it, a lost status", [](THttpReplySettings& S) { S.MaxHeaderLineLength = 10; },
       Status + "\r\n", false, "\r\n"},
      {"chunk line past the bound", [](THttpReplySettings& S) { S.MaxChunkLineLength = 4; },
       Chunked + "2;e=1\r\nok\r\n0\r\n\r\n", false, ""},
      {"trailer lines past the bound", [](THttpReplySettings& S) { S.MaxHeaderLines = 2; },
       Chunked + "2\r\nok\r\n0\r\n" + Lines(3) + "\r\n", false, "ok"},
      {"length beyond the document", [](THttpReplySettings& S) { S.MaxBody = 3; },
       Status + "Content-Length: 5\r\n\r\nhello", false, "hel"},
      {"chunks beyond it", [](THttpReplySettings& S) { S.MaxBody = 3; },
       Chunked + "2\r\nok\r\n2\r\nok\r\n0\r\n\r\n", false, "oko"},
      {"until close, exactly the document", [](THttpReplySettings& S) { S.MaxBody = 5; },
       Status + "\r\nhello", true, "hello"},
      {"until close, beyond it", [](THttpReplySettings& S) { S.MaxBody = 4; }, Status + "\r\nhello",
       false, "hell"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ReplyRunOptions O = Options();
    C.Bound(O.Settings);
    const ReplyRun Whole = RunReplyParser(C.Reply, {}, O);
    EXPECT_EQ(Whole.Stage, C.Whole ? TReplyStage::Done : TReplyStage::Failed) << Whole;
    if (!C.Whole) {
      EXPECT_EQ(Whole.Error, WSAENOBUFS);
    }
    EXPECT_EQ(Whole.Body, C.Body);
    EXPECT_EQ(RunReplyParser(C.Reply, EveryByte(C.Reply.size()), O), Whole);
  }
}

// How the connection ends decides a body until close and a trailer; a
// refusal ends the reply at once.
TEST(ReplyParser, TheEndOfTheConnectionAndARefusal) {
  const std::string Status = "HTTP/1.0 200 OK\r\n";
  ReplyRunOptions O = Options();
  O.EndError = WSAETIMEDOUT;
  const ReplyRun Timeout = RunReplyParser(Status + "\r\nhello", {}, O);
  EXPECT_EQ(Timeout.Stage, TReplyStage::Failed);
  EXPECT_EQ(Timeout.Error, WSAETIMEDOUT);

  const ReplyRun InTrailer =
      RunReplyParser(Status + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n", {}, Options());
  EXPECT_EQ(InTrailer.Stage, TReplyStage::Done);
  EXPECT_TRUE(InTrailer.ClosedInTrailer);
  EXPECT_EQ(InTrailer.Events().back(), "trailer X-T: 1");

  const ReplyRun NoStatus = RunReplyParser("partial", {}, Options());
  EXPECT_EQ(NoStatus.Stage, TReplyStage::Failed);
  EXPECT_EQ(NoStatus.Error, WSAECONNRESET);
  EXPECT_EQ(NoStatus.Body, "\r\n");

  ReplyRunOptions Refusing = Options();
  Refusing.RefuseAfter = 3;
  const std::string Reply = Status + "Content-Length: 10\r\n\r\n0123456789";
  const ReplyRun Refused = RunReplyParser(Reply, {Reply.size() - 8, Reply.size() - 4}, Refusing);
  EXPECT_EQ(Refused.Stage, TReplyStage::Failed);
  EXPECT_EQ(Refused.Error, WSAECONNABORTED);
  EXPECT_EQ(Refused.Body, "01");
  EXPECT_EQ(Refused.DownloadSize, 10);
}

// Lines ended by a lone CR, all in one piece: finding each line's end
// looks at that line only, so a large block of them is read at once.
TEST(ReplyParser, ManyLinesEndedByALoneCrInOnePiece) {
  std::string Reply = "HTTP/1.0 200 OK\r";
  constexpr int kLines = 200000;
  for (int i = 0; i < kLines; ++i) Reply += "X: v\r";
  Reply += "\rbody";
  ReplyRunOptions O = Options();
  O.Settings.MaxHeaderLines = 0;
  O.Settings.MaxHeaderBlockSize = 0;
  const ReplyRun Run = RunReplyParser(Reply, {}, O);
  EXPECT_EQ(Run.Stage, TReplyStage::Done);
  EXPECT_EQ(Run.Events().size(), static_cast<size_t>(kLines) + 3);
  EXPECT_EQ(Run.Body, "body");
}
