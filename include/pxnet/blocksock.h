// Blocking sockets: a per-object error state instead of exceptions, address
// building from host and port texts, an OS socket created lazily with the
// right family, timed waits, sending in pieces, and receiving packets,
// exact-length blocks and lines through a line buffer. A TCP socket also
// carries a TLS object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pxnet/export.h"
#include "pxnet/sockapi.h"
#include "pxnet/textutil.h"
#include "pxnet/time_budget.h"

namespace pxnet {

class TBlockSocket;
class TTCPBlockSocket;
class TCustomSSL;

// Raised only when a socket's RaiseExcept is set, and at start-up when the
// socket library cannot be loaded.
class PXNET_API ESocketError : public std::runtime_error {
 public:
  ESocketError(const std::string& Message, int ErrorCode, const std::string& ErrorMessage)
      : std::runtime_error(Message), FErrorCode(ErrorCode), FErrorMessage(ErrorMessage) {}
  int ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int Value) { FErrorCode = Value; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const std::string& Value) { FErrorMessage = Value; }

 private:
  int FErrorCode;
  std::string FErrorMessage;
};

// The fixed text of an error code; "Other Winsock error (N)" when unknown.
PXNET_API std::string GetErrorDesc(int ErrorCode);

enum TSocketFamily { SF_Any = 0, SF_IP4 = 1, SF_IP6 = 2 };
PXNET_API int FamilyToAF(TSocketFamily f);

enum THookSocketReason {
  HR_ResolvingBegin = 0,
  HR_ResolvingEnd = 1,
  HR_SocketCreate = 2,
  HR_SocketClose = 3,
  HR_Bind = 4,
  HR_Connect = 5,
  HR_CanRead = 6,
  HR_CanWrite = 7,
  HR_Listen = 8,
  HR_Accept = 9,
  HR_ReadCount = 10,
  HR_WriteCount = 11,
  HR_Wait = 12,
  HR_Error = 13
};

using THookSocketStatus =
    std::function<void(TBlockSocket* Sender, THookSocketReason Reason, const std::string& Value)>;
using THookDataFilter = std::function<void(TBlockSocket* Sender, std::string& Value)>;
using THookCreateSocket = std::function<void(TBlockSocket* Sender)>;
using THookMonitor =
    std::function<void(TBlockSocket* Sender, bool Writing, const void* Buffer, int Len)>;
using THookAfterConnect = std::function<void(TBlockSocket* Sender)>;
using THookVerifyCert = std::function<bool(TCustomSSL* Sender)>;
using THookHeartbeat = std::function<void(TBlockSocket* Sender)>;

enum TSocketOptionType {
  SOT_Linger = 0,
  SOT_RecvBuff = 1,
  SOT_SendBuff = 2,
  SOT_NonBlock = 3,
  SOT_RecvTimeout = 4,
  SOT_SendTimeout = 5,
  SOT_Reuse = 6,
  SOT_TTL = 7,
  SOT_Broadcast = 8,
  SOT_MulticastTTL = 9,
  SOT_MulticastLoop = 10
};

// A socket option that may wait for the OS socket to exist.
struct TSocketOption {
  TSocketOptionType Option = SOT_RecvBuff;
  bool Enabled = false;
  int32_t Value = 0;
};

enum TSSLType { LT_all = 0, LT_SSLv2 = 1, LT_SSLv3 = 2, LT_TLSv1 = 3, LT_TLSv1_1 = 4, LT_SSHv2 = 5 };

// The TLS contract: the socket knows only this class; a concrete class
// runs the protocol over the socket's OS handle.
class PXNET_API TCustomSSL {
 public:
  explicit TCustomSSL(TTCPBlockSocket* Value);
  virtual ~TCustomSSL() = default;
  TCustomSSL(const TCustomSSL&) = delete;
  TCustomSSL& operator=(const TCustomSSL&) = delete;

