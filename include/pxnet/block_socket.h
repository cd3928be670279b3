// Blocking sockets: a per-object error state instead of exceptions, address
// building from host and port texts, an OS socket created lazily with the
// right family, timed waits, sending in pieces, and receiving packets,
// exact-length blocks and lines through a line buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pxnet/export.h"
#include "pxnet/sockapi.h"
#include "pxnet/socket_hooks.h"
#include "pxnet/socket_options.h"
#include "pxnet/textutil.h"
#include "pxnet/time_budget.h"

namespace pxnet {

class PXNET_API TBlockSocket {
 public:
  TBlockSocket();
  explicit TBlockSocket(const std::string& Stub);  // CreateAlternate
  virtual ~TBlockSocket();
  TBlockSocket(const TBlockSocket&) = delete;
  TBlockSocket& operator=(const TBlockSocket&) = delete;

  // Addressing, creation, connect, bind, close.
  virtual void SetFamily(TSocketFamily Value);
  virtual void SetSocket(TSocket Value);
  virtual void CloseSocket();
  virtual void AbortSocket();
  virtual void Connect(const std::string& IP, const std::string& Port);
  void Bind(const std::string& IP, const std::string& Port);
  virtual void Listen();
  virtual TSocket Accept();
  virtual int GetSocketType() { return 0; }
  virtual int GetSocketProtocol() { return 0; }
  void SetSin(TVarSin& Sin, const std::string& IP, const std::string& Port);
  std::string GetSinIP(const TVarSin& Sin) const;
  int GetSinPort(const TVarSin& Sin) const;
  void GetSinLocal();
  void GetSinRemote();
  void GetSins();
  // Lookups with the socket's family, protocol and type.
  std::string LocalName();
  void ResolveNameToIP(const std::string& Name, TStringList& IPList);
  std::string ResolveName(const std::string& Name);
  uint16_t ResolvePort(const std::string& Port);
  std::string ResolveIPToName(std::string IP);
  virtual std::string GetLocalSinIP();
  virtual std::string GetRemoteSinIP();
  virtual int GetLocalSinPort();
  virtual int GetRemoteSinPort();

  // Error state.
  void ResetLastError();
  // Records Code (and its text) as the outcome of the last operation, as a
  // failing operation would: the error hook runs and RaiseExcept applies.
  void SetLastError(int Code);
  // The same with Desc as its text, for a failure the usual text of Code
  // misnames. When Code is already the last error (the failing operation
  // has published it) only the text changes.
  void SetLastError(int Code, const std::string& Desc);
  virtual int SockCheck(int SockResult);
  void ExceptCheck();
  virtual std::string GetErrorDescEx();

  // Delayed options.
  void DelayedOption(const TSocketOption& Option);
  void SetDelayedOption(const TSocketOption& Option);
  void ProcessDelayedOptions();
  void SetSizeRecvBuffer(int Size);
  void SetSizeSendBuffer(int Size);
  int DelayedOptionCount() const { return static_cast<int>(FDelayedOptions.size()); }

  // Hooks, bandwidth and the stop flag.
  void DoStatus(THookSocketReason Reason, const std::string& Value);
  void DoReadFilter(void* Buffer, int& Len);
  void DoMonitor(bool Writing, const void* Buffer, int Len);
  void DoCreateSocket();
  void DoHeartbeat();
  // Paces a transfer of Length bytes (see lib/sockets/blocksock_hooks.cpp). False,
  // with LastError WSAETIMEDOUT, when the pacing would outlast the wait
  // deadline: it then sleeps only until the deadline.
  bool LimitBandwidth(int Length, int MaxB, uint32_t& Next);
  void SetBandwidth(int Value);
  bool TestStopFlag();

