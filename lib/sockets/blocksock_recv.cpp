// Receiving: packets, exact-length reads, the line buffer and the purge.
//
// Every receive operation takes from the line buffer first
// (TakeFromBuffer) and reaches the connection only through
// ReadFromConnection, which reads in one of two ways:
//  - observed (ObservedRead): each read is sized by WaitingData and goes
//    through RecvBuffer, so the stop flag, the bandwidth limit, the read
//    filter, OnMonitor, OnStatus and RaiseExcept see every read. This is
//    the way whenever any of them is set, and whenever a stop is pending.
//  - direct (DirectRead): nothing would see the single reads, so the bytes
//    go straight into the caller's memory without asking for the count
//    first, and a wait happens only when nothing is there.
// Both give the same outcomes: the same bytes in the same order; 10060
// when nothing arrives in time (a stop request pending then is cleared);
// 10053 with nothing consumed when a stop is requested while data is
// there; 10054 when the peer has closed (PeerClosed decides that).
#include <algorithm>
#include <cstring>

#include "pxnet/blocksock.h"
#include "pxnet/osutil.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// Largest single read straight into a caller's buffer.
constexpr int kDirectReadMax = 1 << 20;

}  // namespace

void TBlockSocket::SetBuffer(std::string Value) {
  FBuffer = std::move(Value);
  FBufferPos = 0;
}

void TBlockSocket::ClearBuffer() {
  FBuffer.clear();
  FBufferPos = 0;
}

std::string TBlockSocket::TakeBuffer() {
  std::string Result = FBufferPos == 0 ? std::move(FBuffer) : FBuffer.substr(FBufferPos);
  ClearBuffer();
  return Result;
}

size_t TBlockSocket::TakeFromBuffer(char* Dst, size_t Max) {
  DropLineEndCarryFromBuffer();
  const size_t take = std::min(BufferLength(), Max);
  std::memcpy(Dst, FBuffer.data() + FBufferPos, take);
  FBufferPos += take;
  if (BufferEmpty()) ClearBuffer();
  return take;
}

// A line that ended with a lone CR (or LF) owns a LF (or CR) that arrives
// as the very next byte; the first non-empty packet after it settles that.
void TBlockSocket::DropLineEndCarry(char* Data, int& Len) {
  if (!FConvertLineEnd || Len <= 0) return;
  if ((FLastCR && Data[0] == '\n') || (FLastLF && Data[0] == '\r')) {
    std::memmove(Data, Data + 1, static_cast<size_t>(Len - 1));
    --Len;
  }
  FLastCR = false;
  FLastLF = false;
}

void TBlockSocket::DropLineEndCarryFromBuffer() {
  if (!FConvertLineEnd || BufferEmpty()) return;
  const char c = FBuffer[FBufferPos];
  if ((FLastCR && c == '\n') || (FLastLF && c == '\r')) ++FBufferPos;
  FLastCR = false;
  FLastLF = false;
}

// A wait for data that ended without any: a wait that failed keeps its
// own error, one that ran out of time is 10060.
int TBlockSocket::WaitEnded() {
  if (FLastError == 0) FLastError = WSAETIMEDOUT;
  return 0;
}

int TBlockSocket::PeerClosed() {
  FLastError = WSAECONNRESET;
  FClosedByPeer = true;
  return 0;
}

void TBlockSocket::AfterRecv(void* Buffer, int& Result) {
  if (Result <= 0) return;
  FSentSinceRead = false;
  AddCount(FRecvCounter, Result);
  DoStatus(HR_ReadCount, std::to_string(Result));
  DoMonitor(false, Buffer, Result);
  DoReadFilter(Buffer, Result);
}

int TBlockSocket::RecvBuffer(void* Buffer, int Len) {
  if (TestStopFlag()) return 0;
  if (!LimitBandwidth(Len, FMaxRecvBandwidth, FNextRecv)) return 0;
  int Result = pxnet::Recv(FSocket, Buffer, Len, 0);
  if (Result == 0)
    PeerClosed();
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
  if (!LimitBandwidth(Len, FMaxRecvBandwidth, FNextRecv)) return 0;
  int Result = FSSL->RecvBuffer(Buffer, Len);
  if (FSSL->LastError() != 0)
    FLastError = SSLFailureCode();
  else if (Result == 0)
    // The peer's close notification ends the data as a TCP close does; the
    // peer may keep the TCP connection open until it gets ours.
    PeerClosed();
  ExceptCheck();
  AfterRecv(Buffer, Result);
  return Result;
}