  virtual void SetCertCAFile(const std::string& Value) { FCertCAFile = Value; }
  virtual bool CreateSelfSignedCert(const std::string& Host);
  virtual void Assign(const TCustomSSL& Value);
  virtual std::string LibVersion() { return ""; }
  virtual std::string LibName() { return ""; }
  virtual bool Connect();
  virtual bool Accept();
  virtual bool Shutdown();
  virtual bool BiShutdown();
  virtual int SendBuffer(const void* Buffer, int Len);
  virtual int RecvBuffer(void* Buffer, int Len);
  // As RecvBuffer, but when nothing of a record has arrived it does not
  // wait: it returns below 0 with LastError WSAEWOULDBLOCK. A record that
  // has begun to arrive is waited for as RecvBuffer does.
  virtual int RecvBufferNoWait(void* Buffer, int Len);
  virtual int WaitingData();
  virtual std::string GetSSLVersion() { return ""; }
  virtual std::string GetPeerSubject() { return ""; }
  virtual int GetPeerSerialNo() { return -1; }
  virtual std::string GetPeerIssuer() { return ""; }
  virtual std::string GetPeerName() { return ""; }
  virtual uint32_t GetPeerNameHash() { return 0; }
  virtual std::string GetPeerFingerprint() { return ""; }
  virtual std::string GetCertInfo() { return ""; }
  virtual std::string GetCipherName() { return ""; }
  virtual int GetCipherBits() { return 0; }
  virtual int GetCipherAlgBits() { return 0; }
  virtual int GetVerifyCert() { return 1; }

  void ReturnError();
  bool DoVerifyCert();

  TTCPBlockSocket* Socket() const { return FSocket; }
  bool SSLEnabled() const { return FSSLEnabled; }
  int LastError() const { return FLastError; }
  const std::string& LastErrorDesc() const { return FLastErrorDesc; }

  TSSLType SSLType() const { return FSSLType; }
  void SetSSLType(TSSLType v) { FSSLType = v; }
  const std::string& KeyPassword() const { return FKeyPassword; }
  void SetKeyPassword(const std::string& v) { FKeyPassword = v; }
  const std::string& Username() const { return FUsername; }
  void SetUsername(const std::string& v) { FUsername = v; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& v) { FPassword = v; }
  const std::string& Ciphers() const { return FCiphers; }
  void SetCiphers(const std::string& v) { FCiphers = v; }
  const std::string& CertificateFile() const { return FCertificateFile; }
  void SetCertificateFile(const std::string& v) { FCertificateFile = v; }
  const std::string& PrivateKeyFile() const { return FPrivateKeyFile; }
  void SetPrivateKeyFile(const std::string& v) { FPrivateKeyFile = v; }
  const std::string& Certificate() const { return FCertificate; }
  void SetCertificate(const std::string& v) { FCertificate = v; }
  const std::string& PrivateKey() const { return FPrivateKey; }
  void SetPrivateKey(const std::string& v) { FPrivateKey = v; }
  const std::string& PFX() const { return FPFX; }
  void SetPFX(const std::string& v) { FPFX = v; }
  const std::string& PFXfile() const { return FPFXFile; }
  void SetPFXfile(const std::string& v) { FPFXFile = v; }
  const std::string& TrustCertificateFile() const { return FTrustCertificateFile; }
  void SetTrustCertificateFile(const std::string& v) { FTrustCertificateFile = v; }
  const std::string& TrustCertificate() const { return FTrustCertificate; }
  void SetTrustCertificate(const std::string& v) { FTrustCertificate = v; }
  const std::string& CertCA() const { return FCertCA; }
  void SetCertCA(const std::string& v) { FCertCA = v; }
  const std::string& CertCAFile() const { return FCertCAFile; }
  bool VerifyCert() const { return FVerifyCert; }
  void SetVerifyCert(bool v) { FVerifyCert = v; }
  const std::string& SSHChannelType() const { return FSSHChannelType; }
  void SetSSHChannelType(const std::string& v) { FSSHChannelType = v; }
  const std::string& SSHChannelArg1() const { return FSSHChannelArg1; }
  void SetSSHChannelArg1(const std::string& v) { FSSHChannelArg1 = v; }
  const std::string& SSHChannelArg2() const { return FSSHChannelArg2; }
  void SetSSHChannelArg2(const std::string& v) { FSSHChannelArg2 = v; }
  int CertComplianceLevel() const { return FCertComplianceLevel; }
  void SetCertComplianceLevel(int v) { FCertComplianceLevel = v; }
  const THookVerifyCert& OnVerifyCert() const { return FOnVerifyCert; }
  void SetOnVerifyCert(THookVerifyCert v) { FOnVerifyCert = std::move(v); }
  const std::string& SNIHost() const { return FSNIHost; }
  void SetSNIHost(const std::string& v) { FSNIHost = v; }
  // Limit in milliseconds of each wait inside the TLS layer (handshake, a
  // partly received record, a full send buffer); negative: no limit.
  int Timeout() const { return FTimeout; }
  virtual void SetTimeout(int Value) { FTimeout = Value; }

