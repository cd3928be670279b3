// Connecting through an HTTP proxy's CONNECT tunnel. The proxy's answer is
// read by the same reply parser as any HTTP reply, and only its head: what
// follows the empty line belongs to the tunnel (a TLS handshake, say).
#include <cstring>
#include <string>

#include "httpclient_reply_parser.h"
#include "pxnet/blocksock.h"
#include "pxnet/codec.h"
#include "pxnet/iptext.h"
#include "pxnet/time_budget.h"

namespace pxnet {

namespace {

// The head of the proxy's answer needs nothing but its final status line.
class TTunnelReplyEvents final : public THttpReplyEvents {
 public:
  void OnStatusLine(const std::string& Line) override { FStatusLine = Line; }
  void OnNoStatusLine() override { FStatusLine.clear(); }
  void OnInterimLine(std::string) override {}
  void OnHeaderLine(std::string) override {}
  int OnBody(const char*, size_t) override { return 0; }
  void OnTrailerLine(std::string) override {}

  bool Granted() const {
    const int Code = ReplyStatusCode(FStatusLine);
    return Code >= 200 && Code <= 299;
  }

 private:
  std::string FStatusLine;
};

THttpReplySettings TunnelReplySettings(const TBlockSocket& Sock) {
  THttpReplySettings S;
  const int LineLimit = Sock.MaxLineLength();
  S.MaxHeaderLineLength =
      LineLimit > 0 && LineLimit < kDefaultMaxHeaderLineLength ? LineLimit : kDefaultMaxHeaderLineLength;
  S.MaxHeaderBlockSize = kDefaultMaxHeaderBlockSize;
  S.MaxHeaderLines = kDefaultMaxHeaderLines;
  S.MaxInterimReplies = kDefaultMaxInterimReplies;
  return S;
}

// Reads the head of the proxy's answer, each line within Timeout (each
// read, while the socket times reads one by one). Bytes after the head go
// back to the line buffer. True for a 2xx final status; otherwise the
// read's error stands, or a head over its bounds fails with WSAENOBUFS and
// anything else with WSASYSNOTREADY.
bool ReadTunnelReply(TBlockSocket& Sock, int Timeout) {
  THttpReplyParser Parser;
  Parser.Start(TunnelReplySettings(Sock));
  TTunnelReplyEvents Events;
  char Scratch[4096];
  TTimeBudget Line(Timeout);
  while (Parser.Stage() == TReplyStage::Status || Parser.Stage() == TReplyStage::Headers) {
    const int Wait = Sock.InterPacketTimeout() ? Timeout : Line.Left();
    const int Got = Sock.RecvPacketBuffer(Scratch, sizeof Scratch, Wait);
    if (Sock.LastError() != 0) return false;
    const size_t Used = Parser.Feed(Scratch, static_cast<size_t>(Got), Events);
    Sock.Unread(Scratch + Used, static_cast<size_t>(Got) - Used);
    if (std::memchr(Scratch, '\n', Used) != nullptr) {
      Line = TTimeBudget(Timeout);
    } else if (!Sock.InterPacketTimeout() && Line.RanOut()) {
      Sock.SetLastError(WSAETIMEDOUT);
      return false;
    }
  }
  if (Parser.Stage() == TReplyStage::Failed) {
    Sock.SetLastError(Parser.Error() == WSAENOBUFS ? WSAENOBUFS : WSASYSNOTREADY);
    return false;
  }
  if (!Events.Granted()) Sock.SetLastError(WSASYSNOTREADY);
  return Events.Granted();
}

}  // namespace

void TTCPBlockSocket::HTTPTunnelDoConnect(std::string IP, std::string Port) {
  // A port text the tunnel cannot name (out of range, unknown) fails here
  // rather than reaching the proxy as another port.
  const uint16_t PortNumber = ResolvePort(Port);
  if (PortNumber == 0) {
    ResetLastError();
    SetLastError(WSAEADDRNOTAVAIL);
    return;
  }
  Port = std::to_string(PortNumber);
  ConnectFirstHop(FHTTPTunnelIP, FHTTPTunnelPort);
  if (FLastError != 0) return;
  FHTTPTunnel = false;
  // A target with a line break would add lines to the proxy request.
  if (HasLineBreakingByte(IP)) {
    FLastError = WSAEINVAL;
    ExceptCheck();
    return;
  }
  if (IsIP6(IP)) IP = "[" + IP + "]";
  SendString("CONNECT " + IP + ":" + Port + " HTTP/1.0\r\n");
  if (!FHTTPTunnelUser.empty())
    SendString("Proxy-Authorization: Basic " +
               EncodeBase64(FHTTPTunnelUser + ":" + FHTTPTunnelPass) + "\r\n");
  SendString("\r\n");
  FHTTPTunnel = ReadTunnelReply(*this, FHTTPTunnelTimeout);
  FHTTPTunnelRemoteIP = IP;
  FHTTPTunnelRemotePort = Port;
  ExceptCheck();
}

}  // namespace pxnet
