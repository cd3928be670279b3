// The SOCKS client side of a blocking socket.
#pragma once

#include <cstdint>
#include <string>

#include "pxnet/block_socket.h"
#include "pxnet/export.h"

namespace pxnet {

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

}  // namespace pxnet
