/*
 * Listens on loopback or a local socket and plays a list of steps against each client that
 * connects. The constructor binds and starts an accept thread; that thread gives each connection
 * an index, a record and a handler thread, which runs the script and then closes the socket. FLock
 * guards the records and the failures, and one condition variable, FChanged, announces new
 * connections, new bytes, closes and the stop. Waits run in short slices or on FChanged, so
 * setting FStop ends the threads soon and the destructor can join them.
 */
#include "scripted_peer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "test_sockets.h"

namespace pxtest {

namespace {

// Every blocking wait is cut into slices of this length so that the stop
// flag is seen quickly.
constexpr int kSliceMs = 20;
// How long a closing connection waits for the client to close its side.
constexpr int kDrainMs = 10000;
// How long one send may wait for room before it counts as failed.
constexpr int kSendWaitMs = 10000;

using Clock = std::chrono::steady_clock;

// Rounds down and stops at 0, so callers test for expiry with == 0: 1.9 ms to go gives 1, 0.9 ms
// gives 0.
int MsLeft(Clock::time_point Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
  return Left.count() > 0 ? static_cast<int>(Left.count()) : 0;
}

}  // namespace

namespace step {
PeerStep Send(std::string Bytes) {
  PeerStep S;
  S.What = PeerStep::Kind::Send;
  S.Pieces.push_back(std::move(Bytes));
  return S;
}
PeerStep SendPieces(std::vector<std::string> Pieces, int DelayMs) {
  PeerStep S;
  S.What = PeerStep::Kind::Send;
  S.Pieces = std::move(Pieces);
  S.DelayMs = DelayMs;
  return S;
}
PeerStep RecvUntil(std::string Pattern, int TimeoutMs) {
  PeerStep S;
  S.What = PeerStep::Kind::RecvUntil;
  S.Pattern = std::move(Pattern);
  S.TimeoutMs = TimeoutMs;
  return S;
}
PeerStep RecvBytes(size_t Count, int TimeoutMs) {
  PeerStep S;
  S.What = PeerStep::Kind::RecvBytes;
  S.Count = Count;
  S.TimeoutMs = TimeoutMs;
  return S;
}
PeerStep Sleep(int Ms) {
  PeerStep S;
  S.What = PeerStep::Kind::Sleep;
  S.DelayMs = Ms;
  return S;
}
// Ready runs on the connection's handler thread with no lock held, so it may ask the peer itself,
// for instance through Received. An exception that left it would end the process.
PeerStep Await(std::function<bool()> Ready, int TimeoutMs) {
  PeerStep S;
  S.What = PeerStep::Kind::Await;
  S.Ready = std::move(Ready);
  S.TimeoutMs = TimeoutMs;
  return S;
}
PeerStep Close() {
  PeerStep S;
  S.What = PeerStep::Kind::Close;
  return S;
}
PeerStep Reset() {
  PeerStep S;
  S.What = PeerStep::Kind::Reset;
  return S;
}
}  // namespace step

ScriptedPeer::ScriptedPeer(std::vector<PeerScript> Scripts) : ScriptedPeer(std::move(Scripts), Options{}) {}

ScriptedPeer::ScriptedPeer(std::vector<PeerScript> Scripts, Options Opts)
    : FScripts(std::move(Scripts)), FOptions(Opts) {
  FListenFd = FOptions.LocalPath.empty() ? sock::BindLoopback(FOptions.IPv6 ? AF_INET6 : AF_INET, FPort, true)
                                         : sock::BindLocal(FOptions.LocalPath, FOptions.LocalAbstract);
  if (FListenFd < 0 || listen(FListenFd, 16) != 0) {
    // Read before the socket is closed, since closing may change the last error. The destructor
    // does not run when a constructor throws, so the socket must be closed here.
    const std::string Why = sock::LastErrorText();
    sock::Close(FListenFd);
    throw std::runtime_error("scripted peer: cannot listen on " +
                             (FOptions.LocalPath.empty() ? "loopback" : FOptions.LocalPath) + ": " + Why);
  }
  // A client can vanish between the poll and the accept; a blocking accept would then hang the
  // thread the destructor joins.
  sock::SetNonBlocking(FListenFd);
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    // Under the lock, so that no sleeper misses the wake-up.
    std::lock_guard<std::mutex> G(FLock);
    FStop.store(true);
  }
  FChanged.notify_all();
  if (FAcceptThread.joinable()) FAcceptThread.join();
  // The accept thread has ended, so no handler is added any more.
  for (std::thread& T : FHandlers) {
    // Joined without FLock, which a handler still needs to mark its connection closed.
    if (T.joinable()) T.join();
  }
  sock::Close(FListenFd);
  // The next peer may listen at the same path.
  std::error_code Ignored;
  if (!FOptions.LocalPath.empty() && !FOptions.LocalAbstract) std::filesystem::remove(FOptions.LocalPath, Ignored);
}

