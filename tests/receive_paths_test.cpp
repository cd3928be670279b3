// The two ways of reading (nothing observes the reads / a hook does) give
// the same outcomes on the same bytes, however the bytes are split: every
// read through the binding is capped at 1 or 3 bytes to split them by
// construction. And a stop request means the same on both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "reply_cases.h"
#include "scripted_peer.h"
#include "sockapi_binding.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::kReplies;
using pxtest::ReplyCase;
using pxtest::ScriptedPeer;

namespace {

// Caps every read through the binding for the life of the object.
struct ReadCap {
  explicit ReadCap(int Cap) { SetRecvCapForTesting(Cap); }
  ~ReadCap() { SetRecvCapForTesting(0); }
};

enum class Way { Direct, Observed };
const Way kWays[] = {Way::Direct, Way::Observed};
const int kCaps[] = {0, 1, 3};

std::string Name(Way W) { return W == Way::Direct ? "direct" : "observed"; }

// A hook that observes nothing still makes every read go the observed way.
void Choose(TBlockSocket& Sock, Way W) {
  if (W == Way::Observed) Sock.SetOnStatus([](TBlockSocket*, THookSocketReason, const std::string&) {});
}

std::unique_ptr<TTCPBlockSocket> ConnectTo(const ScriptedPeer& Peer, Way W) {
  auto Sock = std::make_unique<TTCPBlockSocket>();
  Choose(*Sock, W);
  Sock->Connect(Peer.Host(), std::to_string(Peer.Port()));
  EXPECT_EQ(Sock->LastError(), 0);
  return Sock;
}

// Everything a reader saw, to compare between ways and caps.
struct Outcome {
  std::vector<std::string> Results;
  std::vector<int> Errors;
  std::string Rest;  // what a read until close gets afterwards
  bool operator==(const Outcome&) const = default;
};

std::string ReadToClose(TBlockSocket& Sock) {
  std::string All;
  for (int i = 0; i < 100000; ++i) {
    const std::string P = Sock.RecvPacket(3000);
    if (Sock.LastError() != 0) break;
    All += P;
  }
  return All;
}

using Reader = std::function<void(TBlockSocket&, Outcome&)>;

struct ReaderCase {
  const char* Name;
  std::string Bytes;
  Reader Read;
};

Reader Lines(int Count, bool Convert) {
  return [=](TBlockSocket& S, Outcome& O) {
    S.SetConvertLineEnd(Convert);
    for (int i = 0; i < Count; ++i) {
      O.Results.push_back(S.RecvString(3000));
      O.Errors.push_back(S.LastError());
    }
  };
}

Reader Block(int Len) {
  return [=](TBlockSocket& S, Outcome& O) {
    O.Results.push_back(S.RecvBufferStr(Len, 3000));
    O.Errors.push_back(S.LastError());
  };
}

Reader LineThenStream(int64_t Size) {
  return [=](TBlockSocket& S, Outcome& O) {
    O.Results.push_back(S.RecvString(3000));
    TMemoryStream Stream;
    S.RecvStreamSize(Stream, 3000, Size);
    O.Results.push_back(Stream.DataString());
    O.Errors.push_back(S.LastError());
  };
}

std::string Pattern(size_t N) {
  std::string S;
  for (size_t i = 0; i < N; ++i) S += static_cast<char>('a' + i % 26);
  return S;
}

}  // namespace

TEST(ReceivePaths, TheCapSplitsEveryRead) {
  ScriptedPeer Peer({{Send("abcdefg"), Close()}});
  ReadCap Capped(3);
  auto Sock = ConnectTo(Peer, Way::Direct);
  ASSERT_TRUE(Sock->CanRead(3000));
  EXPECT_EQ(Sock->RecvPacket(3000), "abc");
  EXPECT_EQ(Sock->RecvPacket(3000), "def");
}

TEST(ReceivePaths, BothWaysGiveTheSameOutcomeUnderEverySplit) {
  const ReaderCase Cases[] = {
      {"two lines in one packet", "one\r\ntwo\r\n", Lines(3, false)},
      {"lone CR then LF", "one\r\ntwo\r", Lines(3, true)},
      {"LF CR pair and lone LF", "a\n\rb\nc\r\n", Lines(4, true)},
      {"unterminated last line", "one\r\npartial", Lines(2, false)},
      {"exact block with rest", "L\r\nabcd0123456789", Block(10)},
      {"stream after a line", "H\r\n" + Pattern(70000) + "tail", LineThenStream(70000)},
      {"stream cut short", "H\r\n" + Pattern(500), LineThenStream(600)},
  };
  for (const ReaderCase& C : Cases) {
    Outcome Reference;
    bool First = true;
    for (const int Cap : kCaps) {
      for (const Way W : kWays) {
        SCOPED_TRACE(std::string(C.Name) + ", cap " + std::to_string(Cap) + ", " + Name(W));
        ScriptedPeer Peer({{Send(C.Bytes), Close()}});
        ReadCap Capped(Cap);
        auto Sock = ConnectTo(Peer, W);
        Outcome O;
        C.Read(*Sock, O);
        O.Rest = ReadToClose(*Sock);
        if (First) {
          Reference = O;
          First = false;
        } else {
          EXPECT_EQ(O, Reference);
        }
      }
    }
  }
}

