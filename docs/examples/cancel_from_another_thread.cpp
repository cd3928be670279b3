// Cancelling a transfer from another thread.
// Usage: cancel_from_another_thread URL MILLISECONDS
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cancel_from_another_thread URL MILLISECONDS\n";
    return 2;
  }
  pxnet::THTTPClient http;
  std::atomic<bool> cancel{false};
  // Every 100 ms of a wait the heartbeat runs, on the transfer's thread,
  // and turns a cancel request into the socket's stop flag.
  http.Sock()->SetHeartbeatRate(100);
  http.Sock()->SetOnHeartbeat([&cancel](pxnet::TBlockSocket* sock) {
    if (cancel) sock->SetStopFlag(true);
  });
  auto transfer = std::async(std::launch::async, [&] { return http.HTTPMethod("GET", argv[1]); });
  if (transfer.wait_for(std::chrono::milliseconds(std::atoi(argv[2]))) ==
      std::future_status::timeout) {
    cancel = true;  // say, the user pressed "Cancel"
  }
  if (!transfer.get()) {
    std::cout << (cancel ? "cancelled" : "failed") << ": error " << http.Sock()->LastError()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << ", " << http.Document().Size() << " bytes\n";
  return 0;
}