bool TBlockSocket::ReadsAreObserved() const {
  // A heartbeat rate alone matters too: waits look at the stop flag once
  // per heartbeat.
  return FOnStatus || FOnMonitor || FOnReadFilter || FHeartbeatRate != 0 ||
         FMaxRecvBandwidth > 0 || FRaiseExcept;
}

int TBlockSocket::ReadFromConnection(char* Dst, int Len, int Timeout) {
  const bool Direct = FSocket != INVALID_SOCKET && !FStopFlag && !ReadsAreObserved();
  int r = Direct ? DirectRead(Dst, Len, Timeout) : ObservedRead(Dst, Len, Timeout);
  DropLineEndCarry(Dst, r);
  return r;
}

int TBlockSocket::ObservedRead(char* Dst, int Len, int Timeout) {
  const int n = WaitingData();
  if (n > 0) return ReadWaiting(Dst, std::min(n, Len));
  if (!CanRead(Timeout)) return WaitEnded();
  return ObservedReadReadable(Dst, Len);
}

int TBlockSocket::ObservedReadReadable(char* Dst, int Len) {
  const int n = WaitingData();
  // Readable with nothing to read: the peer has closed or reset the
  // connection; a look at the next byte tells which. A TLS layer must
  // still read to tell a proper close from a connection cut short.
  if (n == 0 && !ReadsToLearnTheEnd()) {
    char Next = 0;
    const int Peeked = pxnet::Recv(FSocket, &Next, 1, MSG_PEEK);
    if (Peeked == 0) return PeerClosed();
    if (Peeked < 0) {
      SockCheck(Peeked);
      return 0;
    }
  }
  return ReadWaiting(Dst, n > 0 ? std::min(n, Len) : Len);
}

int TBlockSocket::ReadWaiting(char* Dst, int Len) {
  const int r = RecvBuffer(Dst, Len);
  return r > 0 ? r : 0;
}

int TBlockSocket::DirectRead(char* Dst, int Len, int Timeout) {
  // Waiting before the first read spares a read that would find nothing;
  // when bytes are there the wait returns at once, so the outcome is the
  // same either way.
  bool Wait = FSentSinceRead;
  while (true) {
    if (Wait) {
      if (!CanRead(Timeout)) return WaitEnded();
      // A stop requested during the wait is decided as the observed way does.
      if (FStopFlag) return ObservedReadReadable(Dst, Len);
    }
    int Error = 0;
    const int r = ReadNoWait(Dst, Len, Error);
    if (r > 0) {
      FSentSinceRead = false;
      AddCount(FRecvCounter, r);
      return r;
    }
    if (r == 0) return PeerClosed();
    if (Error != WSAEINTR && Error != WSAEWOULDBLOCK) {
      FLastError = Error;
      return 0;
    }
    Wait = Error == WSAEWOULDBLOCK;
  }
}

int TBlockSocket::ReadNoWait(char* Dst, int Len, int& Error) {
  const int r = RecvNoWait(FSocket, Dst, Len);
  if (r < 0) Error = WSAGetLastError();
  return r;
}

// Over TLS the caller's limit is for the first byte only: a record that
// has begun to arrive is waited for by the TLS layer's own limit, which is
// what the observed way gives. The layer is not asked what is waiting: a
// read that finds nothing of a record says so, and only then is the
// socket waited for.
int TTCPBlockSocket::ReadNoWait(char* Dst, int Len, int& Error) {
  if (!FSSL->SSLEnabled()) return TBlockSocket::ReadNoWait(Dst, Len, Error);
  const int r = FSSL->RecvBufferNoWait(Dst, Len);
  if (r > 0) return r;
  // The peer's close notification ends the data as a TCP close does.
  if (FSSL->LastError() == 0) return 0;
  Error = FSSL->LastError() == WSAEWOULDBLOCK ? WSAEWOULDBLOCK : SSLFailureCode();
  return -1;
}

