// Framed transfer forms over the timed send and receive core: single
// bytes, 32-bit integers, length-prefixed blocks and streams, peeking,
// and datagrams addressed through the remote address record.
#include <algorithm>
#include <climits>
#include <cstring>

#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// The four bytes of Value, least significant first (or most significant
// first when NetOrder).
std::string CodeCount(uint32_t Value, bool NetOrder) {
  std::string Result(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const char b = static_cast<char>((Value >> (8 * i)) & 0xFF);
    Result[static_cast<size_t>(NetOrder ? 3 - i : i)] = b;
  }
  return Result;
}

// Counters wrap like the 32-bit counters they are, without overflow.
void AddToCounter(int& Counter, int Value) {
  Counter = static_cast<int>(static_cast<uint32_t>(Counter) + static_cast<uint32_t>(Value));
}

}  // namespace

void TBlockSocket::SendByte(uint8_t Data) { SendBuffer(&Data, 1); }

void TBlockSocket::SendInteger(int32_t Data) {
  const std::string s = CodeCount(static_cast<uint32_t>(Data), false);
  SendBuffer(s.data(), 4);
}

void TBlockSocket::SendBlock(const std::string& Data) {
  // Prefix and data leave in one send operation.
  SendString(CodeCount(static_cast<uint32_t>(Data.size()), false) + Data);
}

void TBlockSocket::InternalSendStream(TMemoryStream& Stream, bool WithSize, bool NetOrder) {
  ResetLastError();
  const int64_t count = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  std::string prefix;
  if (WithSize) {
    // The receiver reads the count as a signed 32-bit number; a larger
    // stream would go out under a count that lies about it.
    if (count > INT32_MAX) {
      FLastError = WSAEMSGSIZE;
      ExceptCheck();
      return;
    }
    prefix = CodeCount(static_cast<uint32_t>(count), NetOrder);
  }
  const int64_t chunk = std::max(FSendMaxChunk, 1);
  bool first = true;
  while (true) {
    std::string s = ReadStrFromStream(Stream, chunk);
    if (s.empty()) break;
    if (first && WithSize)
      SendString(prefix + s);
    else
      SendString(s);
    first = false;
    if (FLastError != 0) return;
  }
  // An empty stream still announces its count of zero.
  if (first && WithSize) SendString(prefix);
}

void TBlockSocket::SendStreamRaw(TMemoryStream& Stream) { InternalSendStream(Stream, false, false); }

void TBlockSocket::SendStream(TMemoryStream& Stream) { InternalSendStream(Stream, true, false); }

void TBlockSocket::SendStreamNetOrder(TMemoryStream& Stream) {
  InternalSendStream(Stream, true, true);
}

uint8_t TBlockSocket::RecvByte(int Timeout) {
  uint8_t Result = 0;
  ResetLastError();
  // A packet can come back empty without an error when the line-end carry
  // or the read filter took all of it; that is no byte yet.
  while (BufferEmpty()) {
    std::string s = RecvPacket(Timeout);
    if (FLastError != 0) break;
    SetBuffer(std::move(s));
  }
  if (FLastError == 0 && !BufferEmpty()) {
    // Taking from the line buffer settles a pending line-end carry just
    // as a packet taken from it would.
    DropLineEndCarryFromBuffer();
    if (!BufferEmpty()) {
      Result = static_cast<uint8_t>(FBuffer[FBufferPos++]);
      if (BufferEmpty()) ClearBuffer();
    }
  }
  ExceptCheck();
  return Result;
}

int32_t TBlockSocket::RecvInteger(int Timeout) {
  const std::string s = RecvBufferStr(4, Timeout);
  if (FLastError != 0 || s.size() != 4) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

std::string TBlockSocket::RecvBlock(int Timeout) {
  const int32_t n = RecvInteger(Timeout);
  if (FLastError != 0 || n < 1) return std::string();
  if (FMaxBlockSize > 0 && n > FMaxBlockSize) {
    // Refused before any byte of the block is read or room is made for it.
    FLastError = WSAENOBUFS;
    ExceptCheck();
    return std::string();
  }
  return RecvBufferStr(n, Timeout);
}

void TBlockSocket::RecvStream(TMemoryStream& Stream, int Timeout) {
  const int32_t n = RecvInteger(Timeout);
  if (FLastError == 0) RecvStreamSize(Stream, Timeout, n);
}

void TBlockSocket::RecvStreamNetOrder(TMemoryStream& Stream, int Timeout) {
  const int32_t n = static_cast<int32_t>(SwapBytes(static_cast<uint32_t>(RecvInteger(Timeout))));
  if (FLastError == 0) RecvStreamSize(Stream, Timeout, n);
}

int TBlockSocket::PeekBuffer(void* Buffer, int Length) {
  // Looks at the socket only: the line buffer is not seen.
  const int Result = pxnet::Recv(FSocket, Buffer, Length, MSG_PEEK);
  SockCheck(Result);
  ExceptCheck();
  return Result;
}

uint8_t TBlockSocket::PeekByte(int Timeout) {
  uint8_t Result = 0;
  if (CanRead(Timeout)) {
    const int x = PeekBuffer(&Result, 1);
    if (x <= 0) Result = 0;
    // Readable with nothing to peek: the peer has closed, which must not
    // read as a received byte 0.
    if (x == 0) FLastError = WSAECONNRESET;
  } else if (FLastError == 0) {
    FLastError = WSAETIMEDOUT;
  }
  ExceptCheck();
  return Result;
}

bool TBlockSocket::CanReadEx(int Timeout) {
  if (!BufferEmpty()) {
    ResetLastError();
    return true;
  }
  return CanRead(Timeout);
}

int TBlockSocket::SendBufferTo(const void* Buffer, int Length) {
  if (TestStopFlag()) return 0;
  DoMonitor(true, Buffer, Length);
  if (!LimitBandwidth(Length, FMaxSendBandwidth, FNextSend)) return 0;
  const int Result = pxnet::SendTo(FSocket, Buffer, Length, 0, FRemoteSin);
  SockCheck(Result);
  ExceptCheck();
  if (Result > 0) {
    AddToCounter(FSendCounter, Result);
    DoStatus(HR_WriteCount, std::to_string(Result));
  }
  return Result;
}

int TBlockSocket::RecvBufferFrom(void* Buffer, int Length) {
  if (TestStopFlag()) return 0;
  if (!LimitBandwidth(Length, FMaxRecvBandwidth, FNextRecv)) return 0;
  // The sender's address becomes the destination of the next SendBufferTo.
  const int Result = pxnet::RecvFrom(FSocket, Buffer, Length, 0, FRemoteSin);
  SockCheck(Result);
  ExceptCheck();
  if (Result > 0) {
    AddToCounter(FRecvCounter, Result);
    DoStatus(HR_ReadCount, std::to_string(Result));
    DoMonitor(false, Buffer, Result);
  }
  return Result;
}

}  // namespace pxnet
