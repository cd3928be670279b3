// The SOCKS client messages: greeting and authentication, requests and
// replies of versions 5, 4 and 4a, and the coding of their addresses.
#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "pxnet/blocksock.h"
#include "pxnet/iptext.h"

namespace pxnet {

namespace {

constexpr uint8_t kSocks5 = 0x05;
constexpr uint8_t kSocks4 = 0x04;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodUserPass = 0x02;
constexpr uint8_t kUserPassVersion = 0x01;
constexpr uint8_t kAddrIPv4 = 0x01;
constexpr uint8_t kAddrName = 0x03;
constexpr uint8_t kAddrIPv6 = 0x04;
constexpr int kSocks4Granted = 90;
// SOCKS5 lengths travel as one byte.
constexpr size_t kMaxByteLength = 255;

std::string Bytes(std::initializer_list<uint8_t> Values) {
  return std::string(Values.begin(), Values.end());
}

bool HasNul(const std::string& Value) { return Value.find('\0') != std::string::npos; }

// Both are checked even without a user name: a proxy may still choose the
// password method, and then both go out with their one-byte lengths.
bool CredentialsFit(const std::string& User, const std::string& Password) {
  return User.size() <= kMaxByteLength && Password.size() <= kMaxByteLength;
}

std::string DottedQuad(const std::string& Value, size_t From) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%d.%d.%d.%d", static_cast<uint8_t>(Value[From]),
                static_cast<uint8_t>(Value[From + 1]), static_cast<uint8_t>(Value[From + 2]),
                static_cast<uint8_t>(Value[From + 3]));
  return Text;
}

}  // namespace

bool TSocksBlockSocket::SocksFieldsFit(const std::string& IP) const {
  // A name the client resolves itself becomes an address literal first.
  const bool SentAsName = FSocksResolver && !IsIP(IP);
  if (FSocksType == ST_Socks4) return !HasNul(FSocksUsername) && !(SentAsName && HasNul(IP));
  if (!CredentialsFit(FSocksUsername, FSocksPassword)) return false;
  return !SentAsName || IP.size() <= kMaxByteLength;
}

int SocksReplyLength(TSocksType Type, const std::string& Known) {
  constexpr size_t kSocks4Reply = 8;
  constexpr size_t kHead = 4;  // version, code, reserved, address type
  constexpr size_t kPort = 2;
  if (Type == ST_Socks4) return kSocks4Reply;
  if (Known.size() < kHead) return kHead;
  switch (static_cast<uint8_t>(Known[3])) {
    case kAddrIPv4:
      return kHead + 4 + kPort;
    case kAddrIPv6:
      return kHead + 16 + kPort;
    case kAddrName:
      if (Known.size() < kHead + 1) return kHead + 1;
      return static_cast<int>(kHead + 1 + static_cast<uint8_t>(Known[kHead]) + kPort);
    default:
      return -1;
  }
}

bool TSocksBlockSocket::SocksRecv(std::string& Reply, size_t Len, const TTimeBudget& Budget) {
  ResetLastError();
  // Bytes that an earlier read already took off the socket come first.
  if (!BufferEmpty() && Reply.size() < Len) {
    std::string Held = TakeBuffer();
    const size_t Take = std::min(Held.size(), Len - Reply.size());
    Reply.append(Held, 0, Take);
    if (Take < Held.size()) SetBuffer(Held.substr(Take));
  }
  while (Reply.size() < Len) {
    if (!CanRead(Budget.Limited() ? Budget.Left() : FSocksTimeout)) {
      if (FLastError == 0) FLastError = WSAETIMEDOUT;
      break;
    }
    // Never more than the reply still lacks.
    const size_t Got = Reply.size();
    Reply.resize(Len);
    const int Count = RecvBuffer(Reply.data() + Got, static_cast<int>(Len - Got));
    Reply.resize(Got + static_cast<size_t>(std::max(Count, 0)));
    if (FLastError != 0) break;
    if (Count <= 0) {
      FLastError = WSAECONNRESET;
      break;
    }
  }
  ExceptCheck();
  return FLastError == 0;
}

std::string TSocksBlockSocket::SocksRecvFixed(size_t Len) {
  std::string Reply;
  if (!SocksRecv(Reply, Len, TTimeBudget(FSocksTimeout))) Reply.clear();
  return Reply;
}

