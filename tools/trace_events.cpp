// The socket's hooks turned into the events -v and --trace show, in the
// words and order other clients use for them.
#include "trace_events.h"

#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

// "host:port" split at its last colon; an IPv6 address goes in brackets.
std::string WithBrackets(const std::string& hostPort) {
  const size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return hostPort;
  const std::string host = hostPort.substr(0, colon);
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + hostPort.substr(colon);
}

std::string HostOf(const std::string& hostPort) {
  const size_t colon = hostPort.rfind(':');
  return colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
}

// A request's first line: a method of capital letters, a space, and the
// protocol's name on the same line. What a SOCKS proxy is sent never is.
bool StartsRequest(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && ((data[i] >= 'A' && data[i] <= 'Z') || data[i] == '-')) ++i;
  if (i == 0 || i >= data.size() || data[i] != ' ') return false;
  const std::string_view line = data.substr(0, data.find('\n'));
  return line.find(" HTTP/") != std::string_view::npos;
}

}  // namespace

void TransferEvents::Begin() {
  connectedNow_ = false;
  usedConnection_ = false;
}

void TransferEvents::End(const pxnet::TTCPBlockSocket& sock, bool completed) {
  if (!usedConnection_) return;
  const std::string number = std::to_string(connections_ - 1);
  if (completed && sock.Socket() != pxnet::INVALID_SOCKET)
    Note("Connection #" + number + " to host " + host_ + " left intact");
  else
    Note("Closing connection " + number);
}

void TransferEvents::Status(pxnet::TTCPBlockSocket& sock, pxnet::THookSocketReason reason,
                            const std::string& value) {
  switch (reason) {
    case pxnet::HR_ResolvingBegin:
      askedHost_ = HostOf(value);
      break;
    case pxnet::HR_ResolvingEnd:
      resolved_ = value;
      break;
    case pxnet::HR_SocketCreate:
      awaitingConnect_ = true;
      break;
    case pxnet::HR_Connect:
      // The first connect of a socket is to the peer itself; a SOCKS
      // proxy's tells later that it reached the target.
      if (awaitingConnect_) Connected(sock);
      awaitingConnect_ = false;
      break;
    default:
      break;
  }
}

void TransferEvents::Connected(pxnet::TTCPBlockSocket& sock) {
  if (sock.LastError() >= pxnet::WSAHOST_NOT_FOUND && sock.LastError() <= pxnet::WSANO_DATA) {
    Note("Could not resolve host: " + askedHost_);
    return;
  }
  Note("  Trying " + WithBrackets(resolved_) + "...");
  const std::string port = resolved_.substr(resolved_.rfind(':') + 1);
  if (sock.LastError() != 0) {
    Note("connect to " + HostOf(resolved_) + " port " + port + " failed: " + sock.LastErrorDesc());
    return;
  }
  host_ = askedHost_;
  connectedNow_ = true;
  usedConnection_ = true;
  tlsShown_ = false;
  requestSent_ = false;
  Note("Connected to " + host_ + " (" + sock.TBlockSocket::GetRemoteSinIP() + ") port " + port + " (#" +
       std::to_string(connections_++) + ")");
}

void TransferEvents::Monitor(pxnet::TTCPBlockSocket& sock, bool writing, const char* data, size_t len) {
  if (writing)
    Sent(sock, std::string_view(data, len));
  else
    Received(std::string_view(data, len));
}

void TransferEvents::Sent(pxnet::TTCPBlockSocket& sock, std::string_view data) {
  if (!StartsRequest(data)) {
    if (requestSent_ && !data.empty()) sink_(TraceEvent::DataOut, data);
    return;
  }
  if (!connectedNow_ && !usedConnection_ && connections_ > 0) {
    usedConnection_ = true;
    Note("Re-using existing connection #" + std::to_string(connections_ - 1) + " with host " + host_);
  }
  // Through a tunnel the session begins after the proxy's answer, before
  // the first request to the server.
  if (!tlsShown_ && sock.SSL()->SSLEnabled()) TlsSession(*sock.SSL());
  requestSent_ = true;
  inHeaders_ = true;
  interimBlock_ = false;
  partialLine_.clear();
  const size_t end = data.find("\r\n\r\n");
  const size_t headerSize = end == std::string_view::npos ? data.size() : end + 4;
  sink_(TraceEvent::HeaderOut, data.substr(0, headerSize));
  if (headerSize < data.size()) sink_(TraceEvent::DataOut, data.substr(headerSize));
}

void TransferEvents::TlsSession(pxnet::TCustomSSL& ssl) {
  tlsShown_ = true;
  Note("SSL connection using " + ssl.GetSSLVersion() + " / " + ssl.GetCipherName());
  if (const std::string alpn = ssl.GetALPNProtocol(); !alpn.empty()) Note("ALPN: server accepted " + alpn);
  Note("Server certificate:");
  Note(" subject: " + ssl.GetPeerSubjectFields());
  Note(" start date: " + ssl.GetPeerNotBefore());
  Note(" expire date: " + ssl.GetPeerNotAfter());
  Note(" issuer: " + ssl.GetPeerIssuerFields());
  const int verify = ssl.GetVerifyCert();
  if (verify == 0)
    Note(" SSL certificate verify ok.");
  else
    Note(" SSL certificate verify result: " + ssl.GetVerifyCertText() + " (" + std::to_string(verify) +
         "), continuing anyway.");
}

void TransferEvents::Received(std::string_view data) {
  if (!requestSent_) return;
  while (!data.empty() && inHeaders_) {
    const size_t lf = data.find('\n');
    if (lf == std::string_view::npos) {
      partialLine_.append(data);
      return;
    }
    partialLine_.append(data.substr(0, lf + 1));
    data.remove_prefix(lf + 1);
    ReceivedLine(partialLine_);
    partialLine_.clear();
  }
  if (!data.empty()) sink_(TraceEvent::DataIn, data);
}

void TransferEvents::ReceivedLine(const std::string& line) {
  if (line == "\r\n" || line == "\n") {
    // A 1xx but 101 is followed by another block of header lines; the
    // empty line between the two is not shown.
    const bool interim = interimBlock_;
    inHeaders_ = interim;
    interimBlock_ = false;
    if (interim) return;
  } else if (line.starts_with("HTTP/")) {
    if (line.starts_with("HTTP/1.0 ")) Note("HTTP 1.0, assume close after body");
    interimBlock_ = line.size() > 9 && line[9] == '1' && line.compare(9, 3, "101") != 0;
  }
  sink_(TraceEvent::HeaderIn, line);
}

}  // namespace pxfetch
