/*
 * Serves a fixed list of canned byte strings over loopback TCP, one connection at a time and in
 * order. The constructor binds, listens and then starts a thread running Serve, which accepts,
 * reads the request head, records it and sends the next answer. The test thread sees progress
 * through an atomic counter and a mutex-guarded list of heads. An atomic stop flag, polled in each
 * wait for readability, lets the destructor join the thread.
 */
#include "loopback_http_server.h"

#include <winsock2.h>

#include <chrono>

namespace pxtest {

namespace {

constexpr int cSliceMs = 50;
constexpr int cAcceptLimitMs = 60000;
constexpr int cRequestLimitMs = 10000;
constexpr std::size_t cHeadLimit = 64 * 1024;

std::string LastSocketError(const char* Step) {
  return std::string(Step) + " failed: " + std::to_string(WSAGetLastError());
}

// Waits in short slices, so that stopping the server is never kept
// waiting.
bool WaitReadable(SOCKET Socket, int TimeoutMs, const std::atomic<bool>& Stop) {
  // A 10000 ms limit makes at most 200 slices of 50 ms. A select error ends the wait at once and
  // counts as not readable.
  for (int Waited = 0; Waited < TimeoutMs && !Stop; Waited += cSliceMs) {
    fd_set Readable;
    FD_ZERO(&Readable);
    FD_SET(Socket, &Readable);
    timeval Slice{0, cSliceMs * 1000};
    const int Ready = select(0, &Readable, nullptr, nullptr, &Slice);
    if (Ready != 0) return Ready > 0;
  }
  return false;
}

std::string ReadHead(SOCKET Connection, const std::atomic<bool>& Stop) {
  std::string Head;
  char Buffer[4096];
  // The size is tested before each recv, so a head of 65535 bytes can still grow by 4096. Timeout,
  // stop or disconnect returns whatever has arrived, possibly nothing.
  while (Head.find("\r\n\r\n") == std::string::npos && Head.size() < cHeadLimit &&
         WaitReadable(Connection, cRequestLimitMs, Stop)) {
    const int Got = recv(Connection, Buffer, sizeof(Buffer), 0);
    if (Got <= 0) break;
    Head.append(Buffer, static_cast<std::size_t>(Got));
  }
  return Head;
}

// Sends the answer, then closes after the client has closed its side (or
// a bounded wait), so that the answer is never cut off by a reset.
void Answer(SOCKET Connection, const std::string& Bytes, const std::atomic<bool>& Stop) {
  std::size_t Sent = 0;
  while (Sent < Bytes.size()) {
    const int Count = send(Connection, Bytes.data() + Sent, static_cast<int>(Bytes.size() - Sent), 0);
    if (Count <= 0) break;
    Sent += static_cast<std::size_t>(Count);
  }
  // Ends only the sending direction; the loop below still drains what the client sends. An empty
  // answer comes straight here.
  shutdown(Connection, SD_SEND);
  char Buffer[512];
  while (WaitReadable(Connection, cRequestLimitMs, Stop) &&
         recv(Connection, Buffer, sizeof(Buffer), 0) > 0) {
  }
  closesocket(Connection);
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::vector<std::string> Answers)
    : FAnswers(std::move(Answers)), FListener(INVALID_SOCKET) {
  WSADATA Data;
  if (WSAStartup(MAKEWORD(2, 2), &Data) != 0) {
    FError = "WSAStartup failed";
    return;
  }
  // Set before the later steps can fail, so the destructor pairs WSACleanup with each successful
  // WSAStartup.
  FStarted = true;
  const SOCKET Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  FListener = Listener;
  if (Listener == INVALID_SOCKET) {
    FError = LastSocketError("socket");
    return;
  }
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int Length = sizeof(Address);
  // The port is still zero here, so the system picks a free one and getsockname reads it back.
  if (bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
      listen(Listener, 8) != 0 ||
      getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
    FError = LastSocketError("listening on 127.0.0.1");
    return;
  }
  FPort = ntohs(Address.sin_port);
  FThread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  FStop = true;
  // Joining comes first because Serve uses FListener and may reset it.
  if (FThread.joinable()) FThread.join();
  if (FListener != INVALID_SOCKET) closesocket(FListener);
  if (FStarted) WSACleanup();
}

std::string LoopbackHttpServer::Url(const std::string& Path) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

std::string LoopbackHttpServer::Request(int Index) const {
  std::lock_guard<std::mutex> Guard(FLock);
  return Index >= 0 && static_cast<std::size_t>(Index) < FRequests.size() ? FRequests[Index] : "";
}

void LoopbackHttpServer::Serve() {
  const SOCKET Listener = FListener;
  for (const std::string& Bytes : FAnswers) {
    if (!WaitReadable(Listener, cAcceptLimitMs, FStop)) return;
    const SOCKET Connection = accept(Listener, nullptr, nullptr);
    if (Connection == INVALID_SOCKET) return;
    ++FAccepts;
    const std::string Head = ReadHead(Connection, FStop);
    {
      // Recorded before the answer goes out, so a client holding its answer finds its request
      // here. The lock is released before the slow send.
      std::lock_guard<std::mutex> Guard(FLock);
      FRequests.push_back(Head);
    }
    Answer(Connection, Bytes, FStop);
  }
  closesocket(Listener);
  // Keeps the destructor from closing the socket again; after an early return above, the
  // destructor closes it.
  FListener = INVALID_SOCKET;
}

}  // namespace pxtest
