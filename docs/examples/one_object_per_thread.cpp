// Fetching in several threads at once, each with its own client object.
// Usage: one_object_per_thread URL...
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  // Starts the library once, up front: it throws ESocketError here, not in
  // a thread, when the system's socket library cannot be loaded.
  pxnet::EnsureNetModules();
  std::vector<std::string> results(argc);
  std::vector<std::thread> threads;
  for (int i = 1; i < argc; ++i) {
    threads.emplace_back([i, argv, &results] {
      pxnet::THTTPClient http;  // this thread's own; objects share nothing
      if (http.HTTPMethod("GET", argv[i]))
        results[i] = std::to_string(http.ResultCode()) + ", " +
                     std::to_string(http.Document().Size()) + " bytes";
      else
        results[i] = "error " + std::to_string(http.Sock()->LastError());
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 1; i < argc; ++i) std::cout << argv[i] << ": " << results[i] << "\n";
  return 0;
}
