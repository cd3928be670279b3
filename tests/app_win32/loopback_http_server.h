// A small HTTP server on 127.0.0.1 for the window test under Windows.
// Connection n reads the request head and gets Answers[n] back (an empty
// answer closes the connection without one); after the last answer the
// listener closes, so that further connects are refused. Every wait is
// bounded, and the destructor stops the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pxtest {

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::vector<std::string> Answers);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Empty when the server listens; else what failed.
  const std::string& Error() const { return FError; }
  // "http://127.0.0.1:PORT" + Path.
  std::string Url(const std::string& Path) const;
  int Accepts() const { return FAccepts.load(); }
  // The request head connection Index sent (empty when unknown).
  std::string Request(int Index) const;

 private:
  void Serve();

  std::vector<std::string> FAnswers;
  std::string FError;
  bool FStarted = false;
  // The listening socket (a Winsock SOCKET), kept out of this header so
  // that it needs no Winsock header before windows.h.
  std::uintptr_t FListener;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepts{0};
  mutable std::mutex FLock;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

}  // namespace pxtest