  // Timed waiting, sending and receiving.
  virtual bool InternalCanRead(int Timeout);
  virtual bool CanRead(int Timeout);
  virtual bool CanWrite(int Timeout);
  virtual int WaitingData();
  virtual int SendBuffer(const void* Buffer, int Length);
  virtual void SendString(const std::string& Data);
  virtual int RecvBuffer(void* Buffer, int Len);
  virtual std::string RecvPacket(int Timeout);
  // RecvPacket into the caller's memory, at most Len bytes; 0 on failure.
  int RecvPacketBuffer(char* Dst, int Len, int Timeout);
  // Puts bytes a reader took and did not use back in front of the line
  // buffer, where the next read finds them.
  void Unread(const char* Data, size_t Len);
  virtual int RecvBufferEx(void* Buffer, int Len, int Timeout);
  virtual std::string RecvBufferStr(int Len, int Timeout);
  virtual std::string RecvTerminated(int Timeout, const std::string& Terminator);
  virtual std::string RecvString(int Timeout);
  // Appends Size bytes; what arrived before a failure stays. Fails with
  // WSAENOBUFS when the stream cannot grow.
  void RecvStreamSize(TMemoryStream& Stream, int Timeout, int64_t Size);

  // Receiving into a caller's function instead of memory: each piece is
  // handed over as it arrives, from a buffer the socket owns and reuses.
  // The function returns false to take no more; the read then ends with
  // WSAECONNABORTED (10053). Bytes, time limits and errors are those of
  // the same read into a stream.
  using TDataSink = std::function<bool(const char* Data, size_t Len)>;
  void RecvStreamSize(const TDataSink& Sink, int Timeout, int64_t Size);
  // Reads until the peer closes, which ends it with WSAECONNRESET (10054),
  // or a time-out or other error; each read waits at most Timeout, as
  // RecvStreamRaw's do. Stream takes at most Limit bytes (0: no limit);
  // a byte beyond that fails the read with WSAENOBUFS.
  void RecvStreamUntilClosed(TMemoryStream& Stream, int Timeout, int64_t Limit);
  void RecvStreamUntilClosed(const TDataSink& Sink, int Timeout);
  // Drops what is buffered or arriving, at most PurgeLimit bytes and about
  // PurgeTimeLimit milliseconds, unpaced by the bandwidth limit.
  void Purge();
  static constexpr int PurgeLimit = 1 << 20;
  static constexpr int PurgeTimeLimit = 500;

  // Further transfer forms: single bytes, 32-bit integers and
  // length-prefixed blocks and streams (counts least significant byte
  // first unless NetOrder), peeking, and datagrams addressed through
  // RemoteSin.
  virtual void SendByte(uint8_t Data);
  virtual void SendInteger(int32_t Data);
  virtual void SendBlock(const std::string& Data);
  virtual void SendStreamRaw(TMemoryStream& Stream);
  virtual void SendStream(TMemoryStream& Stream);
  virtual void SendStreamNetOrder(TMemoryStream& Stream);
  virtual uint8_t RecvByte(int Timeout);
  virtual int32_t RecvInteger(int Timeout);
  // Fails with WSAENOBUFS, reading nothing of the block, when the peer
  // announces more than MaxBlockSize bytes.
  virtual std::string RecvBlock(int Timeout);
  virtual void RecvStreamRaw(TMemoryStream& Stream, int Timeout);
  virtual void RecvStream(TMemoryStream& Stream, int Timeout);
  virtual void RecvStreamNetOrder(TMemoryStream& Stream, int Timeout);
  virtual int PeekBuffer(void* Buffer, int Length);
  virtual uint8_t PeekByte(int Timeout);
  virtual bool CanReadEx(int Timeout);
  virtual int SendBufferTo(const void* Buffer, int Length);
  virtual int RecvBufferFrom(void* Buffer, int Length);
  // Largest block RecvBlock accepts; 0 or less means no limit.
  int MaxBlockSize() const { return FMaxBlockSize; }
  void SetMaxBlockSize(int v) { FMaxBlockSize = v; }
  // End of the further transfer forms.

