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

// A CR LF split between pieces ends its line as a whole one does, also
// where the body follows; the strict form ends lines at CR LF only.
TEST(ReplyParser, LineEndsAcrossPiecesAndTheStrictForm) {
  const std::string Reply = "HTTP/1.0 200 OK\nContent-Length: 3\r\n\r\nabc";
  const ReplyRun Whole = RunReplyParser(Reply, {}, Options());
  EXPECT_EQ(Whole.Body, "abc");
  EXPECT_EQ(Whole.Events(), (std::vector<std::string>{"status HTTP/1.0 200 OK", "header Content-Length: 3",
                                                    "header ", "body"}));
  EXPECT_EQ(RunReplyParser(Reply, {34, Reply.size() - 4}, Options()), Whole);
  EXPECT_EQ(RunReplyParser(Reply, EveryByte(Reply.size()), Options()), Whole);

  ReplyRunOptions Strict = Options();
  Strict.Settings.ConvertLineEnd = false;
  const std::string Lf = "HTTP/1.0 200 OK\nX: 1\r\n\r\nbody";
  const ReplyRun S = RunReplyParser(Lf, {}, Strict);
  EXPECT_EQ(S.Events(), (std::vector<std::string>{"status HTTP/1.0 200 OK\nX: 1", "header ", "body"}));
  EXPECT_EQ(RunReplyParser(Lf, EveryByte(Lf.size()), Strict), S);
}

// A CR that is not right before a LF is never a line end, in either form
// and whichever piece it ends: the reply is refused, its code 0 when no
// status line came.
TEST(ReplyParser, ABareCrRefusesTheReplyInEitherForm) {
  const struct {
    const char* Name;
    std::string Reply;
    int Code;
    std::string Body;
  } Cases[] = {
      {"status line", "HTTP/1.0 200 OK\rContent-Length: 3\n\r\nabc", 0, ""},
      {"header line", "HTTP/1.0 200 OK\r\nX: a\rb\r\nContent-Length: 3\r\n\r\nabc", 200, ""},
      {"empty line", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\r\nabc", 200, ""},
      {"interim header line", "HTTP/1.1 103 Early Hints\r\nLink: a\rb\r\n\r\n" + pxtest::kHello, 103, ""},
      {"chunk line", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r;x\r\nabc\r\n0\r\n\r\n", 200,
       ""},
      {"trailer line",
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX: a\rb\r\n\r\n", 200,
       "abc"},
  };
  for (const bool StrictForm : {false, true}) {
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (StrictForm ? ", strict form" : ""));
      ReplyRunOptions O = Options();
      O.Settings.ConvertLineEnd = !StrictForm;
      const ReplyRun Whole = RunReplyParser(C.Reply, {}, O);
      EXPECT_EQ(Whole.Stage, TReplyStage::Failed) << Whole;
      EXPECT_EQ(Whole.Error, WSAEPROTONOSUPPORT);
      EXPECT_EQ(Whole.Code, C.Code);
      EXPECT_EQ(Whole.Body, C.Body);
      EXPECT_EQ(RunReplyParser(C.Reply, EveryByte(C.Reply.size()), O), Whole);
    }
  }
}

// Where a line bound, a bare CR and bytes that are no status line meet,
// one of them decides, the same however the bytes are cut.
TEST(ReplyParser, ABoundABareCrAndNoStatusLineGiveOneOutcomeHoweverCut) {
  const struct {
    const char* Name;
    std::string Reply;
    int Error;
  } Cases[] = {
      {"a CR past the bound", "HTTP/1.1 200 OK\r\nX: 1234567890123\rY\r\n\r\n", WSAENOBUFS},
      {"a CR within it", "HTTP/1.1 200 OK\r\nX: 1\rY234567890123\r\n\r\n", WSAEPROTONOSUPPORT},
      {"no status line past the bound", "SSH-2.0-x 1234567890\r\n", WSAEPROTONOSUPPORT},
      {"no status line with a CR", "SSH\r-2.0\r\n", WSAEPROTONOSUPPORT},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ReplyRunOptions O = Options();
    O.Settings.MaxHeaderLineLength = 15;
    const ReplyRun Whole = RunReplyParser(C.Reply, {}, O);
    EXPECT_EQ(Whole.Stage, TReplyStage::Failed) << Whole;
    EXPECT_EQ(Whole.Error, C.Error);
    for (size_t K = 1; K < C.Reply.size(); ++K) {
      SCOPED_TRACE("cut at " + std::to_string(K));
      EXPECT_EQ(RunReplyParser(C.Reply, {K}, O), Whole);
    }
  }
}

