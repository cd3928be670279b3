// The TCP socket's connect to a local (Unix domain) socket in place of the
// host and port it is given: the data both ways, the hooks and addresses,
// a proxy reached that way, the time limit of a full backlog, and a clear
// error for each way it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "local_socket_folder.h"
#include "pxnet/blocksock.h"
#include "scripted_peer.h"
#include "test_sockets.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

const pxtest::PeerScript kPingPong = {RecvUntil("ping\n"), Send("pong\r\n"), Close()};

// The host and port given are neither looked up nor reached; the peer,
// found at a path or an abstract name, is.
TEST(LocalSocket, CarriesTheConnectionInPlaceOfHostAndPort) {
  const pxtest::LocalSocketFolder Folder;
  struct Row {
    std::string Path;
    bool Abstract;
    std::string Shown;  // the peer's address as the socket reports it
  };
  const std::string Name = pxtest::AbstractSocketName("ping");
  const Row Rows[] = {{Folder.Path("peer.sock"), false, Folder.Path("peer.sock")}, {Name, true, "@" + Name}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Shown);
    pxtest::ScriptedPeer Peer({kPingPong}, {.LocalPath = R.Path, .LocalAbstract = R.Abstract});
    std::vector<std::pair<THookSocketReason, std::string>> Events;
    int AfterConnect = 0;
    TTCPBlockSocket Sock;
    Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason Reason, const std::string& Value) {
      if (Reason != HR_ReadCount && Reason != HR_WriteCount && Reason != HR_CanRead) Events.emplace_back(Reason, Value);
    });
    Sock.SetOnAfterConnect([&](TBlockSocket*) { ++AfterConnect; });
    Sock.SetLocalSocketPath(R.Path);
    Sock.SetLocalSocketAbstract(R.Abstract);
    // The limit is the connect's alone: the socket's sends keep no time-out.
    Sock.SetConnectTimeout(5000);
    Sock.Connect("host.invalid", "80");
    ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
    EXPECT_THAT(Events, ElementsAre(Pair(HR_SocketCreate, "Local"), Pair(HR_Connect, R.Shown)));
    EXPECT_EQ(AfterConnect, 1);
    EXPECT_EQ(Sock.GetRemoteSinIP(), R.Shown);
    EXPECT_EQ(Sock.GetRemoteSinPort(), 0);
    timeval SendLimit{1, 0};
    socklen_t Len = sizeof(SendLimit);
    ASSERT_EQ(getsockopt(static_cast<int>(Sock.Socket()), SOL_SOCKET, SO_SNDTIMEO, &SendLimit, &Len), 0);
    EXPECT_EQ(SendLimit.tv_sec + SendLimit.tv_usec, 0);
    Sock.SendString("ping\n");
    EXPECT_EQ(Sock.RecvString(5000), "pong");
    EXPECT_EQ(Peer.Received(0), "ping\n");
  }
}

// A socket bound beforehand to an IP interface gives way to one that can
// reach the local socket; a SOCKS proxy is reached there too, and still
// gets the host name to connect to.
TEST(LocalSocket, ReplacesABoundSocketAndReachesAProxy) {
  const pxtest::LocalSocketFolder Folder;
  const std::string Request = std::string("\x05\x01\x00\x03\x0borigin.test\x00\x50", 18);
  pxtest::ScriptedPeer Peer({{RecvBytes(3), Send(std::string("\x05\x00", 2)), RecvBytes(Request.size()),
                              Send(std::string("\x05\x00\x00\x01\x0a\x00\x00\x01\x00\x50", 10)), RecvUntil("ping\n"),
                              Send("pong\r\n"), Close()}},
                            {.LocalPath = Folder.Path("proxy.sock")});
  TTCPBlockSocket Sock;
  Sock.SetFamily(SF_IP4);
  Sock.Bind(cAnyHost, "0");
  ASSERT_EQ(Sock.LastError(), 0);
  Sock.SetLocalSocketPath(Folder.Path("proxy.sock"));
  Sock.SetSocksIP("proxy.invalid");
  Sock.Connect("origin.test", "80");
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  Sock.SendString("ping\n");
  EXPECT_EQ(Sock.RecvString(5000), "pong");
  EXPECT_EQ(Peer.Received(0), std::string("\x05\x01\x00", 3) + Request + "ping\n");
  EXPECT_EQ(Sock.GetRemoteSinIP(), "origin.test");
}

