// The SOCKS reply framing and decoding on the fuzzer's bytes, in memory:
// no proxy, no socket, so it runs at the speed of the parsing itself.
//
// Input: one byte of choices (bit 0: SOCKS4, else SOCKS5), then the reply.
//
// The reply is framed the way the client reads it, asking the length
// function again after each read it asks for, and must end where the
// written-out reply formats say (or be short, or unframed, with them);
// the decoder must find the address and port they give, in the whole
// reply, the whole reply with bytes after it, and nothing in a reply one
// byte short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "pxnet/blocksock.h"
#include "socks_reference.h"

using namespace pxnet;

namespace {

// Frames V as the client does: reads as far as the length function asks,
// until it asks for no more than it has.
pxfuzz::Frame ClientFrame(TSocksType Type, const std::string& V, size_t& Length) {
  std::string Known;
  while (true) {
    const int Need = SocksReplyLength(Type, Known);
    if (Need < 0) return pxfuzz::Frame::Unframed;
    if (static_cast<size_t>(Need) <= Known.size()) {
      Length = static_cast<size_t>(Need);
      return pxfuzz::Frame::Whole;
    }
    if (V.size() < static_cast<size_t>(Need)) return pxfuzz::Frame::Short;
    Known = V.substr(0, static_cast<size_t>(Need));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool Socks4 = Data[0] & 1;
  const TSocksType Type = Socks4 ? ST_Socks4 : ST_Socks5;
  const std::string V(reinterpret_cast<const char*>(Data) + 1, Size - 1);

  size_t Length = 0, Want = 0;
  const pxfuzz::Frame Got = ClientFrame(Type, V, Length);
  FUZZ_CHECK(Got == pxfuzz::ReferenceFrame(Socks4, V, Want));
  if (Got == pxfuzz::Frame::Whole) FUZZ_CHECK(Length == Want);

  // One decoder for every input: it keeps nothing of one for the next.
  static TSocksBlockSocket Decoder;
  pxfuzz::CheckDecode(Decoder, Socks4, V);
  if (Got == pxfuzz::Frame::Whole) {
    pxfuzz::CheckDecode(Decoder, Socks4, V.substr(0, Length));
    Decoder.SocksDecode(V.substr(0, Length - 1));
    FUZZ_CHECK(Decoder.SocksResponseIP().empty() && Decoder.SocksResponsePort() == "0");
  }
  return 0;
}