  // Time limits (the whole table is in pxnet/time_budget.h).
  // ConnectTimeout bounds the whole set-up of a connection, in
  // milliseconds (0: no limit of this library, the system's own applies):
  // the TCP connect, a proxy's negotiation (the SOCKS greeting,
  // authentication, request and reply, the CONNECT tunnel's reply, the
  // first reply of a SOCKS bind) and, in SSLDoConnect, the TLS handshake;
  // set-ups nested in one another share one budget (TConnectionSetUp).
  // A set-up that runs out fails with WSAETIMEDOUT (10060).
  int ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int v) { FConnectTimeout = v; }
  // Sets an end, Ms milliseconds from now, for every wait of this socket:
  // the connect, reads, room to send, the bandwidth limiter's pacing, the
  // drain at close and the TLS layer's waits. A wait that reaches it ends
  // as if its own limit had run out. 0 lifts it.
  void SetWaitDeadline(int Ms) { FWaitBudget = TTimeBudget::FromSetting(Ms); }
  bool HasWaitDeadline() const { return FWaitBudget.Limited(); }
  // The wait deadline as a budget: every wait of the socket is cut to
  // what it leaves (TWaitBudgetScope sets one for a while).
  const TTimeBudget& WaitBudget() const { return FWaitBudget; }
  void SetWaitBudget(const TTimeBudget& Budget) { FWaitBudget = Budget; }

  // Properties.
  TSocket Socket() const { return FSocket; }
  // The error of the step's first call that failed (a socket that could
  // not be made, a wait that failed rather than ran out of time). A signal
  // that interrupts a blocking call is no error: the call goes on within
  // the same limits.
  int LastError() const { return FLastError; }
  const std::string& LastErrorDesc() const { return FLastErrorDesc; }
  // The last read's 10054 is the peer's orderly close (a TCP FIN, or the
  // TLS close notification), not a reset of the connection, which gives
  // 10054 too.
  bool ClosedByPeer() const { return FClosedByPeer; }
  const TVarSin& LocalSin() const { return FLocalSin; }
  const TVarSin& RemoteSin() const { return FRemoteSin; }
  bool IP6Used() const { return FIP6Used; }
  int RecvCounter() const { return FRecvCounter; }
  int SendCounter() const { return FSendCounter; }
  int Tag() const { return FTag; }
  void SetTag(int v) { FTag = v; }
  bool RaiseExcept() const { return FRaiseExcept; }
  void SetRaiseExcept(bool v) { FRaiseExcept = v; }
  int MaxLineLength() const { return FMaxLineLength; }
  void SetMaxLineLength(int v) { FMaxLineLength = v; }
  int MaxSendBandwidth() const { return FMaxSendBandwidth; }
  void SetMaxSendBandwidth(int v) { FMaxSendBandwidth = v; }
  int MaxRecvBandwidth() const { return FMaxRecvBandwidth; }
  void SetMaxRecvBandwidth(int v) { FMaxRecvBandwidth = v; }
  void SetMaxBandwidth(int v) { SetBandwidth(v); }
  bool ConvertLineEnd() const { return FConvertLineEnd; }
  void SetConvertLineEnd(bool v) { FConvertLineEnd = v; }
  TSocketFamily Family() const { return FFamily; }
  bool PreferIP4() const { return FPreferIP4; }
  void SetPreferIP4(bool v) { FPreferIP4 = v; }
  bool InterPacketTimeout() const { return FInterPacketTimeout; }
  void SetInterPacketTimeout(bool v) { FInterPacketTimeout = v; }
  int SendMaxChunk() const { return FSendMaxChunk; }
  void SetSendMaxChunk(int v) { FSendMaxChunk = v; }
  // The one field another thread may write while a transfer runs.
  bool StopFlag() const { return FStopFlag.load(); }
  void SetStopFlag(bool v) { FStopFlag.store(v); }
  int NonblockSendTimeout() const { return FNonblockSendTimeout; }
  void SetNonblockSendTimeout(int v) { FNonblockSendTimeout = v; }
  const THookSocketStatus& OnStatus() const { return FOnStatus; }
  void SetOnStatus(THookSocketStatus v) { FOnStatus = std::move(v); }
  const THookDataFilter& OnReadFilter() const { return FOnReadFilter; }
  void SetOnReadFilter(THookDataFilter v) { FOnReadFilter = std::move(v); }
  const THookCreateSocket& OnCreateSocket() const { return FOnCreateSocket; }
  void SetOnCreateSocket(THookCreateSocket v) { FOnCreateSocket = std::move(v); }
  const THookMonitor& OnMonitor() const { return FOnMonitor; }
  void SetOnMonitor(THookMonitor v) { FOnMonitor = std::move(v); }
  const THookHeartbeat& OnHeartbeat() const { return FOnHeartbeat; }
  void SetOnHeartbeat(THookHeartbeat v) { FOnHeartbeat = std::move(v); }
  int HeartbeatRate() const { return FHeartbeatRate; }
  void SetHeartbeatRate(int v) { FHeartbeatRate = v; }
  void* Owner() const { return FOwner; }
  void SetOwner(void* v) { FOwner = v; }
  // The bytes received and not yet handed to a caller.
  std::string LineBuffer() const { return FBuffer.substr(FBufferPos); }
  size_t LineBufferLength() const { return BufferLength(); }