// A listener whose backlog is full leaves the connect waiting: the
// connect limit ends it with 10060, as it ends a TCP connect.
TEST(LocalSocket, AFullBacklogRunsOutTheConnectLimit) {
  const pxtest::LocalSocketFolder Folder;
  const std::string Path = Folder.Path("full.sock");
  const int Listener = pxtest::sock::BindLocal(Path, false);
  ASSERT_GE(Listener, 0);
  ASSERT_EQ(listen(Listener, 0), 0);
  // Filled by connections nobody accepts, until one is turned away.
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  Path.copy(Addr.sun_path, Path.size());
  std::vector<int> Fillers;
  bool Full = false;
  while (!Full && Fillers.size() < 64) {
    const int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(Fd, 0);
    Fillers.push_back(Fd);
    Full = connect(Fd, reinterpret_cast<const sockaddr*>(&Addr), sizeof(Addr)) != 0 && errno == EAGAIN;
  }
  ASSERT_TRUE(Full);
  struct Row {
    const char* Name;
    bool Deadline;
  };
  for (const Row R : {Row{"connect limit", false}, Row{"wait deadline", true}}) {
    SCOPED_TRACE(R.Name);
    TTCPBlockSocket Sock;
    Sock.SetLocalSocketPath(Path);
    if (R.Deadline)
      Sock.SetWaitDeadline(300);
    else
      Sock.SetConnectTimeout(300);
    Sock.Connect("host.invalid", "80");
    EXPECT_EQ(Sock.LastError(), WSAETIMEDOUT);
    EXPECT_THAT(Sock.LastErrorDesc(), HasSubstr(Path));
  }
  for (const int Fd : Fillers) pxtest::sock::Close(Fd);
  pxtest::sock::Close(Listener);
}

// Each way a local connect fails is an error of its own, with a text that
// names the socket, reported through the error hook and raised when asked.
TEST(LocalSocket, EachFailureIsAClearError) {
  const pxtest::LocalSocketFolder Folder;
  std::FILE* Plain = std::fopen(Folder.Path("plain").c_str(), "w");
  ASSERT_NE(Plain, nullptr);
  std::fclose(Plain);
  std::filesystem::create_directory(Folder.Path("dir"));
  // Bound and never listening: connects to it are refused.
  const int Deaf = pxtest::sock::BindLocal(Folder.Path("deaf.sock"), false);
  ASSERT_GE(Deaf, 0);
  const std::string Long = Folder.Path(std::string(120, 'x'));
  const std::string Unused = pxtest::AbstractSocketName("unused");
  struct Row {
    std::string Path;
    bool Abstract;
    int Code;
    std::string Text;
  };
  const Row Rows[] = {
      {Folder.Path("missing.sock"), false, WSAEADDRNOTAVAIL, "No such local socket: " + Folder.Path("missing.sock")},
      {Folder.Path("plain/x.sock"), false, WSAEADDRNOTAVAIL, "No such local socket: " + Folder.Path("plain/x.sock")},
      {Folder.Path("plain"), false, WSAENOTSOCK, Folder.Path("plain") + " is not a stream socket"},
      {Folder.Path("dir"), false, WSAENOTSOCK, Folder.Path("dir") + " is not a stream socket"},
      {Folder.Path("deaf.sock"), false, WSAECONNREFUSED, "Connection refused (local socket " + Folder.Path("deaf.sock") + ")"},
      {Unused, true, WSAECONNREFUSED, "Connection refused (local socket @" + Unused + ")"},
      {Long, false, WSAENAMETOOLONG,
       "Local socket path too long (" + std::to_string(Long.size()) + " bytes, at most 107): " + Long},
      {std::string(108, 'y'), true, WSAENAMETOOLONG, "Local socket path too long (108 bytes, at most 107)"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Path);
    std::vector<std::string> Errors;
    TTCPBlockSocket Sock;
    Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason Reason, const std::string& Value) {
      if (Reason == HR_Error) Errors.push_back(Value);
    });
    Sock.SetLocalSocketPath(R.Path);
    Sock.SetLocalSocketAbstract(R.Abstract);
    Sock.Connect("host.invalid", "80");
    EXPECT_EQ(Sock.LastError(), R.Code);
    EXPECT_THAT(Sock.LastErrorDesc(), StartsWith(R.Text));
    EXPECT_THAT(Errors, Contains(std::to_string(R.Code) + "," + Sock.LastErrorDesc()));
    Sock.SetRaiseExcept(true);
    try {
      Sock.Connect("host.invalid", "80");
      ADD_FAILURE() << "no exception";
    } catch (const ESocketError& E) {
      EXPECT_EQ(E.ErrorCode(), R.Code);
      EXPECT_THAT(E.what(), HasSubstr(R.Text));
    }
  }
  pxtest::sock::Close(Deaf);
}

}  // namespace
