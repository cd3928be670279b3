// The socket binding over Windows Sockets: the library loaded by name and
// counted, every entry point looked up, and the system's own error
// numbers for refused and unreachable connects and for time-outs.
#include "sockapi_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "binding_guards.h"
#include "full_backlog_listener.h"
#include "programs.h"
#include "pxnet/blocksock.h"
#include "scripted_peer.h"

namespace {

using pxnet::TSocket;
using pxnet::TVarSin;
using pxtest::ScopedBinding;
using pxtest::Sock;
using namespace pxtest::step;

const std::string kMissing = "pxnet-no-such-socket-library.dll";

HMODULE LoadedSocketLibrary() { return ::GetModuleHandleA("ws2_32.dll"); }

TVarSin LoopbackV4(uint16_t Port) {
  TVarSin Sin;
  std::memset(&Sin, 0, sizeof(Sin));
  Sin.v4.sin_family = AF_INET;
  Sin.v4.sin_port = pxnet::htons(Port);
  Sin.v4.sin_addr = pxnet::htonl(INADDR_LOOPBACK);
  return Sin;
}

// Every test that loads the binding leaves it as it found it: the process
// holds one reference from the library's start-up.
class WinsockBinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pxnet::TTCPBlockSocket StartsTheModules; }
  void SetUp() override { FCountBefore = pxnet::SockApiCount; }
  void TearDown() override { EXPECT_EQ(pxnet::SockApiCount, FCountBefore); }
  int FCountBefore = 0;
};

// ---------------------------------------------------------------------------
// Loading

// First in the file, so that it runs before anything starts the library's
// modules.
TEST(WinsockLoading, MissingLibraryIsNotLoadedNorCounted) {
  ASSERT_EQ(pxnet::SockApiCount, 0) << "runs before anything starts the library's modules";
  EXPECT_FALSE(pxnet::InitSocketInterface(kMissing));
  EXPECT_EQ(pxnet::SockApiCount, 0);
  EXPECT_EQ(pxnet::LibHandle, nullptr);

  // An empty name means the setting.
  const std::string Saved = pxnet::DLLStackName;
  pxnet::DLLStackName = kMissing;
  EXPECT_FALSE(pxnet::InitSocketInterface(""));
  pxnet::DLLStackName = Saved;
  EXPECT_EQ(pxnet::SockApiCount, 0);

  ASSERT_TRUE(pxnet::InitSocketInterface(""));
  EXPECT_EQ(pxnet::LibHandle, reinterpret_cast<void*>(LoadedSocketLibrary()));
  ASSERT_TRUE(pxnet::InitSocketInterface(kMissing));  // only counts
  EXPECT_EQ(pxnet::SockApiCount, 2);
  EXPECT_TRUE(pxnet::DestroySocketInterface());
  EXPECT_NE(pxnet::LibHandle, nullptr);
  EXPECT_TRUE(pxnet::DestroySocketInterface());
  EXPECT_EQ(pxnet::LibHandle, nullptr);
  EXPECT_EQ(pxnet::SockApiCount, 0);
  EXPECT_TRUE(pxnet::DestroySocketInterface());
  EXPECT_EQ(pxnet::SockApiCount, 0);
}


TEST_F(WinsockBinding, TheDefaultLibraryIsWindowsSockets) {
  EXPECT_EQ(pxnet::DLLStackName, "ws2_32.dll");
  EXPECT_EQ(pxnet::DLLWship6, "wship6.dll");
  ASSERT_GE(pxnet::SockApiCount, 1);
  EXPECT_EQ(pxnet::LibHandle, reinterpret_cast<void*>(LoadedSocketLibrary()));
  // Windows Sockets has the address-info calls itself.
  EXPECT_TRUE(pxnet::SockEnhancedApi);
  EXPECT_EQ(pxnet::LibWship6Handle, nullptr);
}

// Every entry point is bound; those the binding passes on unchanged are
// the library's own exports.
TEST_F(WinsockBinding, EveryEntryPointIsBound) {
  int Bound = 0;
#define PXNET_COUNT_BOUND(Var, Result, Params, Export)                 \
  EXPECT_NE(reinterpret_cast<void*>(pxnet::Var), nullptr) << Export; \
  Bound += pxnet::Var != nullptr ? 1 : 0;
  PXNET_SOCKET_ENTRY_POINTS(PXNET_COUNT_BOUND)
  PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_COUNT_BOUND)