 protected:
  // Sets the text of the last error, runs the error hook and raises when
  // RaiseExcept asks for it.
  void PublishLastError(const std::string& Desc);
  void InternalCreateSocket(const TVarSin& Sin);
  // The two halves of making the OS socket around the call that makes
  // it: the first readies the object and says false when it has a socket
  // already; the second takes the new handle (or the failure to make
  // one), applies the delayed options and runs the hooks. Kind is the
  // creation status's text.
  bool BeginCreateSocket();
  void AdoptCreatedSocket(TSocket Made, const char* Kind);
  void InternalConnect(const std::string& IP, const std::string& Port);  // the plain connect
  // Connects without blocking and waits at most Limit milliseconds for
  // the outcome; the result as the connect call's (SOCKET_ERROR with the
  // code in WSAGetLastError).
  int ConnectWithin(const TVarSin& Sin, int Limit);
  void InternalListen();
  TSocket InternalAccept();
  // The line buffer is kept as a string and a read offset so that taking
  // a line off its front does not copy the rest.
  bool BufferEmpty() const { return FBufferPos >= FBuffer.size(); }
  size_t BufferLength() const { return FBuffer.size() - FBufferPos; }
  std::string TakeBuffer();
  void SetBuffer(std::string Value);
  void ClearBuffer();
  // Copies up to Max bytes off the front of the line buffer.
  size_t TakeFromBuffer(char* Dst, size_t Max);
  void DropLineEndCarry(char* Data, int& Len);
  void DropLineEndCarryFromBuffer();

  // The receive path (lib/sockets/blocksock_recv.cpp explains the two ways).
  // Each returns the count read, 0 with LastError set on failure.
  int ReadFromConnection(char* Dst, int Len, int Timeout);
  bool ReadsAreObserved() const;
  int ObservedRead(char* Dst, int Len, int Timeout);
  int ObservedReadReadable(char* Dst, int Len);
  int ReadWaiting(char* Dst, int Len);
  int DirectRead(char* Dst, int Len, int Timeout);
  // One read of what is there, without waiting: the count, 0 when the
  // peer has closed, or -1 with Error set (WSAEWOULDBLOCK: nothing yet).
  virtual int ReadNoWait(char* Dst, int Len, int& Error);
  // RecvPacket into the caller's memory, from the connection only.
  int RecvPacketInto(char* Dst, int Len, int Timeout);
  // One step of an exact-length read, at most Need bytes.
  int RecvSome(char* Dst, int Need, int Timeout);
  // Where a stream read puts its bytes (lib/sockets/blocksock_recv_streams.cpp).
  class TRecvTarget;
  class TStreamTarget;
  class TSinkTarget;
  void RecvSizeInto(TRecvTarget& Target, int Timeout, int64_t Size);
  void RecvUntilClosedInto(TRecvTarget& Target, int Timeout);
  // The one place that decides: the peer has closed (10054).
  int PeerClosed();
  // A wait for data that ended without any: 0, with 10060 unless the wait
  // failed with an error of its own, which stays.
  int WaitEnded();
  void AfterRecv(void* Buffer, int& Result);
  // True when a socket that is readable with nothing waiting must still be
  // read to learn how the peer ended: a TLS layer tells a proper close from
  // a connection cut short.
  virtual bool ReadsToLearnTheEnd() const { return false; }
  // Without InterPacketTimeout, takes the time since Since off Timeout;
  // false with 10060 when nothing is left.
  bool SpendWait(int& Timeout, uint32_t Since);
  // Sends one piece of SendBuffer; the count sent, LastError on failure.
  virtual int SendPiece(const char* Data, int Len);
  // SendPiece while a wait deadline is set.
  int SendPieceByDeadline(const char* Data, int Len);

