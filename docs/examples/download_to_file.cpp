// Downloading to a file: the body goes to the file piece by piece as it
// arrives, never whole into memory.
// Usage: download_to_file URL FILE
#include <cstdint>
#include <fstream>
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: download_to_file URL FILE\n";
    return 2;
  }
  pxnet::THTTPClient http;
  std::ofstream file;
  int64_t written = 0;
  http.SetBodySink([&](const char* data, size_t len) {
    // Opened at the first byte: a request that fails before the body
    // leaves an existing file as it was.
    if (!file.is_open()) file.open(argv[2], std::ios::binary | std::ios::trunc);
    if (!file.write(data, static_cast<std::streamsize>(len))) return false;  // take no more
    written += static_cast<int64_t>(len);
    return true;
  });
  const bool ok = http.HTTPMethod("GET", argv[1]);
  if (file.is_open()) file.close();  // flushes; a failure shows in fail()
  if (file.fail()) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  if (!ok) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << ", " << written << " bytes written\n";
  return 0;
}
