#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace pxfuzz {

namespace {

using Clock = std::chrono::steady_clock;

// No input may keep the server thread longer than this.
constexpr auto kInputLimit = std::chrono::seconds(10);
// Pieces of a split reply: at most this many, this far apart.
constexpr size_t kMaxPieces = 16;
constexpr auto kPiecePause = std::chrono::microseconds(100);
// Of a request that never shows its end, only the tail is kept for the
// search.
constexpr size_t kInboxLimit = 65536;
const std::string kRequestEnd = "\r\n\r\n";

[[noreturn]] void Fail(const char* What) {
  std::perror(What);
  std::abort();
}

struct Connection {
  enum class State { AwaitRequest, Writing, Kept, Finished };
  int Fd = -1;
  State What = State::Finished;
  const ServerReply* Reply = nullptr;
  size_t Sent = 0;
  size_t Piece = 0;
  bool PeerDone = false;  // the client has closed its sending side
  bool WriteBlocked = false;
  std::string Inbox;      // received bytes after the last request head used

  // Takes one request head off the inbox; false when none has arrived.
  bool TakeRequestHead() {
    const size_t End = Inbox.find(kRequestEnd);
    if (End == std::string::npos) {
      if (Inbox.size() > kInboxLimit) Inbox.erase(0, Inbox.size() - kRequestEnd.size());
      return false;
    }
    Inbox.erase(0, End + kRequestEnd.size());
    return true;
  }
};

class Server {
 public:
  Server(int Listener, int Wake, std::vector<ServerReply> Replies)
      : FListener(Listener), FWake(Wake), FReplies(std::move(Replies)) {}
  ~Server() {
    for (Connection& C : FConns) close(C.Fd);
  }
  void Run();

 private:
  void AcceptOne();
  void Receive(Connection& C);
  void Write(Connection& C);
  // Moves a connection on as far as it can go without waiting.
  void Advance(Connection& C);
  void Assign(Connection& C, bool RequestSeen);
  void Finish(Connection& C);

  int FListener;
  int FWake;
  std::vector<ServerReply> FReplies;
  size_t FNext = 0;
  std::vector<Connection> FConns;
};

void Server::Run() {
  const auto Deadline = Clock::now() + kInputLimit;
  std::vector<pollfd> Fds;
  while (true) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (Left <= 0) return;
    Fds.clear();
    Fds.push_back({FWake, POLLIN, 0});
    Fds.push_back({FListener, POLLIN, 0});
    for (const Connection& C : FConns) {
      short Events = C.PeerDone ? 0 : POLLIN;
      if (C.What == Connection::State::Writing && C.WriteBlocked) Events |= POLLOUT;
      Fds.push_back({C.Fd, Events, 0});
    }
    if (poll(Fds.data(), Fds.size(), static_cast<int>(Left)) < 0) {
      if (errno == EINTR) continue;
      Fail("fuzz peer: poll");
    }
    if (Fds[0].revents != 0) return;
    // Connections are looked at before a new one is accepted, while the
    // poll results still line up with FConns.
    for (size_t I = 0; I < FConns.size(); ++I) {
      const short R = Fds[I + 2].revents;
      if (R & (POLLIN | POLLHUP | POLLERR)) Receive(FConns[I]);
      if (R & POLLOUT) FConns[I].WriteBlocked = false;
      Advance(FConns[I]);
    }
    if (Fds[1].revents & POLLIN) AcceptOne();
  }
}

void Server::AcceptOne() {
  const int Fd = accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (Fd < 0) return;  // gone again before it was taken
  // A client that opens a new connection has given up on the kept one.
  for (Connection& C : FConns)
    if (C.What == Connection::State::Kept) Finish(C);
  FConns.push_back(Connection{});
  Connection& C = FConns.back();
  C.Fd = Fd;
  Assign(C, false);
  Advance(C);
}