  // Line reading in steps.
  struct TGathered;
  void GatherPacket(TGathered& G, int Timeout, bool First);
  size_t FindTerminator(TGathered& G, const std::string& Terminator, bool Convert,
                        size_t& TermLen);

  // Counters wrap like the 32-bit counters they are, without overflow.
  static void AddCount(int& Counter, int Value) {
    Counter = static_cast<int>(static_cast<uint32_t>(Counter) + static_cast<uint32_t>(Value));
  }
  // A packet from the connection is at most this long.
  static constexpr int kMaxPacket = 65536;

  // Further transfer forms: the stream sender behind the three public
  // stream forms, and the RecvBlock bound (64 MiB).
  virtual void InternalSendStream(TMemoryStream& Stream, bool WithSize, bool NetOrder);
  int FMaxBlockSize = 64 * 1024 * 1024;
  // End of the further transfer forms.

  THookSocketStatus FOnStatus;
  THookDataFilter FOnReadFilter;
  THookCreateSocket FOnCreateSocket;
  THookMonitor FOnMonitor;
  THookHeartbeat FOnHeartbeat;
  TVarSin FLocalSin{};
  TVarSin FRemoteSin{};
  int FTag = 0;
  std::string FBuffer;
  size_t FBufferPos = 0;
  // Room for one packet read from the connection, kept between reads.
  std::vector<char> FPacketScratch;
  std::vector<char> FSinkScratch;  // where reads into a data sink land
  // Set by a send, cleared by a read that got bytes: the answer to what
  // was just sent has rarely arrived yet, so a direct read waits first.
  bool FSentSinceRead = false;
  bool FRaiseExcept = false;
  bool FNonBlockMode = false;
  int FMaxLineLength = 0;
  int FMaxSendBandwidth = 0;
  uint32_t FNextSend = 0;
  int FMaxRecvBandwidth = 0;
  uint32_t FNextRecv = 0;
  bool FConvertLineEnd = false;
  bool FLastCR = false;
  bool FLastLF = false;
  bool FBinded = false;
  TSocketFamily FFamily = SF_Any;
  TSocketFamily FFamilySave = SF_Any;
  bool FIP6Used = false;
  bool FPreferIP4 = true;
  std::vector<TSocketOption> FDelayedOptions;  // newest first
  bool FInterPacketTimeout = true;
  TFDSet FFDSet{};
  int FRecvCounter = 0;
  int FSendCounter = 0;
  int FSendMaxChunk = 65536;
  std::atomic<bool> FStopFlag{false};
  int FNonblockSendTimeout = 15000;
  int FConnectTimeout = 0;
  TTimeBudget FWaitBudget;
  // A connection's set-up is under way.
  friend class TConnectionSetUp;
  bool FSettingUp = false;
  int FHeartbeatRate = 0;
  TSocket FSocket = INVALID_SOCKET;
  int FLastError = 0;
  std::string FLastErrorDesc;
  bool FClosedByPeer = false;
  void* FOwner = nullptr;
};

}  // namespace pxnet
