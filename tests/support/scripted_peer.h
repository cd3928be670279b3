// An in-process TCP server on loopback that plays a script of steps on each
// connection it accepts and records every byte it receives.
//
//   using namespace pxtest::step;
//   pxtest::ScriptedPeer peer({{RecvUntil("\r\n\r\n"),
//                               Send("HTTP/1.0 200 OK\r\n\r\nhello"), Close()}});
//   ... point a client at peer.Url("/p") ...
//   EXPECT_EQ(peer.Accepts(), 1);
//   EXPECT_THAT(peer.Received(0), StartsWith("GET /p HTTP/1.0\r\n"));
//   EXPECT_TRUE(peer.Failures().empty());
//
// Connection n plays script n; past the last script the last one repeats,
// or (Options::AfterLast = Refuse) the listener closes so that further
// connects are refused. Each connection runs on its own thread, so a
// client may open a new connection while an old one is still held.
// A script that ends without Close or Reset closes as Close does. Every
// wait is bounded, and the destructor stops all threads within a fraction
// of a second.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pxtest {

struct PeerStep {
  enum class Kind { Send, RecvUntil, RecvBytes, Sleep, Await, Close, Reset };
  Kind What = Kind::Sleep;
  std::vector<std::string> Pieces;  // Send: sent one after the other
  int DelayMs = 0;                  // Send: pause between pieces; Sleep: length
  std::string Pattern;              // RecvUntil
  size_t Count = 0;                 // RecvBytes
  int TimeoutMs = 5000;             // RecvUntil, RecvBytes, Await
  std::function<bool()> Ready;      // Await
};
using PeerScript = std::vector<PeerStep>;

namespace step {
PeerStep Send(std::string Bytes);
// Each piece leaves in its own segment, DelayMs apart.
PeerStep SendPieces(std::vector<std::string> Pieces, int DelayMs = 50);
// Waits until the bytes received since the previous Recv step contain
// Pattern; the bytes after the match count for the next Recv step.
PeerStep RecvUntil(std::string Pattern, int TimeoutMs = 5000);
// Waits for Count more bytes after the previous Recv step.
PeerStep RecvBytes(size_t Count, int TimeoutMs = 5000);
PeerStep Sleep(int Ms);
// Waits until Ready() is true (asked every few milliseconds), at most
// TimeoutMs; the script goes on either way.
PeerStep Await(std::function<bool()> Ready, int TimeoutMs = 10000);
// Sends FIN, keeps recording until the client closes, then closes.
PeerStep Close();
// Closes with a reset (RST) at once.
PeerStep Reset();
}  // namespace step

class ScriptedPeer {
 public:
  enum class AfterLast { RepeatLast, Refuse };
  struct Options {
    bool IPv6 = false;  // listen on ::1 instead of 127.0.0.1
    AfterLast Beyond = AfterLast::RepeatLast;
    // When set, listen on this local (Unix domain) socket instead, a
    // name of Linux's abstract namespace with LocalAbstract (POSIX only);
    // the socket's file goes with the peer.
    std::string LocalPath = "";
    bool LocalAbstract = false;
  };

  explicit ScriptedPeer(std::vector<PeerScript> Scripts);
  ScriptedPeer(std::vector<PeerScript> Scripts, Options Opts);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return FPort; }
  // "127.0.0.1" or "::1".
  std::string Host() const;
  // "http://127.0.0.1:PORT" + Path (the IPv6 form in brackets).
  std::string Url(const std::string& Path = "/") const;
  // "127.0.0.1:PORT" (or "[::1]:PORT"), for addresses with other schemes.
  std::string Authority() const;

  int Accepts() const { return FAccepts.load(); }
  // Everything connection Index has received so far (empty when unknown).
  std::string Received(int Index) const;
  // Waits until connection Index has received at least Bytes bytes.
  bool WaitForReceived(int Index, size_t Bytes, int TimeoutMs) const;
  // Waits until connection Index has ended (its script done and the
  // socket closed).
  bool WaitForClosed(int Index, int TimeoutMs) const;
  // Steps that did not go as scripted (time-outs, send errors).
  std::vector<std::string> Failures() const;

 private:
  struct Connection {
    std::string Received;
    bool Closed = false;
  };
  void AcceptLoop();
  void Play(int Fd, int Index, const PeerScript& Script);
  bool SendAll(int Fd, const std::string& Bytes, int Index);
  bool WaitFor(int Fd, int Index, size_t& Consumed, const PeerStep& Step);
  // Reads what is there within WaitMs; false when the client closed or
  // the socket failed.
  bool ReadSome(int Fd, int Index, int WaitMs);
  void StoppableSleep(int Ms) const;
  void AddFailure(int Index, const std::string& Text);

  std::vector<PeerScript> FScripts;
  Options FOptions;
  int FListenFd = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepts{0};
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  std::vector<Connection> FConnections;
  std::vector<std::string> FFailures;
  std::vector<std::thread> FHandlers;  // guarded by FLock
  std::thread FAcceptThread;
};

}  // namespace pxtest
