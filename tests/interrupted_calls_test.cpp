// Blocking calls that a signal interrupts: a program with a handler
// installed without SA_RESTART (a timer, a profiler, a child-process
// handler) gets its sends, connects and TLS handshakes done all the same.
// Each test lets SIGALRM arrive every millisecond on the test's thread
// while the call runs; the threads of its peers hold the signal blocked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "full_backlog_listener.h"
#include "library_tls_server.h"
#include "pxnet/blocksock.h"
#include "pxnet/tls_openssl.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::ScriptedPeer;

namespace {

std::atomic<int> gSignals{0};
void CountSignal(int) { gSignals.fetch_add(1, std::memory_order_relaxed); }

// Holds SIGALRM blocked on this thread while alive: the threads started
// meanwhile (a peer's) keep it blocked, so the signals reach the thread
// under test only.
class SignalHeldFromNewThreads {
 public:
  SignalHeldFromNewThreads() {
    sigset_t Alarm;
    sigemptyset(&Alarm);
    sigaddset(&Alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &Alarm, &FOld);
  }
  ~SignalHeldFromNewThreads() { pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }
  SignalHeldFromNewThreads(const SignalHeldFromNewThreads&) = delete;
  SignalHeldFromNewThreads& operator=(const SignalHeldFromNewThreads&) = delete;

 private:
  sigset_t FOld{};
};

// While alive, SIGALRM arrives every millisecond through a handler that
// does not ask for SA_RESTART; the timer and the old handler are put back
// when it leaves. Count() tells how many arrived.
class SignalStorm {
 public:
  SignalStorm() {
    gSignals = 0;
    struct sigaction Action {};
    Action.sa_handler = &CountSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = 0;
    sigaction(SIGALRM, &Action, &FOldAction);
    const itimerval Every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &Every, &FOldTimer);
  }
  ~SignalStorm() {
    const itimerval Off{};
    setitimer(ITIMER_REAL, &Off, nullptr);
    sigaction(SIGALRM, &FOldAction, nullptr);
    setitimer(ITIMER_REAL, &FOldTimer, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  static int Count() { return gSignals.load(); }

 private:
  struct sigaction FOldAction {};
  itimerval FOldTimer{};
};

std::string Pattern(size_t Size) {
  std::string S(Size, '\0');
  for (size_t i = 0; i < Size; ++i) S[i] = static_cast<char>('a' + i % 23);
  return S;
}

}  // namespace

// A send of 8 MiB to a peer that reads nothing for a while, then all:
// every send that finds the buffer full is interrupted many times.
TEST(InterruptedCalls, LargeSendToASlowReaderCompletes) {
  const std::string Data = Pattern(8 << 20);
  std::unique_ptr<ScriptedPeer> Peer;
  {
    SignalHeldFromNewThreads Held;
    Peer = std::make_unique<ScriptedPeer>(
        std::vector<pxtest::PeerScript>{{Sleep(300), RecvBytes(Data.size(), 20000), Close()}});
  }
  TTCPBlockSocket Sock;
  Sock.Connect(Peer->Host(), std::to_string(Peer->Port()));
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  int Signals = 0;
  {
    SignalStorm Storm;
    Sock.SendString(Data);
    Signals = SignalStorm::Count();
  }
  EXPECT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc() << " after " << Signals << " signals";
  EXPECT_GT(Signals, 10);
  EXPECT_TRUE(Peer->WaitForReceived(0, Data.size(), 20000));
  Sock.CloseSocket();
  EXPECT_TRUE(Peer->Received(0) == Data) << Peer->Received(0).size() << " bytes arrived";
}

// A connect whose SYN a full accept queue drops waits for its outcome: a
// connection once the listener makes room, else the end of its limit -
// never the interruption as the outcome.
TEST(InterruptedCalls, ConnectToAFullListenerEndsWithItsOutcome) {
  struct ConnectCase {
    const char* Name;
    int MakeRoomAfterMs;  // -1: never
    int SendTimeoutOption;
    int ConnectTimeout;
    int Error;
  };
  const std::vector<ConnectCase> Cases = {
      {"room made, no limit of the library", 200, 20000, 0, 0},
      {"no room, the send time-out option", -1, 500, 0, WSAETIMEDOUT},
      {"no room, the connect time limit", -1, 0, 500, WSAETIMEDOUT},
  };
  for (const ConnectCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<pxtest::FullBacklogListener> Listener;
    {
      SignalHeldFromNewThreads Held;
      Listener = std::make_unique<pxtest::FullBacklogListener>();
      if (C.MakeRoomAfterMs >= 0) Listener->AcceptFrom(C.MakeRoomAfterMs);
    }
    if (!Listener->Full) GTEST_SKIP() << "the accept queue did not fill";
    TTCPBlockSocket Sock;
    if (C.SendTimeoutOption > 0) Sock.DelayedOption({SOT_SendTimeout, true, C.SendTimeoutOption});
    Sock.SetConnectTimeout(C.ConnectTimeout);
    int Signals = 0;
    {
      SignalStorm Storm;
      Sock.Connect(cLocalhost, std::to_string(Listener->Port));
      Signals = SignalStorm::Count();
    }
    EXPECT_EQ(Sock.LastError(), C.Error)
        << Sock.LastErrorDesc() << " after " << Signals << " signals";
    EXPECT_GT(Signals, 10);
  }
}

// The TCP connect, a handshake whose answer is late, and a large reply,
// all with signals arriving.
TEST(InterruptedCalls, TlsHandshakeWithALateAnswerAndATransferComplete) {
  if (const std::string Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  EnsureNetModules();
  if (!IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  const std::string Reply = Pattern(4 << 20);
  std::unique_ptr<pxtest::LibraryTlsServer> Server;
  {
    SignalHeldFromNewThreads Held;
    Server = std::make_unique<pxtest::LibraryTlsServer>(Tls.ServerCert(), Tls.ServerKey(), Reply,
                                                        16384, true, 300);
  }
  TTCPBlockSocket Sock;
  std::string Received;
  int Signals = 0;
  {
    SignalStorm Storm;
    Sock.Connect(cLocalhost, Server->Port());
    ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
    Sock.SSL()->SetCertCAFile(Tls.CaFile());
    Sock.SSL()->SetSNIHost("localhost");
    Sock.SSLDoConnect();
    ASSERT_EQ(Sock.LastError(), 0)
        << Sock.LastErrorDesc() << " after " << SignalStorm::Count() << " signals";
    Sock.SendString("GET / HTTP/1.1\r\n\r\n");
    while (Received.size() < Reply.size() && Sock.LastError() == 0)
      Received += Sock.RecvPacket(10000);
    Signals = SignalStorm::Count();
  }
  EXPECT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  EXPECT_GT(Signals, 10);
  EXPECT_TRUE(Received == Reply) << Received.size() << " bytes received";
  EXPECT_EQ(Server->Request(), "GET / HTTP/1.1");
}