bool TSocksBlockSocket::SocksOpen() {
  FUsingSocks = false;
  if (FSocksType == ST_Socks4) {
    FUsingSocks = true;
    return true;
  }
  const bool WithCredentials = !FSocksUsername.empty();
  if (!CredentialsFit(FSocksUsername, FSocksPassword)) {
    FLastError = WSAEINVAL;
    ExceptCheck();
    return false;
  }
  SendString(WithCredentials ? Bytes({kSocks5, 2, kMethodUserPass, kMethodNone})
                             : Bytes({kSocks5, 1, kMethodNone}));
  if (FLastError != 0) return false;
  const std::string Choice = SocksRecvFixed(2);
  if (Choice.size() < 2 || static_cast<uint8_t>(Choice[0]) != kSocks5) return false;
  const uint8_t Method = static_cast<uint8_t>(Choice[1]);
  // A proxy may only choose a method that was offered: without a user
  // name there are no credentials to send.
  if (Method == kMethodUserPass && !WithCredentials) return false;
  switch (Method) {
    case kMethodNone:
      break;
    case kMethodUserPass: {
      SendString(Bytes({kUserPassVersion, static_cast<uint8_t>(FSocksUsername.size())}) +
                 FSocksUsername + static_cast<char>(FSocksPassword.size()) + FSocksPassword);
      if (FLastError != 0) return false;
      // The first byte of the answer (its version) is not judged.
      const std::string Status = SocksRecvFixed(2);
      if (Status.size() < 2 || Status[1] != 0) return false;
      break;
    }
    default:  // FF: none of the offered methods is acceptable
      return false;
  }
  FUsingSocks = true;
  return true;
}

std::string TSocksBlockSocket::SocksCode(std::string IP, const std::string& Port) {
  const std::string PortBytes = CodeInt(ResolvePort(Port));
  if (!FSocksResolver) IP = ResolveName(IP);
  if (!SocksFieldsFit(IP)) {
    FLastError = WSAEINVAL;
    ExceptCheck();
    return std::string();
  }
  if (FSocksType == ST_Socks4) {
    if (IsIP(IP)) return PortBytes + IPToID(IP) + FSocksUsername + '\0';
    // 4a: the address 0.0.0.1 says that a host name follows the user id.
    return PortBytes + Bytes({0, 0, 0, 1}) + FSocksUsername + '\0' + IP + '\0';
  }
  TIp6Bytes Address6{};
  if (IsIP(IP)) return static_cast<char>(kAddrIPv4) + IPToID(IP) + PortBytes;
  if (IsIP6(IP) && TryStrToIp6(IP, Address6))
    return static_cast<char>(kAddrIPv6) + std::string(Address6.begin(), Address6.end()) + PortBytes;
  return Bytes({kAddrName, static_cast<uint8_t>(IP.size())}) + IP + PortBytes;
}

bool TSocksBlockSocket::SocksRequest(uint8_t Cmd, const std::string& IP, const std::string& Port) {
  const std::string Address = SocksCode(IP, Port);
  if (Address.empty()) return false;
  const std::string Head =
      FSocksType == ST_Socks4 ? Bytes({kSocks4, Cmd}) : Bytes({kSocks5, Cmd, 0});
  SendString(Head + Address);
  return FLastError == 0;
}

// The whole reply, however its bytes are spread out in time, within one
// SocksTimeout.
bool TSocksBlockSocket::SocksResponse() {
  FSocksResponseIP.clear();
  FSocksResponsePort.clear();
  FSocksLastError = -1;
  const TTimeBudget Budget(FSocksTimeout);
  std::string Reply;
  int Length = 0;
  // A SOCKS4 reply starts with 0, not the request's version.
  const char Version = FSocksType == ST_Socks4 ? 0 : static_cast<char>(kSocks5);
  while ((Length = SocksReplyLength(FSocksType, Reply)) > static_cast<int>(Reply.size())) {
    if (!SocksRecv(Reply, static_cast<size_t>(Length), Budget)) return false;
    if (Reply[0] != Version) return false;
  }
  if (Length < 0) return false;
  FSocksLastError = static_cast<uint8_t>(Reply[1]);
  if (FSocksLastError != 0 && FSocksLastError != kSocks4Granted) return false;
  SocksDecode(Reply);
  return true;
}

void TSocksBlockSocket::SocksDecode(const std::string& Value) {
  FSocksResponseIP.clear();
  FSocksResponsePort = "0";
  std::string Address;
  int PortAt = 0;  // counts from 1
  // Only a whole reply is decoded.
  const int Length = SocksReplyLength(FSocksType, Value);
  if (Length < 0 || Value.size() < static_cast<size_t>(Length)) return;
  if (FSocksType == ST_Socks4) {
    Address = DottedQuad(Value, 4);
    PortAt = 3;
  } else {
    switch (static_cast<uint8_t>(Value[3])) {
      case kAddrIPv4:
        Address = DottedQuad(Value, 4);
        PortAt = 9;
        break;
      case kAddrName: {
        const size_t NameLength = static_cast<uint8_t>(Value[4]);
        Address = Value.substr(5, NameLength);
        PortAt = static_cast<int>(NameLength) + 6;
        break;
      }
      case kAddrIPv6: {
        TIp6Bytes Address6{};
        std::copy(Value.begin() + 4, Value.begin() + 20, Address6.begin());
        Address = Ip6ToStr(Address6);
        PortAt = 21;
        break;
      }
      default:
        return;
    }
  }
  FSocksResponseIP = Address;
  FSocksResponsePort = std::to_string(DecodeInt(Value, PortAt));
}

}  // namespace pxnet