int TBlockSocket::RecvPacketInto(char* Dst, int Len, int Timeout) {
  ResetLastError();
  const int r = ReadFromConnection(Dst, Len, Timeout);
  ExceptCheck();
  return r;
}

std::string TBlockSocket::RecvPacket(int Timeout) {
  if (!BufferEmpty()) {
    ResetLastError();
    DropLineEndCarryFromBuffer();
    std::string Result = TakeBuffer();
    ExceptCheck();
    return Result;
  }
  if (FPacketScratch.empty()) FPacketScratch.resize(kMaxPacket);
  const int r = RecvPacketInto(FPacketScratch.data(), kMaxPacket, Timeout);
  return std::string(FPacketScratch.data(), static_cast<size_t>(r));
}

int TBlockSocket::RecvPacketBuffer(char* Dst, int Len, int Timeout) {
  if (BufferEmpty()) return RecvPacketInto(Dst, Len, Timeout);
  ResetLastError();
  const int Got = static_cast<int>(TakeFromBuffer(Dst, static_cast<size_t>(Len)));
  ExceptCheck();
  return Got;
}

void TBlockSocket::Unread(const char* Data, size_t Len) {
  if (Len == 0) return;
  SetBuffer(std::string(Data, Len) + TakeBuffer());
}

bool TBlockSocket::SpendWait(int& Timeout, uint32_t Since) {
  if (FInterPacketTimeout) return true;
  Timeout -= static_cast<int>(TickDelta(Since, GetTick()));
  if (Timeout > 0) return true;
  FLastError = WSAETIMEDOUT;
  FLastErrorDesc = GetErrorDescEx();
  return false;
}

// One step of an exact-length read: from the line buffer when it holds
// anything, else one read of the connection. A need of a whole packet or
// more is read straight into Dst; a smaller one through the line buffer,
// where what the packet holds beyond Need stays.
int TBlockSocket::RecvSome(char* Dst, int Need, int Timeout) {
  if (!BufferEmpty()) return static_cast<int>(TakeFromBuffer(Dst, static_cast<size_t>(Need)));
  if (Need >= kMaxPacket) return RecvPacketInto(Dst, std::min(Need, kDirectReadMax), Timeout);
  std::string s = RecvPacket(Timeout);
  const size_t take = std::min(s.size(), static_cast<size_t>(Need));
  std::memcpy(Dst, s.data(), take);
  if (take < s.size()) {
    SetBuffer(std::move(s));
    FBufferPos = take;
  }
  return static_cast<int>(take);
}

int TBlockSocket::RecvBufferEx(void* Buffer, int Len, int Timeout) {
  ResetLastError();
  if (Len <= 0) return 0;
  char* dst = static_cast<char*>(Buffer);
  int got = 0;
  while (true) {
    const uint32_t t = GetTick();
    got += RecvSome(dst + got, Len - got, Timeout);
    if (FLastError != 0 || got == Len) break;
    if (!SpendWait(Timeout, t)) break;
  }
  return got;
}

std::string TBlockSocket::RecvBufferStr(int Len, int Timeout) {
  if (Len < 1) return std::string();
  std::string Result(static_cast<size_t>(Len), '\0');
  const int x = RecvBufferEx(Result.data(), Len, Timeout);
  if (FLastError != 0) return std::string();
  Result.resize(static_cast<size_t>(x));
  return Result;
}

// Reading stops at the first bound: the bytes, the time, or nothing more
// waiting. A bandwidth limit does not pace it.
void TBlockSocket::Purge() {
  Sleep(1);
  const int SavedLimit = FMaxRecvBandwidth;
  FMaxRecvBandwidth = 0;
  // A wait deadline ends the drain too.
  const TTimeBudget Drain(FWaitBudget.Cap(PurgeTimeLimit));
  int64_t Dropped = 0;
  try {
    while ((!BufferEmpty() || WaitingData() > 0) && Dropped < PurgeLimit &&
           !Drain.RanOut()) {
      Dropped += static_cast<int64_t>(RecvPacket(0).size());
      if (FLastError != 0) break;
    }
  } catch (const ESocketError&) {
  }
  FMaxRecvBandwidth = SavedLimit;
  ResetLastError();
}

}  // namespace pxnet