// An interim reply's header lines are handed on apart from the final
// reply's and say nothing about its framing; a 101 is a final reply.
TEST(ReplyParser, InterimRepliesAreSkippedWithTheirHeaderLines) {
  const std::string Reply =
      "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\nContent-Length: 1\r\n\r\n"
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n";
  const ReplyRun Whole = RunReplyParser(Reply, {}, Options());
  EXPECT_EQ(Whole.Stage, TReplyStage::Done) << Whole;
  EXPECT_EQ(Whole.Events(),
            (std::vector<std::string>{"status HTTP/1.1 103 Early Hints", "interim Link: </a>",
                                      "interim Content-Length: 1", "interim ", "status HTTP/1.1 100 Continue",
                                      "interim ", "status HTTP/1.1 200 OK", "header Transfer-Encoding: chunked",
                                      "header ", "body"}));
  EXPECT_EQ(Whole.Body, "ok");
  EXPECT_EQ(Whole.Size, -1);
  EXPECT_EQ(RunReplyParser(Reply, EveryByte(Reply.size()), Options()), Whole);

  const std::string Switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n";
  const ReplyRun Final = RunReplyParser(Switching + "raw", {}, Options());
  EXPECT_EQ(Final.Code, 101);
  EXPECT_EQ(Final.Events(), (std::vector<std::string>{"status HTTP/1.1 101 Switching Protocols",
                                                    "header Upgrade: x", "header ", "body"}));

  ReplyRunOptions Bounded = Options();
  Bounded.Settings.MaxHeaderLines = 1;
  const ReplyRun TooMany = RunReplyParser(
      "HTTP/1.1 103 Early Hints\r\nLink: a\r\nLink: b\r\n\r\n" + pxtest::kHello, {}, Bounded);
  EXPECT_EQ(TooMany.Stage, TReplyStage::Failed);
  EXPECT_EQ(TooMany.Error, WSAENOBUFS);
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

  const ReplyRun NoStatus = RunReplyParser("HTTP/1.1 2", {}, Options());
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

// A reset is no end: a body until close, or a trailer, that a reset cuts
// off fails, where a close ends it; a body by length is whole at its last
// byte, however the connection goes after it.
TEST(ReplyParser, AResetEndsNoBody) {
  const std::string Status = "HTTP/1.0 200 OK\r\n";
  const struct {
    const char* Name;
    std::string Reply;
    bool WholeOnClose;
    bool WholeOnReset;
  } Cases[] = {
      {"until close", Status + "\r\nhello", true, false},
      {"inside the trailer", Status + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-T: 1\r\n", true, false},
      {"length, whole", Status + "Content-Length: 5\r\n\r\nhello", true, true},
      {"length, cut short", Status + "Content-Length: 9\r\n\r\nhello", false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ReplyRunOptions Reset = Options();
    Reset.EndByReset = true;
    const ReplyRun OnClose = RunReplyParser(C.Reply, {}, Options());
    const ReplyRun OnReset = RunReplyParser(C.Reply, {}, Reset);
    EXPECT_EQ(OnClose.Stage == TReplyStage::Done, C.WholeOnClose) << OnClose;
    EXPECT_EQ(OnReset.Stage == TReplyStage::Done, C.WholeOnReset) << OnReset;
    if (!C.WholeOnReset) {
      EXPECT_EQ(OnReset.Error, WSAECONNRESET);
    }
    EXPECT_EQ(OnReset.Body, OnClose.Body);
  }
}

// A reply to an HTTP/0.9 request has no status line: all of it is body,
// its first line end made CR LF. Otherwise such bytes are refused at once,
// before any line end.
TEST(ReplyParser, WithoutStatusLineOnlyHttp09ReadsABody) {
  ReplyRunOptions ZeroNine = Options();
  ZeroNine.Settings.NoStatusLineIsBody = true;
  const std::string Greeting = "SSH-2.0-x\nhello\n";
  const ReplyRun Body = RunReplyParser(Greeting, {}, ZeroNine);
  EXPECT_EQ(Body.Stage, TReplyStage::Done) << Body;
  EXPECT_EQ(Body.Code, 0);
  EXPECT_EQ(Body.Body, "SSH-2.0-x\r\nhello\n");
  EXPECT_EQ(RunReplyParser(Greeting, EveryByte(Greeting.size()), ZeroNine), Body);

  // The peer waits for the client to speak first: it never ends a line.
  ReplyRunOptions Waiting = Options();
  Waiting.EndError = WSAETIMEDOUT;
  const ReplyRun Refused = RunReplyParser("SSH-2.0-x", {}, Waiting);
  EXPECT_EQ(Refused.Stage, TReplyStage::Failed);
  EXPECT_EQ(Refused.Error, WSAEPROTONOSUPPORT);
  EXPECT_EQ(Refused.Events(), (std::vector<std::string>{"no status"}));
  const ReplyRun Status = RunReplyParser("\r\nhttp/1.1 204 No Content\r\n\r\n", {}, Options());
  EXPECT_EQ(Status.Stage, TReplyStage::Done) << Status;
  EXPECT_EQ(Status.Code, 204);
}

// Lines ended by a lone LF, all in one piece: finding each line's end
// looks at that line only, so a large block of them is read at once.
TEST(ReplyParser, ManyLinesEndedByALoneLfInOnePiece) {
  std::string Reply = "HTTP/1.0 200 OK\n";
  constexpr int kLines = 200000;
  for (int i = 0; i < kLines; ++i) Reply += "X: v\n";
  Reply += "\nbody";
  ReplyRunOptions O = Options();
  O.Settings.MaxHeaderLines = 0;
  O.Settings.MaxHeaderBlockSize = 0;
  const ReplyRun Run = RunReplyParser(Reply, {}, O);
  EXPECT_EQ(Run.Stage, TReplyStage::Done);
  EXPECT_EQ(Run.Events().size(), static_cast<size_t>(kLines) + 3);
  EXPECT_EQ(Run.Body, "body");
}