 protected:
  THookVerifyCert FOnVerifyCert;
  TTCPBlockSocket* FSocket;
  bool FSSLEnabled = false;
  int FLastError = 0;
  std::string FLastErrorDesc;
  TSSLType FSSLType = LT_all;
  std::string FKeyPassword;
  std::string FCiphers;
  std::string FCertificateFile;
  std::string FPrivateKeyFile;
  std::string FCertificate;
  std::string FPrivateKey;
  std::string FPFX;
  std::string FPFXFile;
  std::string FCertCA;
  std::string FCertCAFile;
  std::string FTrustCertificate;
  std::string FTrustCertificateFile;
  bool FVerifyCert = false;
  std::string FUsername;
  std::string FPassword;
  std::string FSSHChannelType;
  std::string FSSHChannelArg1;
  std::string FSSHChannelArg2;
  int FCertComplianceLevel = -1;
  std::string FSNIHost;
  int FTimeout = 60000;
};

// The TLS class of a process without a TLS library: every operation fails.
class PXNET_API TSSLNone : public TCustomSSL {
 public:
  using TCustomSSL::TCustomSSL;
  std::string LibVersion() override { return "Without SSL support"; }
  std::string LibName() override { return "ssl_none"; }
};

// Creates the TLS object of a new TCP socket.
using TSSLClass = std::function<std::unique_ptr<TCustomSSL>(TTCPBlockSocket*)>;
PXNET_API TSSLClass SSLNoneClass();
// The class new TCP sockets instantiate; TSSLNone until a TLS library loads.
PXNET_API TSSLClass& SSLImplementation();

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

enum TSocksType : uint8_t { ST_Socks5 = 0, ST_Socks4 = 1 };

// How long the SOCKS reply that starts with Known is, told from its first
// bytes alone: the whole length once Known shows it, else the length that
// Known must reach before it can (a SOCKS5 reply head is 4 bytes, a name
// adds its length byte). -1 for a SOCKS5 reply whose address type is none
// of 1, 3 and 4. A SOCKS4 reply is always 8 bytes. The version byte is
// not judged.
PXNET_API int SocksReplyLength(TSocksType Type, const std::string& Known);

// A blocking socket that speaks to a SOCKS proxy: version 5 with user name
// and password authentication, or version 4 with the 4a form for host
// names. TTCPBlockSocket decides when: a connection through the proxy, or
// a listening port opened on it with the bind command. The calling order
// is SocksOpen, then SocksRequest, then SocksResponse (a second one for
// the incoming connection of a bind).
//
// A field that its framing cannot carry is refused with WSAEINVAL before
// anything is sent: a SOCKS5 host name, user name or password longer than
// 255 bytes (their lengths travel as one byte), a SOCKS4 user id or host
// name with a NUL byte (NUL ends them on the wire).
class PXNET_API TSocksBlockSocket : public TBlockSocket {
 public:
  TSocksBlockSocket();

  // Greeting and, for SOCKS5, method selection and authentication; sets
  // UsingSocks on success. SOCKS4 has no greeting.
  bool SocksOpen();
  // Sends one request: command Cmd (1 connect, 2 bind) for IP and Port.
  bool SocksRequest(uint8_t Cmd, const std::string& IP, const std::string& Port);
  // Reads one reply, exactly the bytes it announces, within SocksTimeout,
  // records it and says whether it grants the request. A reply cut short
  // or late fails with the socket's error kept.
  bool SocksResponse();
  // The address-and-port part of a request. An IPv6 literal that has no
  // 16-byte form (a zone suffix) goes as a host name. Empty, with
  // LastError WSAEINVAL, when a field does not fit its framing.
  std::string SocksCode(std::string IP, const std::string& Port);
  // Takes the address and port out of a complete reply into
  // SocksResponseIP and SocksResponsePort.
  void SocksDecode(const std::string& Value);

