// The socket when a system call fails the way it rarely does: a socket
// that cannot be made, a wait that fails, a send that finds no room even
// after a wait reported some. The error of the call that failed first is
// the one reported, and a send under a deadline waits for room until the
// deadline.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding_guards.h"
#include "peer_client.h"
#include "pxnet/blocksock.h"
#include "scripted_peer.h"
#include "sockapi_binding.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::ConnectTo;
using pxtest::ScopedEntryPoint;
using pxtest::ScriptedPeer;

namespace {

// socket() as it fails when the process has no descriptor left.
TSocket NoDescriptorLeft(int, int, int) {
  WSASetLastError(WSAEMFILE);
  return INVALID_SOCKET;
}

// A send that finds no room the first NoRoomSends times, however much a
// wait reported; after that the real send.
int NoRoomSends = 0;
ssSend_proc RealSend = nullptr;
int SendWithoutRoom(TSocket s, const void* Buf, int Len, int Flags) {
  if (NoRoomSends > 0) {
    --NoRoomSends;
    WSASetLastError(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
  }
  return RealSend(s, Buf, Len, Flags);
}

class NoRoomForSends {
 public:
  explicit NoRoomForSends(int Times) : FGuard(ssSend, &SendWithoutRoom) {
    NoRoomSends = Times;
    RealSend = FGuard.Saved();
  }

 private:
  ScopedEntryPoint<ssSend_proc> FGuard;
};

}  // namespace

// socket() fails for want of descriptors: that is the error, not the
// "bad file number" of the connect or bind that would follow on no socket.
TEST(FirstError, SocketThatCannotBeMadeIsTheErrorOfConnectAndBind) {
  ScriptedPeer Peer({{Sleep(500)}});
  const std::vector<std::pair<const char*, std::function<void(TTCPBlockSocket&)>>> Steps = {
      {"connect", [&](TTCPBlockSocket& S) { S.Connect(Peer.Host(), std::to_string(Peer.Port())); }},
      {"bind", [](TTCPBlockSocket& S) { S.Bind(cLocalhost, "0"); }},
  };
  for (const auto& [Name, Step] : Steps) {
    TTCPBlockSocket Sock;
    {
      ScopedEntryPoint<socket_proc> Exhausted(pxnet::socket, &NoDescriptorLeft);
      Step(Sock);
    }
    EXPECT_EQ(Sock.LastError(), WSAEMFILE) << Name << ": " << Sock.LastErrorDesc();
    EXPECT_EQ(Sock.LastErrorDesc(), "Too many open files") << Name;
    EXPECT_EQ(Sock.Socket(), INVALID_SOCKET) << Name;
  }
}

// A wait that fails is reported with its own error, never as a time-out,
// on each way a socket waits.
TEST(FirstError, WaitThatFailsIsReportedWithItsOwnError) {
  ScriptedPeer Peer({{Sleep(1000)}});
  struct WaitCase {
    const char* Name;
    std::function<void(TTCPBlockSocket&)> Prepare;
    std::function<void(TTCPBlockSocket&)> Wait;
  };
  const auto Nothing = [](TTCPBlockSocket&) {};
  const std::vector<WaitCase> Cases = {
      {"direct read", Nothing, [](TTCPBlockSocket& S) { S.RecvPacket(500); }},
      {"observed read",
       [](TTCPBlockSocket& S) {
         S.SetOnStatus([](TBlockSocket*, THookSocketReason, const std::string&) {});
       },
       [](TTCPBlockSocket& S) { S.RecvPacket(500); }},
      {"read with a heartbeat",
       [](TTCPBlockSocket& S) {
         S.SetHeartbeatRate(100);
         S.SetOnHeartbeat([](TBlockSocket*) {});
       },
       [](TTCPBlockSocket& S) { S.RecvString(500); }},
      {"peek", Nothing, [](TTCPBlockSocket& S) { S.PeekByte(500); }},
      {"send under a deadline", [](TTCPBlockSocket& S) { S.SetWaitDeadline(500); },
       [](TTCPBlockSocket& S) {
         NoRoomForSends Full(1000);
         S.SendString("x");
       }},
  };
  for (const WaitCase& C : Cases) {
    auto Sock = ConnectTo(Peer);
    C.Prepare(*Sock);
    {
      ScopedEntryPoint<select_proc> Failing(pxnet::select, &pxtest::SelectWithoutMemory);
      C.Wait(*Sock);
    }
    EXPECT_EQ(Sock->LastError(), WSAENOBUFS) << C.Name << ": " << Sock->LastErrorDesc();
  }
}

// Room a wait reported can be gone by the time of the send: under a
// deadline the send waits again, as often as it takes, until the deadline.
TEST(SendRoom, SendUnderADeadlineWaitsForRoomUntilTheDeadline) {
  struct RoomCase {
    int Refusals;
    int DeadlineMs;
    int Error;
    std::string Arrives;
  };
  const std::vector<RoomCase> Cases = {
      {2, 5000, 0, "piece"},
      {5, 5000, 0, "piece"},
      {1 << 30, 300, WSAETIMEDOUT, ""},
  };
  for (const RoomCase& C : Cases) {
    ScriptedPeer Peer({{RecvBytes(5, 3000), Close()}});
    auto Sock = ConnectTo(Peer);
    Sock->SetWaitDeadline(C.DeadlineMs);
    {
      NoRoomForSends Full(C.Refusals);
      Sock->SendString("piece");
    }
    EXPECT_EQ(Sock->LastError(), C.Error) << C.Refusals << ": " << Sock->LastErrorDesc();
    if (C.Error == 0) {
      EXPECT_TRUE(Peer.WaitForReceived(0, 5, 5000)) << C.Refusals;
    }
    Sock->CloseSocket();
    EXPECT_EQ(Peer.Received(0), C.Arrives) << C.Refusals;
  }
}