std::string ScriptedPeer::Host() const { return FOptions.IPv6 ? "::1" : "127.0.0.1"; }

std::string ScriptedPeer::Authority() const {
  const std::string H = FOptions.IPv6 ? "[::1]" : "127.0.0.1";
  return H + ":" + std::to_string(FPort);
}

std::string ScriptedPeer::Url(const std::string& Path) const { return "http://" + Authority() + Path; }

std::string ScriptedPeer::Received(int Index) const {
  std::lock_guard<std::mutex> G(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= FConnections.size()) return "";
  return FConnections[static_cast<size_t>(Index)].Received;
}

bool ScriptedPeer::WaitForReceived(int Index, size_t Bytes, int TimeoutMs) const {
  std::unique_lock<std::mutex> G(FLock);
  return FChanged.wait_for(G, std::chrono::milliseconds(TimeoutMs), [&] {
    return Index >= 0 && static_cast<size_t>(Index) < FConnections.size() &&
           FConnections[static_cast<size_t>(Index)].Received.size() >= Bytes;
  });
}

bool ScriptedPeer::WaitForClosed(int Index, int TimeoutMs) const {
  std::unique_lock<std::mutex> G(FLock);
  return FChanged.wait_for(G, std::chrono::milliseconds(TimeoutMs), [&] {
    return Index >= 0 && static_cast<size_t>(Index) < FConnections.size() &&
           FConnections[static_cast<size_t>(Index)].Closed;
  });
}

std::vector<std::string> ScriptedPeer::Failures() const {
  std::lock_guard<std::mutex> G(FLock);
  return FFailures;
}

// Takes FLock, which is not recursive, so callers must have let go of it first.
void ScriptedPeer::AddFailure(int Index, const std::string& Text) {
  std::lock_guard<std::mutex> G(FLock);
  FFailures.push_back("connection " + std::to_string(Index) + ": " + Text);
}

void ScriptedPeer::AcceptLoop() {
  while (!FStop.load()) {
    if (sock::PollOne(FListenFd, POLLIN, kSliceMs) <= 0) continue;
    const int Fd = sock::AcceptNonBlocking(FListenFd);
    if (Fd < 0) continue;
    const int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&One), sizeof One);
    // Counted before the handler starts: it may play its whole script
    // before this thread runs again.
    const int Index = FAccepts.fetch_add(1);
    static const PeerScript kEmpty;
    // With two scripts, connections 0, 1, 2 and 3 play scripts 0, 1, 1 and 1. The reference stays
    // good because FScripts does not change after construction.
    const PeerScript& Script =
        FScripts.empty() ? kEmpty
                         : FScripts[std::min(static_cast<size_t>(Index), FScripts.size() - 1)];
    {
      // Record and handler are added under one lock, the record first, so that the new thread
      // finds its entry at Index. Only this thread adds entries, which keeps index and position
      // equal.
      std::lock_guard<std::mutex> G(FLock);
      FConnections.emplace_back();
      FHandlers.emplace_back([this, Fd, Index, &Script] { Play(Fd, Index, Script); });
    }
    FChanged.notify_all();
    if (FOptions.Beyond == AfterLast::Refuse && static_cast<size_t>(Index) + 1 >= FScripts.size()) {
      // No more scripts: further connects are refused.
      sock::Close(FListenFd);
      // Keeps the destructor from closing a number the system may have given to another socket
      // since.
      FListenFd = -1;
      return;
    }
  }
}

bool ScriptedPeer::ReadSome(int Fd, int Index, int WaitMs) {
  // True means the connection can still be used, not that bytes came: a wait without data counts
  // as open too.
  if (sock::PollOne(Fd, POLLIN, WaitMs) <= 0) return true;
  char Buf[65536];
  const long N = sock::RecvSome(Fd, Buf, sizeof Buf);
  if (N > 0) {
    {
      // Looked up by index under the lock each time, since AcceptLoop may grow the vector and move
      // its elements.
      std::lock_guard<std::mutex> G(FLock);
      FConnections[static_cast<size_t>(Index)].Received.append(Buf, static_cast<size_t>(N));
    }
    FChanged.notify_all();
    return true;
  }
  if (N < 0 && sock::WouldBlock()) return true;
  return false;  // the client closed, or the connection broke
}