  const std::string& SocksIP() const { return FSocksIP; }
  void SetSocksIP(const std::string& v) { FSocksIP = v; }
  const std::string& SocksPort() const { return FSocksPort; }
  void SetSocksPort(const std::string& v) { FSocksPort = v; }
  const std::string& SocksUsername() const { return FSocksUsername; }
  void SetSocksUsername(const std::string& v) { FSocksUsername = v; }
  const std::string& SocksPassword() const { return FSocksPassword; }
  void SetSocksPassword(const std::string& v) { FSocksPassword = v; }
  int SocksTimeout() const { return FSocksTimeout; }
  void SetSocksTimeout(int v) { FSocksTimeout = v; }
  bool SocksResolver() const { return FSocksResolver; }
  void SetSocksResolver(bool v) { FSocksResolver = v; }
  TSocksType SocksType() const { return FSocksType; }
  void SetSocksType(TSocksType v) { FSocksType = v; }
  bool UsingSocks() const { return FUsingSocks; }
  // Reply code of the last reply (90 or 0 grant); -1 when none was read.
  int SocksLastError() const { return FSocksLastError; }
  // Address (or host name) and port carried by the last reply.
  const std::string& SocksResponseIP() const { return FSocksResponseIP; }
  const std::string& SocksResponsePort() const { return FSocksResponsePort; }
  // The proxy's side of the connection or listening port.
  const std::string& SocksLocalIP() const { return FSocksLocalIP; }
  const std::string& SocksLocalPort() const { return FSocksLocalPort; }
  // The far end as known through the proxy.
  const std::string& SocksRemoteIP() const { return FSocksRemoteIP; }
  const std::string& SocksRemotePort() const { return FSocksRemotePort; }

 protected:
  // Reads on into Reply until it holds Len bytes, all within SocksTimeout
  // of Budget; nothing beyond them is taken off the socket, so
  // what follows a reply stays for the next reader (a TLS handshake reads
  // the socket directly). False, with the socket's error, when they do
  // not all come.
  bool SocksRecv(std::string& Reply, size_t Len, const TTimeBudget& Budget);
  // One whole reply of the greeting's fixed length Len, or empty with the
  // socket's error.
  std::string SocksRecvFixed(size_t Len);
  // False when a request for IP with the present settings would carry a
  // field that its framing cannot (see the class comment).
  bool SocksFieldsFit(const std::string& IP) const;

  std::string FSocksIP;
  std::string FSocksPort = "1080";
  int FSocksTimeout = 60000;
  std::string FSocksUsername;
  std::string FSocksPassword;
  bool FUsingSocks = false;
  bool FSocksResolver = true;
  int FSocksLastError = 0;
  std::string FSocksResponseIP;
  std::string FSocksResponsePort;
  std::string FSocksLocalIP;
  std::string FSocksLocalPort;
  std::string FSocksRemoteIP;
  std::string FSocksRemotePort;
  bool FBypassFlag = false;
  TSocksType FSocksType = ST_Socks5;
};

class PXNET_API TTCPBlockSocket : public TSocksBlockSocket {
 public:
  TTCPBlockSocket();                              // Create
  explicit TTCPBlockSocket(const TSSLClass& SSLClass);  // CreateWithSSL
  ~TTCPBlockSocket() override;

  void CloseSocket() override;
  void SetSocket(TSocket Value) override;
  void Connect(const std::string& IP, const std::string& Port) override;
  void Listen() override;
  TSocket Accept() override;
  int RecvBuffer(void* Buffer, int Len) override;
  int WaitingData() override;
  int GetSocketType() override;
  int GetSocketProtocol() override;
  std::string GetErrorDescEx() override;
  std::string GetLocalSinIP() override;
  std::string GetRemoteSinIP() override;
  int GetLocalSinPort() override;
  int GetRemoteSinPort() override;

  // The TLS client handshake, bounded by ConnectTimeout.
  void SSLDoConnect();
  void DoAfterConnect();
  // Connects through the SOCKS proxy (SocksIP) to IP and Port.
  void SocksDoConnect(const std::string& IP, const std::string& Port);
  // Connects through an HTTP proxy's CONNECT tunnel.
  void HTTPTunnelDoConnect(std::string IP, std::string Port);

