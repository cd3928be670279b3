// Timed waiting, sending and receiving, and the line buffer.
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "pxnet/blocksock.h"
#include "pxnet/osutil.h"

namespace pxnet {

namespace {

// Moves bytes between a socket and its callers under time limits. Sends are cut into pieces by
// SendBuffer and handed to SendPiece; receives come in as packets, from which RecvBufferEx and
// RecvTerminated build exact counts and lines. What a read takes beyond its need stays in FBuffer
// from FBufferPos on, and the packet, line and stream reads drain that before they touch the
// socket again. TTCPBlockSocket overrides the lowest steps so the same loops run over TLS once it
// is enabled. Failures travel in FLastError, which the loops test after each step, and ExceptCheck
// is called once the state is settled.
constexpr int kMaxPacket = 65536;
// Largest single read of the bulk path straight into a stream.
constexpr int kBulkRead = 1 << 20;

// Converts milliseconds to select's time-out: 2500 becomes 2 s and 500000 us. A null pointer makes
// select wait without limit, so just -1 yields it; other negative values become a poll. The result
// points into tv, which must outlive the select call.
timeval* MakeTimeval(int Timeout, timeval& tv) {
  if (Timeout == -1) return nullptr;
  if (Timeout < 0) Timeout = 0;
  tv.tv_sec = Timeout / 1000;
  tv.tv_usec = (Timeout % 1000) * 1000;
  return &tv;
}

// Position of the first CR or LF from From on, or npos.
size_t FindLineEnd(const std::string& S, size_t From) {
  const char* p = S.data();
  for (size_t i = From; i < S.size(); ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return std::string::npos;
}

// Counters wrap like the 32-bit counters they are, without overflow.
void AddCount(int& Counter, int Value) {
  Counter = static_cast<int>(static_cast<uint32_t>(Counter) + static_cast<uint32_t>(Value));
}

}  // namespace

// Hands over the unread bytes and leaves the buffer empty. With nothing consumed the string is
// moved; otherwise the part before FBufferPos has to be cut off by a copy.
std::string TBlockSocket::TakeBuffer() {
  std::string Result;
  if (FBufferPos == 0)
    Result = std::move(FBuffer);
  else
    Result = FBuffer.substr(FBufferPos);
  ClearBuffer();
  return Result;
}

void TBlockSocket::SetBuffer(std::string Value) {
  FBuffer = std::move(Value);
  // FBufferPos is an offset into FBuffer, so it has to go back to 0 whenever the content is
  // replaced.
  FBufferPos = 0;
}

void TBlockSocket::ClearBuffer() {
  FBuffer.clear();
  FBufferPos = 0;
}

// A line that ended with a lone CR (or LF) owns a LF (or CR) that arrives
// as the very next byte; the first non-empty packet after it settles that.
void TBlockSocket::DropLineEndCarry(char* Data, int& Len) {
  if (!FConvertLineEnd || Len <= 0) return;
  if ((FLastCR && Data[0] == '\n') || (FLastLF && Data[0] == '\r')) {
    // The partner byte belongs to a line already returned, so the rest moves down by one: "\ncd"
    // after a lone CR becomes "cd" with Len 2. Len may become 0.
    std::memmove(Data, Data + 1, static_cast<size_t>(Len - 1));
    --Len;
  }
  // Both flags go even when nothing was dropped, since the carry concerns just the one byte that
  // directly follows the line end.
  FLastCR = false;
  FLastLF = false;
}

void TBlockSocket::DropLineEndCarryFromBuffer() {
  if (!FConvertLineEnd || BufferEmpty()) return;
  const char c = FBuffer[FBufferPos];
  // Skipping the byte by advancing the offset avoids moving the buffer. If it was the last one,
  // the buffer is now empty, so callers test for that again.
  if ((FLastCR && c == '\n') || (FLastLF && c == '\r')) ++FBufferPos;
  FLastCR = false;
  FLastLF = false;
}

bool TBlockSocket::InternalCanRead(int Timeout) {
  timeval tv{};
  // select overwrites the set it is given, so it works on a copy and FFDSet stays usable for the
  // next wait.
  TFDSet ReadSet = FFDSet;
  int x = pxnet::select(static_cast<int>(FSocket + 1), &ReadSet, nullptr, nullptr,
                        MakeTimeval(Timeout, tv));
  SockCheck(x);
  if (FLastError != 0) x = 0;
  return x > 0;
}

// Waits for readable data, split into heartbeats when FHeartbeatRate is set, so that DoHeartbeat
// runs and a stop request is noticed between the partial waits. A Timeout of -1 is not split: the
// first wait then blocks until the socket is ready or fails.
bool TBlockSocket::CanRead(int Timeout) {
  int passes = 0;
  int first = Timeout;
  if (FHeartbeatRate != 0 && Timeout != -1) {
    passes = Timeout / FHeartbeatRate;
    first = Timeout % FHeartbeatRate;
  }
  bool Result = InternalCanRead(first);
  if (!Result && FHeartbeatRate == 0) {
    // Without a heartbeat the pass below would only poll once more at
    // once; what remains of it is the stop request.
    if (FStopFlag) FStopFlag = false;
  } else if (!Result) {
    for (int n = 0; n <= passes; ++n) {
      DoHeartbeat();
      if (FStopFlag) {
        // Clearing the flag makes one stop request end one wait, not the later ones too.
        FStopFlag = false;
        Result = false;
        break;
      }
      Result = InternalCanRead(FHeartbeatRate);
      if (Result) break;
    }
  }
  ExceptCheck();
  if (Result) DoStatus(HR_CanRead, "");
  return Result;
}

bool TBlockSocket::CanWrite(int Timeout) {
  timeval tv{};
  TFDSet WriteSet = FFDSet;
  int x = pxnet::select(static_cast<int>(FSocket + 1), nullptr, &WriteSet, nullptr,
                        MakeTimeval(Timeout, tv));
  SockCheck(x);
  if (FLastError != 0) x = 0;
  const bool Result = x > 0;
  ExceptCheck();
  if (Result) DoStatus(HR_CanWrite, "");
  return Result;
}

int TBlockSocket::WaitingData() {
  uint32_t x = 0;
  // A failed query counts as nothing waiting. The cap below bounds the buffer that ReadWaiting
  // allocates from this count.
  if (ioctlsocket(FSocket, FIONREAD, &x) != 0) x = 0;
  return static_cast<int>(std::min<uint32_t>(x, kMaxPacket));
}

int TTCPBlockSocket::WaitingData() {
  int Result = 0;
  if (FSSL->SSLEnabled() && FSocket != INVALID_SOCKET) Result = FSSL->WaitingData();
  // With TLS on, this falls back to the bytes on the socket itself. Those are still encrypted, so
  // the count says that something is there, not how much data it will yield.
  if (Result == 0) Result = TBlockSocket::WaitingData();
  return Result;
}

// Returns the bytes sent, which after a failure is less than Length. With FSendMaxChunk 4096,
// 10000 bytes go out as 4096, 4096 and 1808 if each piece is taken whole; a piece taken in part
// just moves the next start by what was sent.
int TBlockSocket::SendBuffer(const void* Buffer, int Length) {
  int Result = 0;
  if (TestStopFlag()) return 0;
  ResetLastError();
  DoMonitor(true, Buffer, Length);
  const char* p = static_cast<const char*>(Buffer);
  int sent = 0;
  while (sent < Length) {
    const int piece = std::min(Length - sent, FSendMaxChunk);
    if (piece <= 0) break;
    LimitBandwidth(piece, FMaxSendBandwidth, FNextSend);
    const int r = SendPiece(p + sent, piece);
    // Tested before r is added, because a failed send returns a negative count that would corrupt
    // the totals.
    if (FLastError != 0) break;
    sent += r;
    Result += r;
    AddCount(FSendCounter, r);
    DoStatus(HR_WriteCount, std::to_string(r));
  }
  ExceptCheck();
  return Result;
}

int TBlockSocket::SendPiece(const char* Data, int Len) {
  int r = pxnet::Send(FSocket, Data, Len, 0);
  SockCheck(r);
  // A full send buffer gets one wait and one more try. Running out of that wait is reported as a
  // time-out, so callers do not see the would-block code.
  if (FLastError == WSAEWOULDBLOCK) {
    if (CanWrite(FNonblockSendTimeout)) {
      r = pxnet::Send(FSocket, Data, Len, 0);
      SockCheck(r);
    } else {
      FLastError = WSAETIMEDOUT;
    }
  }
  return r;
}

// Under TLS a readable socket without waiting bytes does not prove a close, so
// RecvPacketFromSocket has to read to find out.
bool TTCPBlockSocket::ReadsToLearnTheEnd() const { return FSSL->SSLEnabled(); }

// Reduces the TLS layer's errors to two socket codes, keeping a time-out distinguishable; the
// detail remains in the TLS object's own LastError.
int TTCPBlockSocket::SSLFailureCode() const {
  return FSSL->LastError() == WSAETIMEDOUT ? WSAETIMEDOUT : WSASYSNOTREADY;
}

int TTCPBlockSocket::SendPiece(const char* Data, int Len) {
  if (!FSSL->SSLEnabled()) return TBlockSocket::SendPiece(Data, Len);
  const int r = FSSL->SendBuffer(Data, Len);
  // A TLS layer that sends nothing without saying why would loop forever.
  if (FSSL->LastError() != 0 || r <= 0) FLastError = SSLFailureCode();
  return r;
}

void TBlockSocket::SendString(const std::string& Data) {
  if (Data.empty()) return;
  SendBuffer(Data.data(), static_cast<int>(Data.size()));
}

// The counter, status and monitor hooks come before the read filter, so they report the bytes as
// they were received. Result is a reference because the caller returns it afterwards.
void TBlockSocket::AfterRecv(void* Buffer, int& Result) {
  if (Result <= 0) return;
  AddCount(FRecvCounter, Result);
  DoStatus(HR_ReadCount, std::to_string(Result));
  DoMonitor(false, Buffer, Result);
  DoReadFilter(Buffer, Result);
}

// Reads the socket directly and ignores the line buffer, so bytes held there from an earlier line
// or packet read are not returned here. A count of 0 is the peer's orderly close, reported as
// WSAECONNRESET.
int TBlockSocket::RecvBuffer(void* Buffer, int Len) {
  if (TestStopFlag()) return 0;
  LimitBandwidth(Len, FMaxRecvBandwidth, FNextRecv);
  int Result = pxnet::Recv(FSocket, Buffer, Len, 0);
  if (Result == 0)
    FLastError = WSAECONNRESET;
  else
    SockCheck(Result);
  ExceptCheck();
  AfterRecv(Buffer, Result);
  return Result;
}

int TTCPBlockSocket::RecvBuffer(void* Buffer, int Len) {
  if (!FSSL->SSLEnabled()) return TBlockSocket::RecvBuffer(Buffer, Len);
  if (TestStopFlag()) return 0;
  ResetLastError();
  LimitBandwidth(Len, FMaxRecvBandwidth, FNextRecv);
  int Result = FSSL->RecvBuffer(Buffer, Len);
  if (FSSL->LastError() != 0)
    FLastError = SSLFailureCode();
  else if (Result == 0)
    // The peer's close notification ends the data as a TCP close does; the
    // peer may keep the TCP connection open until it gets ours.
    FLastError = WSAECONNRESET;
  ExceptCheck();
  AfterRecv(Buffer, Result);
  return Result;
}

std::string TBlockSocket::ReadWaiting(int Count) {
  std::string Result(static_cast<size_t>(Count), '\0');
  const int x = RecvBuffer(Result.data(), Count);
  // Shrinks the string to what really came; a failed read gives an empty one.
  Result.resize(x > 0 ? static_cast<size_t>(x) : 0);
  return Result;
}

std::string TBlockSocket::RecvPacketFromSocket(int Timeout) {
  if (PlainBulkReadAllowed() && !ReadsToLearnTheEnd()) {
    // Nothing observes the single reads: read what is there (at most one
    // packet's worth) without asking for the count first.
    if (TestStopFlag()) return std::string();
    // The scratch block is sized once and then reused, so a small packet does not cost a fresh 64
    // KB allocation each time.
    if (FPacketScratch.empty()) FPacketScratch.resize(kMaxPacket);
    const int r = BulkRead(FPacketScratch.data(), kMaxPacket, Timeout);
    if (r < 0) return std::string();
    if (r == 0) {
      FLastError = WSAECONNRESET;
      return std::string();
    }
    AddCount(FRecvCounter, r);
    return std::string(FPacketScratch.data(), static_cast<size_t>(r));
  }
  int n = WaitingData();
  // Data already there is taken at once, without a wait and whatever Timeout says.
  if (n > 0) return ReadWaiting(n);
  if (!CanRead(Timeout)) {
    FLastError = WSAETIMEDOUT;
    return std::string();
  }
  n = WaitingData();
  if (n == 0 && !ReadsToLearnTheEnd()) {
    // Readable with nothing to read: the peer has closed.
    FLastError = WSAECONNRESET;
    return std::string();
  }
  return ReadWaiting(n > 0 ? n : kMaxPacket);
}

// Returns the line buffer if it holds anything, else one read from the socket. The result can be
// empty with no error, when the packet was just the second half of a line end; looping callers
// simply read on.
std::string TBlockSocket::RecvPacket(int Timeout) {
  ResetLastError();
  std::string Result;
  if (!BufferEmpty()) {
    DropLineEndCarryFromBuffer();
    Result = TakeBuffer();
  } else {
    Result = RecvPacketFromSocket(Timeout);
    int Len = static_cast<int>(Result.size());
    DropLineEndCarry(Result.data(), Len);
    Result.resize(static_cast<size_t>(Len));
  }
  ExceptCheck();
  return Result;
}

// Collects Len bytes and returns how many it got, which is fewer when FLastError is set. Timeout
// applies to each packet when FInterPacketTimeout is set, otherwise to the whole call.
int TBlockSocket::RecvBufferEx(void* Buffer, int Len, int Timeout) {
  ResetLastError();
  if (Len <= 0) return 0;
  char* dst = static_cast<char*>(Buffer);
  int got = 0;
  while (true) {
    const uint32_t t = GetTick();
    if (!BufferEmpty()) {
      // The line buffer is the next packet; take from it in place.
      DropLineEndCarryFromBuffer();
      const size_t take = std::min(BufferLength(), static_cast<size_t>(Len - got));
      std::memcpy(dst + got, FBuffer.data() + FBufferPos, take);
      FBufferPos += take;
      got += static_cast<int>(take);
      if (BufferEmpty()) ClearBuffer();
    } else {
      std::string s = RecvPacket(Timeout);
      const size_t take = std::min(s.size(), static_cast<size_t>(Len - got));
      std::memcpy(dst + got, s.data(), take);
      got += static_cast<int>(take);
      if (take < s.size()) {
        // The surplus becomes the line buffer, which is empty in this branch. Asked for 10 bytes
        // and given a packet of 15, it keeps the packet with FBufferPos 10, leaving 5 for the next
        // read.
        FBuffer = std::move(s);
        FBufferPos = take;
      }
    }
    // Completion is tested before the clock, so a read that got its last byte late still succeeds.
    if (FLastError != 0 || got == Len) break;
    if (!FInterPacketTimeout) {
      // Charges the time of this pass to the total: of 1000 ms, a packet that took 300 leaves 700
      // for the next.
      Timeout -= static_cast<int>(TickDelta(t, GetTick()));
      if (Timeout <= 0) {
        FLastError = WSAETIMEDOUT;
        FLastErrorDesc = GetErrorDescEx();
        break;
      }
    }
  }
  return got;
}

std::string TBlockSocket::RecvBufferStr(int Len, int Timeout) {
  if (Len < 1) return std::string();
  std::string Result(static_cast<size_t>(Len), '\0');
  const int x = RecvBufferEx(Result.data(), Len, Timeout);
  // All or nothing: bytes that came before a failure are discarded. RecvBufferEx lets the caller
  // keep them.
  if (FLastError != 0) return std::string();
  Result.resize(static_cast<size_t>(x));
  return Result;
}

// Gathers packets until Terminator appears and returns the text before it, without the terminator.
// Bytes after it go back to the line buffer. If the wait fails first, the result is empty and what
// was gathered also goes back, so a later call can continue the same line.
std::string TBlockSocket::RecvTerminated(int Timeout, const std::string& Terminator) {
  ResetLastError();
  if (Terminator.empty()) return std::string();
  const bool convert = FConvertLineEnd && Terminator == "\r\n";
  // Gathered bytes live in s from offset base on; the line buffer is
  // moved in rather than copied.
  std::string s;
  size_t base = 0;
  size_t pos = std::string::npos;
  size_t tlen = Terminator.size();
  size_t searchFrom = 0;
  bool first = true;
  while (true) {
    const uint32_t t = GetTick();
    if (first && !BufferEmpty()) {
      DropLineEndCarryFromBuffer();
      s = std::move(FBuffer);
      base = FBufferPos;
      // RecvPacket looks at the line buffer first, so it must be empty with offset 0 after the
      // move for the next pass to reach the socket.
      ClearBuffer();
      searchFrom = base;
    } else {
      std::string packet = RecvPacket(Timeout);
      // Nothing unread in s: either it is the first packet, or the carried line-end byte was all
      // the buffer held. The packet can then replace s instead of being appended.
      if (base == s.size()) {
        s = std::move(packet);
        base = 0;
        searchFrom = 0;
      } else {
        s += packet;
      }
    }
    first = false;
    if (FLastError != 0) break;
    pos = std::string::npos;
    if (s.size() > base) {
      if (convert) {
        pos = FindLineEnd(s, searchFrom);
        if (pos != std::string::npos) {
          // A CR LF or LF CR pair counts as one line end. If its second byte has not arrived, the
          // flag makes the next read drop it: "ab\r" followed by "\ncd" gives the line "ab", then
          // text starting at "cd", with no empty line between.
          const bool pair = pos + 1 < s.size() &&
                            ((s[pos] == '\r' && s[pos + 1] == '\n') ||
                             (s[pos] == '\n' && s[pos + 1] == '\r'));
          tlen = pair ? 2 : 1;
          if (!pair) {
            if (s[pos] == '\r')
              FLastCR = true;
            else
              FLastLF = true;
          }
        }
        searchFrom = s.size();
      } else {
        pos = s.find(Terminator, searchFrom);
        // Steps back by one byte less than the terminator, so one split across packets is found.
        // With a two-byte terminator and 4 bytes gathered from base 0, the next search starts at
        // 3, the last byte. The max keeps it from reaching consumed bytes before base.
        searchFrom = s.size() >= tlen ? std::max(base, s.size() - tlen + 1) : base;
      }
    }
    // Counted from base, so consumed bytes still lying at the front of s do not use up the limit.
    // 0 switches it off.
    if (FMaxLineLength != 0 && s.size() - base > static_cast<size_t>(FMaxLineLength)) {
      FLastError = WSAENOBUFS;
      break;
    }
    if (pos != std::string::npos) break;
    if (!FInterPacketTimeout) {
      Timeout -= static_cast<int>(TickDelta(t, GetTick()));
      if (Timeout <= 0) {
        FLastError = WSAETIMEDOUT;
        break;
      }
    }
  }
  std::string Result;
  if (pos != std::string::npos) {
    Result = s.substr(base, pos - base);
    base = pos + tlen;
  }
  FBuffer = std::move(s);
  FBufferPos = base;
  if (BufferEmpty()) ClearBuffer();
  ExceptCheck();
  return Result;
}

std::string TBlockSocket::RecvString(int Timeout) {
  static const std::string kCRLF = "\r\n";
  std::string s = RecvTerminated(Timeout, kCRLF);
  // A line cut short by an error is not returned, so an empty result needs a look at FLastError to
  // tell it from an empty line.
  if (FLastError != 0) return std::string();
  return s;
}

// The bulk path runs no hooks, no heartbeat and no bandwidth limit, and it gives each read the
// full Timeout. It therefore gives the same outcome just when none of the hooks or limits is set
// and the time-out is per packet; a new per-read feature needs its condition here.
bool TBlockSocket::PlainBulkReadAllowed() const {
  // A heartbeat rate alone matters too: waits look at the stop flag once
  // per heartbeat.
  return FSocket != INVALID_SOCKET && !FOnStatus && !FOnMonitor && !FOnReadFilter &&
         FHeartbeatRate == 0 && FMaxRecvBandwidth <= 0 && FInterPacketTimeout;
}

// Tries to read first and waits only when nothing is there, which saves a select call while data
// keeps flowing. Returns the count, 0 when the peer closed, or -1 with FLastError set.
int TBlockSocket::BulkRead(void* Dst, int Len, int Timeout) {
  while (true) {
    // MSG_DONTWAIT keeps this one call from blocking even on a blocking socket, so the wait below
    // is what enforces Timeout.
    const int r = pxnet::Recv(FSocket, Dst, Len, MSG_DONTWAIT);
    if (r >= 0) return r;
    const int err = WSAGetLastError();
    if (err == WSAEINTR) continue;
    if (err != WSAEWOULDBLOCK) {
      FLastError = err;
      return -1;
    }
    if (!InternalCanRead(Timeout)) {
      // An error that the wait itself reported is kept; otherwise the time ran out.
      if (FLastError == 0) FLastError = WSAETIMEDOUT;
      return -1;
    }
  }
}

int TTCPBlockSocket::BulkRead(void* Dst, int Len, int Timeout) {
  if (!FSSL->SSLEnabled()) return TBlockSocket::BulkRead(Dst, Len, Timeout);
  // The TLS layer waits for a record by its own limit; for this read the
  // caller's limit applies.
  const int Saved = FSSL->Timeout();
  FSSL->SetTimeout(Timeout);
  const int r = FSSL->RecvBuffer(Dst, Len);
  // Put back before the result is examined, so the error return leaves the TLS object with its own
  // limit too.
  FSSL->SetTimeout(Saved);
  if (FSSL->LastError() != 0) {
    FLastError = SSLFailureCode();
    return -1;
  }
  return std::max(r, 0);
}

// Reads Size bytes straight into the stream's memory, in reads as large as
// the system hands out. Used only when nothing observes the single reads,
// so the outcome equals that of the packet-by-packet path.
void TBlockSocket::BulkRecvToStream(TMemoryStream& Stream, int Timeout, int64_t Size) {
  ResetLastError();
  int64_t remaining = Size;
  if (!BufferEmpty()) {
    DropLineEndCarryFromBuffer();
    // Takes no more than Size: with 30 bytes buffered and 100 wanted, 70 remain for the socket;
    // with 200 buffered, 100 stay there.
    const size_t take = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(BufferLength()), remaining));
    Stream.Write(FBuffer.data() + FBufferPos, static_cast<int64_t>(take));
    FBufferPos += take;
    remaining -= static_cast<int64_t>(take);
    if (BufferEmpty()) ClearBuffer();
  }
  while (remaining > 0) {
    if (TestStopFlag()) return;
    // Room is requested for at most 1 MiB per read, so a large Size does not by itself demand all
    // its memory up front.
    const int want = static_cast<int>(std::min<int64_t>(remaining, kBulkRead));
    char* dst = Stream.PrepareWrite(want);
    int r = BulkRead(dst, want, Timeout);
    if (r < 0) break;
    if (r == 0) {
      FLastError = WSAECONNRESET;
      break;
    }
    AddCount(FRecvCounter, r);
    // Must come before CommitWrite: a dropped line-end byte then neither enters the stream nor
    // counts towards Size. It may leave r at 0, and the loop reads on.
    DropLineEndCarry(dst, r);
    Stream.CommitWrite(r);
    remaining -= r;
  }
  ExceptCheck();
}

