// The TCP socket: connections direct, through a SOCKS proxy or an HTTP
// proxy's tunnel, listening, and a TLS object that carries the data once a
// handshake has succeeded.
#pragma once

#include <memory>
#include <string>

#include "pxnet/export.h"
#include "pxnet/socket_hooks.h"
#include "pxnet/socks_socket.h"
#include "pxnet/tls_contract.h"

namespace pxnet {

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
  // A local (Unix domain) stream socket that the connection goes to in
  // place of the host and port Connect is given (those still name the
  // peer to the TLS layer and to a proxy): the connect to the peer, or to
  // the proxy when one is set. Empty: none. With LocalSocketAbstract the
  // path is a name in Linux's abstract namespace, not a file. The limits,
  // hooks and errors are those of a TCP connect; a change applies from
  // the next connect on. Not on Windows (10047).
  const std::string& LocalSocketPath() const { return FLocalSocketPath; }
  void SetLocalSocketPath(const std::string& v) { FLocalSocketPath = v; }
  bool LocalSocketAbstract() const { return FLocalSocketAbstract; }
  void SetLocalSocketAbstract(bool v) { FLocalSocketAbstract = v; }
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
  // The connect to the peer or the proxy: to the local socket when one is
  // set (lib/sockets/blocksock_local.cpp), else over TCP.
  void ConnectFirstHop(const std::string& IP, const std::string& Port);
  void ConnectLocal();
  // The local socket as messages name it: an abstract name after '@'.
  std::string LocalSocketShown() const;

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
  std::string FLocalSocketPath;
  bool FLocalSocketAbstract = false;
  // Connected to the local socket: the peer's address is its path.
  bool FLocalPeer = false;
  // The text of a failed local connect, which names the socket, for as
  // long as its code is the last error.
  int FLocalFailureCode = 0;
  std::string FLocalFailureDesc;
};

}  // namespace pxnet
