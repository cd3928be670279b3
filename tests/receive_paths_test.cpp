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
#include "reader_cases.h"
#include "reply_cases.h"
#include "scripted_peer.h"
#include "sockapi_binding.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::kReplies;
using pxtest::Choose;
using pxtest::kWays;
using pxtest::Name;
using pxtest::Outcome;
using pxtest::Way;
using pxtest::ReaderCase;
using pxtest::ReplyCase;
using pxtest::ScriptedPeer;

namespace {

// Caps every read through the binding for the life of the object.
struct ReadCap {
  explicit ReadCap(int Cap) { SetRecvCapForTesting(Cap); }
  ~ReadCap() { SetRecvCapForTesting(0); }
};

const int kCaps[] = {0, 1, 3};

std::unique_ptr<TTCPBlockSocket> ConnectTo(const ScriptedPeer& Peer, Way W) {
  auto Sock = std::make_unique<TTCPBlockSocket>();
  Choose(*Sock, W);
  Sock->Connect(Peer.Host(), std::to_string(Peer.Port()));
  EXPECT_EQ(Sock->LastError(), 0);
  return Sock;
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
  for (const ReaderCase& C : pxtest::ReaderCases()) {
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
        O.Rest = pxtest::ReadToClose(*Sock);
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
// ended (at its LF), a body until close once the header block has ended.
TEST(ReceivePaths, AReplyCutAfterAnyByteSucceedsOnlyWhenWholeAndTheNextOneReconnects) {
  const struct {
    const char* Name;
    std::string Reply;
    size_t WholeFrom;
    std::string Body;
  } Modes[] = {
      {"length", kReplies[0].Reply, kReplies[0].Reply.size(), "hello"},
      {"chunked", kReplies[1].Reply, kReplies[1].Reply.find("0\r\n\r\n") + 3, "helloabc"},
      {"until close", kReplies[2].Reply, kReplies[2].Reply.find("\r\n\r\n") + 4, ""},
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
