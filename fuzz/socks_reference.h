// The SOCKS reply formats written out plainly, as the fuzz targets' model
// of what the client must make of a proxy's bytes: where a reply ends and
// what address and port it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "pxnet/blocksock.h"
#include "pxnet/iptext.h"

namespace pxfuzz {

enum class Frame { Whole, Short, Unframed };

// The reply at the start of V: Whole with its Length, Short when V ends
// before it does, Unframed for a SOCKS5 address type other than 1, 3, 4.
// The version byte is not judged.
inline Frame ReferenceFrame(bool Socks4, const std::string& V, size_t& Length) {
  const auto Byte = [&](size_t I) { return static_cast<unsigned>(static_cast<uint8_t>(V[I])); };
  if (Socks4) {
    Length = 8;
  } else {
    if (V.size() < 4) return Frame::Short;
    switch (Byte(3)) {
      case 1: Length = 4 + 4 + 2; break;
      case 4: Length = 4 + 16 + 2; break;
      case 3:
        if (V.size() < 5) return Frame::Short;
        Length = 4 + 1 + Byte(4) + 2;
        break;
      default: return Frame::Unframed;
    }
  }
  return V.size() < Length ? Frame::Short : Frame::Whole;
}

// The address and port of a reply, as the SOCKS reply formats lay them
// out; nothing ("" and "0") when the reply is too short for its form.
inline void ReferenceDecode(bool Socks4, const std::string& V, std::string& IP, std::string& Port) {
  IP.clear();
  Port = "0";
  const auto Byte = [&](size_t I) { return static_cast<unsigned>(static_cast<uint8_t>(V[I])); };
  const auto Dotted = [&](size_t I) {
    return std::to_string(Byte(I)) + "." + std::to_string(Byte(I + 1)) + "." +
           std::to_string(Byte(I + 2)) + "." + std::to_string(Byte(I + 3));
  };
  size_t Length = 0;
  if (ReferenceFrame(Socks4, V, Length) != Frame::Whole) return;
  size_t PortAt = 0;  // counts from 0
  if (Socks4) {
    IP = Dotted(4);
    PortAt = 2;
  } else if (Byte(3) == 1) {
    IP = Dotted(4);
    PortAt = 8;
  } else if (Byte(3) == 3) {
    IP = V.substr(5, Byte(4));
    PortAt = 5 + Byte(4);
  } else {
    pxnet::TIp6Bytes A;
    for (size_t I = 0; I < 16; ++I) A[I] = static_cast<uint8_t>(V[4 + I]);
    IP = pxnet::Ip6ToStr(A);
    PortAt = 20;
  }
  Port = std::to_string(Byte(PortAt) * 256 + Byte(PortAt + 1));
}

// The client's decoder against the reference on Value, with Decoder set
// to the version.
inline void CheckDecode(pxnet::TSocksBlockSocket& Decoder, bool Socks4, const std::string& Value) {
  Decoder.SetSocksType(Socks4 ? pxnet::ST_Socks4 : pxnet::ST_Socks5);
  Decoder.SocksDecode(Value);
  std::string IP, Port;
  ReferenceDecode(Socks4, Value, IP, Port);
  FUZZ_CHECK(Decoder.SocksResponseIP() == IP);
  FUZZ_CHECK(Decoder.SocksResponsePort() == Port);
}

}  // namespace pxfuzz