TEST(ReceivePaths, EveryReplyReadsTheSameUnderEverySplitAndWay) {
  for (const ReplyCase& C : kReplies) {
    for (const int Cap : kCaps) {
      for (const Way W : kWays) {
        SCOPED_TRACE(std::string(C.Name) + ", cap " + std::to_string(Cap) + ", " + Name(W));
        ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(C.Reply), Close()}});
        ReadCap Capped(Cap);
        THTTPClient Http;
        Http.SetTimeout(3000);
        Choose(*Http.Sock(), W);
        EXPECT_EQ(Http.HTTPMethod(C.Method, Peer.Url("/")), C.Result);
        EXPECT_EQ(Http.ResultCode(), C.Code);
        EXPECT_EQ(Http.Document().DataString(), C.Document);
      }
    }
  }
}

// Where a reply may end early and still be whole: a body by length only
// at its last byte, a chunked body once the last chunk's size line has
// ended (a lone CR ends a line), a body until close once the header block
// has ended.
TEST(ReceivePaths, AReplyCutAfterAnyByteSucceedsOnlyWhenWholeAndTheNextOneReconnects) {
  const struct {
    const char* Name;
    std::string Reply;
    size_t WholeFrom;
    std::string Body;
  } Modes[] = {
      {"length", kReplies[0].Reply, kReplies[0].Reply.size(), "hello"},
      {"chunked", kReplies[1].Reply, kReplies[1].Reply.find("0\r\n\r\n") + 2, "helloabc"},
      {"until close", kReplies[2].Reply, kReplies[2].Reply.find("\r\n\r\n") + 3, ""},
  };
  for (const auto& M : Modes) {
    const size_t BodyStart = M.Reply.find("\r\n\r\n") + 4;
    for (size_t K = 0; K <= M.Reply.size(); ++K) {
      SCOPED_TRACE(std::string(M.Name) + ", cut after " + std::to_string(K));
      ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send(M.Reply.substr(0, K)), Close()},
                         {RecvUntil("\r\n\r\n"), Send(M.Reply), Close()}});
      THTTPClient Http;
      Http.SetTimeout(3000);
      Http.SetProtocol("1.1");
      const bool Whole = K >= M.WholeFrom;
      EXPECT_EQ(Http.HTTPMethod("GET", Peer.Url("/")), Whole);
      if (Whole) {
        const std::string Expected =
            M.Body.empty() ? M.Reply.substr(BodyStart, K > BodyStart ? K - BodyStart : 0) : M.Body;
        EXPECT_EQ(Http.Document().DataString(), Expected);
      }
      Http.Clear();
      // The peer closes after every reply; once its close has arrived a
      // kept connection must not be reused.
      if (Http.Sock()->Socket() != INVALID_SOCKET) Http.Sock()->CanRead(3000);
      EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
      EXPECT_EQ(Peer.Accepts(), 2);
      EXPECT_EQ(Http.Document().DataString(),
                M.Body.empty() ? M.Reply.substr(BodyStart) : M.Body);
    }
  }
}

namespace {

struct StopCase {
  const char* Name;
  std::function<void(TBlockSocket&)> Read;
};

const StopCase kStopReaders[] = {
    {"packet", [](TBlockSocket& S) { S.RecvPacket(400); }},
    {"line", [](TBlockSocket& S) { S.RecvString(400); }},
    {"stream", [](TBlockSocket& S) {
       TMemoryStream Stream;
       S.RecvStreamSize(Stream, 400, 10);
     }}};

}  // namespace

TEST(ReceivePaths, StopSetBeforeAReadWithNothingPendingTimesOutAndIsCleared) {
  for (const StopCase& R : kStopReaders) {
    for (const Way W : kWays) {
      SCOPED_TRACE(std::string(R.Name) + ", " + Name(W));
      ScriptedPeer Peer({{Sleep(2000)}});
      auto Sock = ConnectTo(Peer, W);
      Sock->SetStopFlag(true);
      R.Read(*Sock);
      EXPECT_EQ(Sock->LastError(), WSAETIMEDOUT);
      EXPECT_FALSE(Sock->StopFlag());
    }
  }
}

TEST(ReceivePaths, StopSetDuringTheWaitTimesOutAndTheNextSendWorks) {
  for (const StopCase& R : kStopReaders) {
    for (const Way W : kWays) {
      SCOPED_TRACE(std::string(R.Name) + ", " + Name(W));
      ScriptedPeer Peer({{RecvUntil("next"), Close()}});
      auto Sock = ConnectTo(Peer, W);
      std::thread Stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Sock->SetStopFlag(true);
      });
      R.Read(*Sock);
      Stopper.join();
      EXPECT_EQ(Sock->LastError(), WSAETIMEDOUT);
      EXPECT_FALSE(Sock->StopFlag());
      Sock->SendString("next");
      EXPECT_EQ(Sock->LastError(), 0);
      EXPECT_TRUE(Peer.WaitForReceived(0, 4, 3000));
    }
  }
}

TEST(ReceivePaths, StopSetWithDataPendingAbortsAndConsumesNothing) {
  for (const StopCase& R : kStopReaders) {
    for (const Way W : kWays) {
      SCOPED_TRACE(std::string(R.Name) + ", " + Name(W));
      ScriptedPeer Peer({{Send("0123456789\r\n"), Sleep(2000)}});
      auto Sock = ConnectTo(Peer, W);
      ASSERT_TRUE(Sock->CanRead(3000));
      Sock->SetStopFlag(true);
      R.Read(*Sock);
      EXPECT_EQ(Sock->LastError(), WSAECONNABORTED);
      EXPECT_FALSE(Sock->StopFlag());
      EXPECT_EQ(Sock->RecvString(3000), "0123456789");
    }
  }
}
