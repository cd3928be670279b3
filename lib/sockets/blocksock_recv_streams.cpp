// Receiving a stream of bytes of known length, or until the peer closes,
// into memory or into a caller's function. Both destinations share one
// loop each, so a body read either way gives the same bytes, the same
// time limits and the same errors.
#include <algorithm>
#include <new>
#include <vector>

#include "pxnet/blocksock.h"
#include "pxnet/textutil.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// Largest piece read at once when the inter-packet time-out is on.
constexpr int64_t kLargePiece = 1 << 20;

}  // namespace

// Prepare gives memory for Want bytes (nullptr when there is none to
// have); Commit takes the Got bytes written there and answers 0, or the
// error that ends the read.
class TBlockSocket::TRecvTarget {
 public:
  virtual ~TRecvTarget() = default;
  virtual char* Prepare(int Want) = 0;
  virtual int Commit(int Got) = 0;
};

// Appends to a memory stream, at most Limit bytes (0: no limit).
class TBlockSocket::TStreamTarget final : public TBlockSocket::TRecvTarget {
 public:
  TStreamTarget(TMemoryStream& Stream, int64_t Limit) : FStream(Stream), FLimit(Limit) {}
  char* Prepare(int Want) override {
    try {
      return FStream.PrepareWrite(Want);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  int Commit(int Got) override {
    if (FLimit > 0 && FTaken + Got > FLimit) {
      FStream.CommitWrite(FLimit - FTaken);
      FTaken = FLimit;
      return WSAENOBUFS;
    }
    FStream.CommitWrite(Got);
    FTaken += Got;
    return 0;
  }

 private:
  TMemoryStream& FStream;
  int64_t FLimit;
  int64_t FTaken = 0;
};

// Hands each piece to a function, from a buffer the socket keeps for all
// its sink reads (a chunked body makes one read per chunk).
class TBlockSocket::TSinkTarget final : public TBlockSocket::TRecvTarget {
 public:
  TSinkTarget(const TBlockSocket::TDataSink& Sink, std::vector<char>& Buffer) : FSink(Sink), FBuffer(Buffer) {}
  char* Prepare(int Want) override {
    if (static_cast<size_t>(Want) > FBuffer.size()) {
      try {
        FBuffer.resize(static_cast<size_t>(Want));
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    return FBuffer.data();
  }
  int Commit(int Got) override {
    if (Got > 0 && !FSink(FBuffer.data(), static_cast<size_t>(Got))) return WSAECONNABORTED;
    return 0;
  }

 private:
  const TBlockSocket::TDataSink& FSink;
  std::vector<char>& FBuffer;
};

// Everything that arrived before a failure is kept, and each step's bytes
// are handed on as they come. Without the inter-packet time-out every
// piece of SendMaxChunk bytes has its own time budget, as RecvBufferEx
// gives it.
void TBlockSocket::RecvSizeInto(TRecvTarget& Target, int Timeout, int64_t Size) {
  ResetLastError();
  const int64_t Piece = FInterPacketTimeout ? kLargePiece : std::max(FSendMaxChunk, 1);
  for (int64_t Remaining = Size; Remaining > 0;) {
    int Left = static_cast<int>(std::min(Remaining, Piece));
    int Budget = Timeout;
    while (Left > 0) {
      const uint32_t Start = GetTick();
      char* Dst = Target.Prepare(Left);
      if (!Dst) {
        SetLastError(WSAENOBUFS);
        return;
      }
      const int Got = RecvSome(Dst, Left, Budget);
      const int Refused = Target.Commit(Got);
      Left -= Got;
      Remaining -= Got;
      if (FLastError != 0) return;
      if (Refused != 0) {
        SetLastError(Refused);
        return;
      }
      if (Left > 0 && !SpendWait(Budget, Start)) return;
    }
  }
}

// A packet at a time, as RecvPacket reads: the line buffer first, then
// one read of the connection, each waiting at most Timeout.
void TBlockSocket::RecvUntilClosedInto(TRecvTarget& Target, int Timeout) {
  ResetLastError();
  while (true) {
    char* Dst = Target.Prepare(kMaxPacket);
    if (!Dst) {
      SetLastError(WSAENOBUFS);
      return;
    }
    const int Got = BufferEmpty() ? RecvPacketInto(Dst, kMaxPacket, Timeout)
                                  : static_cast<int>(TakeFromBuffer(Dst, kMaxPacket));
    const int Refused = Target.Commit(Got);
    if (FLastError != 0) return;
    if (Refused != 0) {
      SetLastError(Refused);
      return;
    }
  }
}

void TBlockSocket::RecvStreamSize(TMemoryStream& Stream, int Timeout, int64_t Size) {
  TStreamTarget Target(Stream, 0);
  RecvSizeInto(Target, Timeout, Size);
}

void TBlockSocket::RecvStreamSize(const TDataSink& Sink, int Timeout, int64_t Size) {
  TSinkTarget Target(Sink, FSinkScratch);
  RecvSizeInto(Target, Timeout, Size);
}

void TBlockSocket::RecvStreamUntilClosed(TMemoryStream& Stream, int Timeout, int64_t Limit) {
  TStreamTarget Target(Stream, Limit);
  RecvUntilClosedInto(Target, Timeout);
}

void TBlockSocket::RecvStreamUntilClosed(const TDataSink& Sink, int Timeout) {
  TSinkTarget Target(Sink, FSinkScratch);
  RecvUntilClosedInto(Target, Timeout);
}

// Ends only with an error: normally 10054 (peer closed) or 10060, and
// 10055 when the stream cannot grow.
void TBlockSocket::RecvStreamRaw(TMemoryStream& Stream, int Timeout) { RecvStreamUntilClosed(Stream, Timeout, 0); }

}  // namespace pxnet
