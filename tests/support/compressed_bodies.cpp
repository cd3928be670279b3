/*
 * Builds test bodies in memory: Compress turns a whole string into one deflate stream in the
 * chosen wrapper, and ZerosThenNoise yields a repeatable body that can be fed to it.
 */
#include "compressed_bodies.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace pxtest {

std::string Compress(const std::string& Data, Compression Form) {
  // 16 + the window writes the gzip wrapper, a negative window none.
  const int WindowBits = Form == Compression::Gzip ? 16 + MAX_WBITS
                         : Form == Compression::Zlib ? MAX_WBITS
                                                     : -MAX_WBITS;
  z_stream Z{};
  if (deflateInit2(&Z, Z_BEST_COMPRESSION, Z_DEFLATED, WindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string Out(deflateBound(&Z, static_cast<uLong>(Data.size())) + 32, '\0');
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  Z.avail_in = static_cast<uInt>(Data.size());
  Z.next_out = reinterpret_cast<Bytef*>(Out.data());
  Z.avail_out = static_cast<uInt>(Out.size());
  // One call has to finish the stream, which is why Out is sized from deflateBound; a result other
  // than Z_STREAM_END is thrown below, after Z is released.
  const int Result = deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  if (Result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return Out;
}

std::string ZerosThenNoise() {
  constexpr size_t kHalf = size_t{8} << 20;
  std::string Body(kHalf, '\0');
  Body.reserve(2 * kHalf);
  // The start value must not be zero: xorshift would then yield only zeros.
  uint32_t X = 2463534242u;
  for (size_t i = 0; i < kHalf; ++i) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    Body.push_back(static_cast<char>(X >> 24));
  }
  return Body;
}

}  // namespace pxtest
