// A streamed upload: a PUT whose body is read from a file piece by piece
// as it leaves, with its length announced or, when the length is not
// known beforehand, chunked.
// Usage: streamed_upload URL FILE [chunked]
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "chunked")) {
    std::cerr << "usage: streamed_upload URL FILE [chunked]\n";
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  pxnet::THTTPClient http;
  // The source fills the buffer with up to size bytes and returns how
  // many; 0 ends the body, -1 stops the request.
  const auto source = [&file](char* buffer, size_t size) -> int64_t {
    file.read(buffer, static_cast<std::streamsize>(size));
    return file.bad() ? -1 : static_cast<int64_t>(file.gcount());
  };
  if (argc == 4) {
    http.SetProtocol("1.1");  // a chunked body needs HTTP/1.1
    http.SetBodySource(source);  // no length: Transfer-Encoding: chunked
  } else {
    http.SetBodySource(source, static_cast<int64_t>(std::filesystem::file_size(argv[2])));
  }
  http.SetMimeType("application/octet-stream");
  if (!http.HTTPMethod("PUT", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << ", " << http.UploadSize() << " bytes sent\n";
  return 0;
}