void TBlockSocket::RecvStreamSize(TMemoryStream& Stream, int Timeout, int64_t Size) {
  if (Size <= 0) return;
  if (PlainBulkReadAllowed()) {
    BulkRecvToStream(Stream, Timeout, Size);
    return;
  }
  // At least 1, since a piece of 0 bytes would make RecvBufferEx return at once without an error
  // and this loop would never end.
  const int chunk = std::max(FSendMaxChunk, 1);
  int64_t remaining = Size;
  while (remaining > 0) {
    const int piece = static_cast<int>(std::min<int64_t>(remaining, chunk));
    char* dst = Stream.PrepareWrite(piece);
    const int got = RecvBufferEx(dst, piece, Timeout);
    // What arrived before a failure stays in the stream.
    Stream.CommitWrite(got);
    remaining -= got;
    if (FLastError != 0) break;
  }
}

// Throws away what is buffered or already waiting, without waiting for more. Errors met on the way
// end the purge and are cleared, and an ESocketError is swallowed, so the caller sees no failure
// from it.
void TBlockSocket::Purge() {
  Sleep(1);
  try {
    while (!BufferEmpty() || WaitingData() > 0) {
      RecvPacket(0);
      if (FLastError != 0) break;
    }
  } catch (const ESocketError&) {
  }
  ResetLastError();
}

}  // namespace pxnet