bool ScriptedPeer::SendAll(int Fd, const std::string& Bytes, int Index) {
  size_t Sent = 0;
  // The deadline covers the whole call and is not moved by progress, but it is looked at only when
  // the socket takes no more bytes.
  const auto Deadline = Clock::now() + std::chrono::milliseconds(kSendWaitMs);
  while (Sent < Bytes.size()) {
    if (FStop.load()) return false;
    const long N = sock::SendSome(Fd, Bytes.data() + Sent, Bytes.size() - Sent);
    if (N > 0) {
      Sent += static_cast<size_t>(N);
      continue;
    }
    if (N < 0 && !sock::WouldBlock()) {
      AddFailure(Index, "send failed: " + sock::LastErrorText());
      return false;
    }
    if (MsLeft(Deadline) == 0) {
      AddFailure(Index, "send found no room in time");
      return false;
    }
    // Keep recording while waiting, so a client that sends and receives
    // at the same time cannot deadlock with us.
    if (sock::PollOne(Fd, POLLOUT, kSliceMs) <= 0) ReadSome(Fd, Index, 0);
  }
  return true;
}

// Consumed is the position in the recording up to which earlier steps have used the bytes; it
// moves only on success. Take a 14-byte request line, CRLF CRLF and 2 more bytes: RecvUntil for
// CRLF CRLF finds it at 14 and sets Consumed to 18; RecvBytes of 2 then needs 20 bytes in all and
// is met at once.
bool ScriptedPeer::WaitFor(int Fd, int Index, size_t& Consumed, const PeerStep& Step) {
  const auto Deadline = Clock::now() + std::chrono::milliseconds(Step.TimeoutMs);
  bool Open = true;
  while (true) {
    {
      std::lock_guard<std::mutex> G(FLock);
      const std::string& Got = FConnections[static_cast<size_t>(Index)].Received;
      if (Step.What == PeerStep::Kind::RecvUntil) {
        const size_t At = Got.find(Step.Pattern, Consumed);
        if (At != std::string::npos) {
          Consumed = At + Step.Pattern.size();
          return true;
        }
      } else if (Got.size() >= Consumed + Step.Count) {
        Consumed += Step.Count;
        return true;
      }
    }
    if (FStop.load()) return false;
    const int Left = MsLeft(Deadline);
    // Reached only after the recording was checked, so bytes that are already there satisfy a step
    // even with no time left.
    if (!Open || Left == 0) {
      const std::string What = Step.What == PeerStep::Kind::RecvUntil
                                   ? "the pattern did not arrive"
                                   : std::to_string(Step.Count) + " bytes did not arrive";
      AddFailure(Index, What + (Open ? " in time" : " before the client closed"));
      return false;
    }
    Open = ReadSome(Fd, Index, std::min(Left, kSliceMs));
  }
}

void ScriptedPeer::StoppableSleep(int Ms) const {
  std::unique_lock<std::mutex> G(FLock);
  FChanged.wait_for(G, std::chrono::milliseconds(Ms), [this] { return FStop.load(); });
}

// A failed step, Close, Reset, a stop and the plain end of the script all lead to the same closing
// code; steps after a failed one are not played.
void ScriptedPeer::Play(int Fd, int Index, const PeerScript& Script) {
  size_t Consumed = 0;
  bool Reset = false;
  for (const PeerStep& S : Script) {
    if (FStop.load()) break;
    bool Ok = true;
    switch (S.What) {
      case PeerStep::Kind::Send:
        for (size_t I = 0; Ok && I < S.Pieces.size(); ++I) {
          if (I > 0 && S.DelayMs > 0) StoppableSleep(S.DelayMs);
          Ok = SendAll(Fd, S.Pieces[I], Index);
        }
        break;
      case PeerStep::Kind::RecvUntil:
      case PeerStep::Kind::RecvBytes:
        Ok = WaitFor(Fd, Index, Consumed, S);
        break;
      case PeerStep::Kind::Sleep:
        StoppableSleep(S.DelayMs);
        break;
      case PeerStep::Kind::Await: {
        // Running out of time records no failure here, unlike in WaitFor. The sleep between two
        // calls of Ready ends early on a stop.
        const auto Deadline = Clock::now() + std::chrono::milliseconds(S.TimeoutMs);
        while (!FStop.load() && !S.Ready() && MsLeft(Deadline) > 0) StoppableSleep(kSliceMs);
        break;
      }
      case PeerStep::Kind::Close:
        Ok = false;
        break;
      case PeerStep::Kind::Reset:
        Reset = true;
        Ok = false;
        break;
    }
    if (!Ok) break;
  }
  if (Reset) {
    // Must come before the close, which is what sends the reset.
    sock::SetResetOnClose(Fd);
  } else {
    // A close with unread bytes would send a reset and could destroy the
    // reply on its way: send FIN, keep reading until the client closes.
    sock::ShutdownSend(Fd);
    const auto Deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    while (!FStop.load() && MsLeft(Deadline) > 0 && ReadSome(Fd, Index, kSliceMs)) {
    }
  }
  sock::Close(Fd);
  {
    std::lock_guard<std::mutex> G(FLock);
    FConnections[static_cast<size_t>(Index)].Closed = true;
  }
  FChanged.notify_all();
}

}  // namespace pxtest