#undef PXNET_COUNT_BOUND
  EXPECT_EQ(Bound, 38);

  const HMODULE Library = LoadedSocketLibrary();
  auto Export = [&](const char* Name) { return reinterpret_cast<void*>(::GetProcAddress(Library, Name)); };
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::WSAGetLastError), Export("WSAGetLastError"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::WSAStartup), Export("WSAStartup"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::htons), Export("htons"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::inet_addr), Export("inet_addr"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::gethostbyname), Export("gethostbyname"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::getservbyname), Export("getservbyname"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::ssGetHostName), Export("gethostname"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::getaddrinfo), Export("getaddrinfo"));
  EXPECT_EQ(reinterpret_cast<void*>(pxnet::getnameinfo), Export("getnameinfo"));

  pxnet::TWSAData Data{};
  EXPECT_EQ(pxnet::WSAStartup(pxnet::WinsockLevel, &Data), 0);
  EXPECT_EQ(Data.wVersion, pxnet::WinsockLevel);
  EXPECT_EQ(pxnet::WSACleanup(), 0);
}

// ---------------------------------------------------------------------------
// The system's own error numbers

TEST_F(WinsockBinding, ConnectToAClosedPortIsRefusedWith10061) {
  const pxtest::RefusingPort Closed;
  ASSERT_NE(Closed.Port(), 0);
  Sock S(pxnet::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_NE(S.Get(), pxnet::INVALID_SOCKET);
  EXPECT_EQ(pxnet::Connect(S.Get(), LoopbackV4(static_cast<uint16_t>(Closed.Port()))), pxnet::SOCKET_ERROR);
  EXPECT_EQ(pxnet::WSAGetLastError(), 10061);

  pxnet::TTCPBlockSocket Client;
  Client.Connect("127.0.0.1", std::to_string(Closed.Port()));
  EXPECT_EQ(Client.LastError(), pxnet::WSAECONNREFUSED);
  EXPECT_EQ(Client.LastErrorDesc(), "Connection refused");
}

// The limited broadcast address is no destination for TCP: the system
// refuses the connect at once, and nothing leaves the machine.
TEST_F(WinsockBinding, ConnectToTheBroadcastAddressIsUnreachable) {
  pxnet::TTCPBlockSocket Client;
  Client.Connect(pxnet::cBroadcast, "80");
  EXPECT_EQ(Client.LastError(), pxnet::WSAENETUNREACH);
  EXPECT_EQ(Client.LastErrorDesc(), "Network is unreachable");
}

// Nothing on Windows needs local sockets: a connect to one is refused,
// with a text that names it.
TEST_F(WinsockBinding, ALocalSocketIsRefusedWith10047) {
  pxnet::TTCPBlockSocket Client;
  Client.SetLocalSocketPath("C:\\peer.sock");
  Client.Connect("127.0.0.1", "80");
  EXPECT_EQ(Client.LastError(), pxnet::WSAEAFNOSUPPORT);
  EXPECT_EQ(Client.LastErrorDesc(), "Address family not supported (local socket C:\\peer.sock)");
}

TEST_F(WinsockBinding, UnknownFamilyAndClosedHandleGiveTheirNumbers) {
  EXPECT_EQ(pxnet::socket(4321, SOCK_STREAM, 0), pxnet::INVALID_SOCKET);
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAEAFNOSUPPORT);

  const TSocket Closed = pxnet::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(Closed, pxnet::INVALID_SOCKET);
  ASSERT_EQ(pxnet::closesocket(Closed), 0);
  char C = 0;
  EXPECT_EQ(pxnet::Recv(Closed, &C, 1, 0), pxnet::SOCKET_ERROR);
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAENOTSOCK);
}