  TCustomSSL* SSL() const { return FSSL.get(); }
  const std::string& HTTPTunnelIP() const { return FHTTPTunnelIP; }
  void SetHTTPTunnelIP(const std::string& v) { FHTTPTunnelIP = v; }
  const std::string& HTTPTunnelPort() const { return FHTTPTunnelPort; }
  void SetHTTPTunnelPort(const std::string& v) { FHTTPTunnelPort = v; }
  const std::string& HTTPTunnelUser() const { return FHTTPTunnelUser; }
  void SetHTTPTunnelUser(const std::string& v) { FHTTPTunnelUser = v; }
  const std::string& HTTPTunnelPass() const { return FHTTPTunnelPass; }
  void SetHTTPTunnelPass(const std::string& v) { FHTTPTunnelPass = v; }
  int HTTPTunnelTimeout() const { return FHTTPTunnelTimeout; }
  void SetHTTPTunnelTimeout(int v) { FHTTPTunnelTimeout = v; }
  const THookAfterConnect& OnAfterConnect() const { return FOnAfterConnect; }
  void SetOnAfterConnect(THookAfterConnect v) { FOnAfterConnect = std::move(v); }

 protected:
  int ReadNoWait(char* Dst, int Len, int& Error) override;
  bool ReadsToLearnTheEnd() const override { return FSSL->SSLEnabled(); }
  // The socket's code for a failed TLS step: 10060 when the TLS layer ran
  // out of time, else 10091.
  int SSLFailureCode() const;
  int SendPiece(const char* Data, int Len) override;
  // Listen and Accept through the SOCKS proxy's bind command: Listen
  // opens the port on the proxy (its address then reads as the local
  // one); Accept waits for the proxy's report of the incoming connection,
  // which then flows over this socket's own connection to the proxy.
  void SocksListen();
  TSocket SocksAccept();
  // A new connection or listening port reports its own way to the peer,
  // not the proxy of an earlier one.
  void ForgetProxiedPeer();

  THookAfterConnect FOnAfterConnect;
  std::unique_ptr<TCustomSSL> FSSL;
  std::string FHTTPTunnelIP;
  std::string FHTTPTunnelPort;
  bool FHTTPTunnel = false;
  std::string FHTTPTunnelRemoteIP;
  std::string FHTTPTunnelRemotePort;
  std::string FHTTPTunnelUser;
  std::string FHTTPTunnelPass;
  int FHTTPTunnelTimeout = 30000;
};

// A datagram socket: the smallest class for SendBufferTo/RecvBufferFrom.
// Connect only fixes the default peer (RemoteSin); Bind gives a local port.
class PXNET_API TUDPBlockSocket : public TBlockSocket {
 public:
  int GetSocketType() override;
  int GetSocketProtocol() override;
};

// Start-up and shut-down of the network modules, in their fixed order:
// the socket API binding, then the blocking-socket module (which loads
// the socket library named by DLLStackName and raises ESocketError when it
// cannot), then the TLS module. Shut-down runs in reverse at process exit.
// It runs once per process, on the first socket construction at the
// latest; a program calls it first thing to fail early.
PXNET_API void EnsureNetModules();

// Gives a socket's waits a budget for the life of the object, then puts
// the one before it back.
class PXNET_API TWaitBudgetScope {
 public:
  TWaitBudgetScope(TBlockSocket& Sock, const TTimeBudget& Budget)
      : FSock(Sock), FSaved(Sock.WaitBudget()) {
    FSock.SetWaitBudget(Budget);
  }
  ~TWaitBudgetScope() { FSock.SetWaitBudget(FSaved); }
  TWaitBudgetScope(const TWaitBudgetScope&) = delete;
  TWaitBudgetScope& operator=(const TWaitBudgetScope&) = delete;

 private:
  TBlockSocket& FSock;
  TTimeBudget FSaved;
};

// The set-up of one connection, bounded by the socket's ConnectTimeout
// for the life of the object (or by the wait deadline when that ends
// sooner). Set-ups nested in the first one (the TCP connect inside a
// proxy's negotiation, both inside a client's connect with its TLS
// handshake) share its budget rather than starting their own.
class PXNET_API TConnectionSetUp {
 public:
  explicit TConnectionSetUp(TBlockSocket& Sock);
  ~TConnectionSetUp();
  TConnectionSetUp(const TConnectionSetUp&) = delete;
  TConnectionSetUp& operator=(const TConnectionSetUp&) = delete;

 private:
  TBlockSocket& FSock;
  const bool FOutermost;
  const TTimeBudget FSaved;
};

}  // namespace pxnet