void Server::Assign(Connection& C, bool RequestSeen) {
  if (FNext >= FReplies.size()) {
    Finish(C);
    return;
  }
  C.Reply = &FReplies[FNext++];
  C.Sent = 0;
  C.Piece = 0;
  C.What = C.Reply->WaitForRequest && !RequestSeen ? Connection::State::AwaitRequest
                                                   : Connection::State::Writing;
}

void Server::Finish(Connection& C) {
  if (C.What != Connection::State::Finished) shutdown(C.Fd, SHUT_WR);
  C.What = Connection::State::Finished;
}

void Server::Receive(Connection& C) {
  char Buf[16384];
  while (!C.PeerDone) {
    const ssize_t N = recv(C.Fd, Buf, sizeof Buf, MSG_DONTWAIT);
    if (N > 0) {
      C.Inbox.append(Buf, static_cast<size_t>(N));
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    C.PeerDone = true;  // closed or reset by the client
  }
}

void Server::Advance(Connection& C) {
  using S = Connection::State;
  for (S Before = S::Finished; Before != C.What;) {
    Before = C.What;
    switch (C.What) {
      case S::AwaitRequest:
        if (C.TakeRequestHead())
          C.What = S::Writing;
        else if (C.PeerDone)
          Finish(C);
        break;
      case S::Writing:
        Write(C);
        if (C.Sent == C.Reply->Bytes.size()) {
          if (C.Reply->KeepOpen && FNext < FReplies.size())
            C.What = S::Kept;
          else
            Finish(C);
        }
        break;
      case S::Kept:
        if (C.TakeRequestHead())
          Assign(C, true);
        else if (C.PeerDone)
          Finish(C);
        break;
      case S::Finished:
        break;
    }
  }
}

void Server::Write(Connection& C) {
  const std::string& Bytes = C.Reply->Bytes;
  const size_t PieceSize =
      C.Reply->PieceSize == 0
          ? Bytes.size()
          : std::max(C.Reply->PieceSize, (Bytes.size() + kMaxPieces - 1) / kMaxPieces);
  while (C.Sent < Bytes.size() && !C.WriteBlocked) {
    // The end of the current piece.
    const size_t End = std::min(Bytes.size(), (C.Piece + 1) * PieceSize);
    const ssize_t N = send(C.Fd, Bytes.data() + C.Sent, End - C.Sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (N < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        C.WriteBlocked = true;
        return;
      }
      // The client is gone; what it did not take does not matter.
      C.Sent = Bytes.size();
      return;
    }
    C.Sent += static_cast<size_t>(N);
    if (C.Sent == End && End < Bytes.size()) {
      ++C.Piece;
      std::this_thread::sleep_for(kPiecePause);
    }
  }
}

}  // namespace

LoopbackPeer::LoopbackPeer() {
  FListener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (FListener < 0) Fail("fuzz peer: socket");
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = 0;
  if (bind(FListener, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) Fail("fuzz peer: bind");
  if (listen(FListener, 64) != 0) Fail("fuzz peer: listen");
  socklen_t Len = sizeof A;
  if (getsockname(FListener, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
    Fail("fuzz peer: getsockname");
  FPort = ntohs(A.sin_port);
  if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("fuzz peer: pipe");
}

LoopbackPeer::~LoopbackPeer() {
  Stop();
  close(FListener);
  close(FWake[0]);
  close(FWake[1]);
}

void LoopbackPeer::Start(std::vector<ServerReply> Replies) {
  Stop();
  FThread = std::thread([this, R = std::move(Replies)]() mutable {
    Server S(FListener, FWake[0], std::move(R));
    S.Run();
  });
}

void LoopbackPeer::Stop() {
  if (FThread.joinable()) {
    const char Byte = 1;
    if (write(FWake[1], &Byte, 1) != 1) Fail("fuzz peer: wake");
    FThread.join();
  }
  char Drain[16];
  while (read(FWake[0], Drain, sizeof Drain) > 0) {
  }
  // A connection the server thread never took must not be taken by the
  // next input.
  for (int Fd; (Fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) close(Fd);
}

LoopbackPeer& SharedPeer() {
  static LoopbackPeer Peer;
  return Peer;
}

}  // namespace pxfuzz