// The receive time-out option in the system's form (milliseconds): a
// blocking read that gets nothing ends with the system's 10060.
TEST_F(WinsockBinding, ReceiveTimeoutOptionEndsABlockingReadWith10060) {
  pxtest::ScriptedPeer Peer({{Sleep(3000)}});
  Sock S(pxnet::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_EQ(pxnet::Connect(S.Get(), LoopbackV4(static_cast<uint16_t>(Peer.Port()))), 0);
  ASSERT_EQ(pxnet::SetTimeoutOption(S.Get(), SO_RCVTIMEO, 200), 0);
  DWORD Value = 0;
  socklen_t Len = sizeof(Value);
  ASSERT_EQ(pxnet::getsockopt(S.Get(), SOL_SOCKET, SO_RCVTIMEO, &Value, &Len), 0);
  EXPECT_EQ(Value, 200u);
  const DWORD Start = ::GetTickCount();
  char Buf[8];
  EXPECT_EQ(pxnet::Recv(S.Get(), Buf, sizeof(Buf), 0), pxnet::SOCKET_ERROR);
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAETIMEDOUT);
  EXPECT_LT(::GetTickCount() - Start, 2500u);
}

TEST_F(WinsockBinding, SocketTimeOutsReport10060) {
  pxtest::ScriptedPeer Silent({{Sleep(3000)}});
  pxnet::TTCPBlockSocket Client;
  Client.Connect(Silent.Host(), std::to_string(Silent.Port()));
  ASSERT_EQ(Client.LastError(), 0);
  EXPECT_EQ(Client.RecvPacket(300), "");
  EXPECT_EQ(Client.LastError(), pxnet::WSAETIMEDOUT);

  pxtest::FullBacklogListener Listener;
  ASSERT_TRUE(Listener.Full) << "the listener's backlog did not fill";
  pxnet::TTCPBlockSocket Hanging;
  Hanging.SetConnectTimeout(400);
  Hanging.Connect("127.0.0.1", std::to_string(Listener.Port));
  EXPECT_EQ(Hanging.LastError(), pxnet::WSAETIMEDOUT);
}

// ---------------------------------------------------------------------------
// Descriptor sets, select and the blocking mode

TEST_F(WinsockBinding, SelectLeavesTheReadySocketInTheSet) {
  pxtest::ScriptedPeer Speaker({{Send("x"), Sleep(3000)}});
  pxtest::ScriptedPeer Silent({{Sleep(3000)}});
  Sock Quiet(pxnet::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  Sock Talking(pxnet::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_EQ(pxnet::Connect(Talking.Get(), LoopbackV4(static_cast<uint16_t>(Speaker.Port()))), 0);
  ASSERT_EQ(pxnet::Connect(Quiet.Get(), LoopbackV4(static_cast<uint16_t>(Silent.Port()))), 0);

  pxnet::TFDSet Read;
  pxnet::FD_SET(Quiet.Get(), Read);
  pxnet::FD_SET(Talking.Get(), Read);
  timeval Wait{5, 0};
  EXPECT_EQ(pxnet::select(0, &Read, nullptr, nullptr, &Wait), 1);
  ASSERT_EQ(Read.fd_count, 1u);
  EXPECT_EQ(Read.fd_array[0], Talking.Get());
  EXPECT_NE(pxnet::__WSAFDIsSet(Talking.Get(), &Read), 0);
}

TEST_F(WinsockBinding, TheBlockingModeIsRememberedPerSocket) {
  pxtest::ScriptedPeer Peer({{Sleep(3000)}});
  Sock S(pxnet::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_EQ(pxnet::Connect(S.Get(), LoopbackV4(static_cast<uint16_t>(Peer.Port()))), 0);
  const int Handle = static_cast<int>(S.Get());
  EXPECT_FALSE(pxnet::HandleIsNonBlocking(Handle));

  // A read that must not wait: the socket stays blocking around it.
  char Buf[8];
  EXPECT_EQ(pxnet::RecvNoWait(S.Get(), Buf, sizeof(Buf)), pxnet::SOCKET_ERROR);
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAEWOULDBLOCK);
  EXPECT_FALSE(pxnet::HandleIsNonBlocking(Handle));

  uint32_t On = 1;
  ASSERT_EQ(pxnet::ioctlsocket(S.Get(), FIONBIO, &On), 0);
  EXPECT_TRUE(pxnet::HandleIsNonBlocking(Handle));
  EXPECT_EQ(pxnet::Recv(S.Get(), Buf, sizeof(Buf), 0), pxnet::SOCKET_ERROR);
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAEWOULDBLOCK);
  ASSERT_TRUE(pxnet::SetHandleBlocking(Handle, true));
  EXPECT_FALSE(pxnet::HandleIsNonBlocking(Handle));
}

}  // namespace
