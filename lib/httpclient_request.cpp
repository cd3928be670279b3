// The request side of a transaction: the address, the proxy mode, the
// header block in wire order, the connection and the send.
#include <algorithm>
#include <string_view>
#include <vector>

#include "httpclient_reply_parser.h"
#include "pxnet/codec.h"
#include "pxnet/httpclient.h"
#include "pxnet/iptext.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Bodies this large are sent from the document's memory instead of being
// copied behind the header block.
constexpr int64_t kSeparateBodySend = 65536;

// A header name is a token: letters, digits and !#$%&'*+-.^_`|~.
bool IsHeaderToken(const std::string& Name) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
           kSymbols.find(C) != std::string_view::npos;
  });
}

}  // namespace

bool THTTPClient::ReplaceRequestLine(const std::string& Name, const std::string& Value) {
  return ChangeRequestLine(Name, Value, false);
}

bool THTTPClient::DropRequestLine(const std::string& Name) { return ChangeRequestLine(Name, "", true); }

// Refused unless the line stays one header line.
bool THTTPClient::ChangeRequestLine(const std::string& Name, const std::string& Value, bool Drop) {
  if (!IsHeaderToken(Name) || HasLineBreakingByte(Value)) return false;
  std::erase_if(FRequestLineChanges,
                [&](const TRequestLineChange& C) { return SameTextNoCase(C.Name, Name); });
  FRequestLineChanges.push_back({Name, Value, Drop});
  return true;
}

const THTTPClient::TRequestLineChange* THTTPClient::RequestLineChange(std::string_view Name) const {
  for (const TRequestLineChange& C : FRequestLineChanges) {
    if (SameTextNoCase(C.Name, Name)) return &C;
  }
  return nullptr;
}

// The parts of the address alone are kept for the next call: a loop over
// one address parses it once.
THTTPClient::TRequestAddress THTTPClient::SplitAddress(const std::string& URL) {
  if (!FParsedAddressValid || URL != FParsedURL) {
    TRequestAddress& A = FParsedAddress;
    const TURLParts Parts = ParseURL(URL);
    A.Prot = Parts.Prot;
    A.User = DecodeURL(Parts.User);
    A.Pass = DecodeURL(Parts.Pass);
    A.Host = Parts.Host;
    A.Port = Parts.Port;
    A.URI = Parts.URI;
    A.Https = UpperCase(A.Prot) == "HTTPS";
    A.HostIsIP6 = IsIP6(A.Host);
    FParsedURL = URL;
    FParsedAddressValid = true;
  }
  TRequestAddress A = FParsedAddress;
  if (A.User.empty()) {
    A.User = FUserName;
    A.Pass = FPassword;
  }
  return A;
}

// https through a proxy talks to the origin server through a CONNECT
// tunnel; http through a proxy sends the request to the proxy itself.
void THTTPClient::ChooseProxyMode(bool Https) {
  const bool Tunnel = Https && !FProxyHost.empty();
  FSock->SetHTTPTunnelIP(Https ? FProxyHost : "");
  FSock->SetHTTPTunnelPort(Https ? FProxyPort : "");
  FSock->SetHTTPTunnelUser(Https ? FProxyUser : "");
  FSock->SetHTTPTunnelPass(Https ? FProxyPass : "");
  FUsingProxy = !FProxyHost.empty() && !Tunnel;
}

// The generated lines go in front of the caller's own, in wire order,
// each one as the caller's changes have it.
void THTTPClient::ComposeRequest(const std::string& Method, const TRequestAddress& Address) {
  // A body source sends even an empty body, with its length or chunked.
  const int64_t BodySize = FBodySource ? FBodySourceLength : FDocument.Size();
  const bool Sending = FBodySource || BodySize > 0;
  FContinue100 = FStatus100 && Sending && FProtocol == "1.1" && !RequestLineChange("Expect");
  const std::string HostText = Address.HostIsIP6 ? "[" + Address.Host + "]" : Address.Host;

  std::string URI = Address.URI;
  if (FUsingProxy) URI = Address.Prot + "://" + HostText + ":" + Address.Port + URI;
  if (URI == "/*") URI = "*";

  TStringList Block;
  // Room for every line the client may write, the caller's own and the
  // empty line that ends the block.
  Block.Reserve(13 + static_cast<int>(FRequestLineChanges.size()) + FHeaders.Count());
  std::vector<bool> Changed(FRequestLineChanges.size());
  const auto Generated = [&](std::string_view Name, std::string_view Value) {
    if (const TRequestLineChange* C = RequestLineChange(Name)) {
      Changed[static_cast<size_t>(C - FRequestLineChanges.data())] = true;
      if (!C->Drop) Block.Add(C->Name + ": " + C->Value);
      return;
    }
    std::string Line;
    Line.reserve(Name.size() + 2 + Value.size());
    Line.append(Name).append(": ").append(Value);
    Block.Add(std::move(Line));
  };
  if (FProtocol == "0.9")
    Block.Add(UpperCase(Method) + " " + URI);
  else
    Block.Add(UpperCase(Method) + " " + URI + " HTTP/" + FProtocol);
  // The port is compared with "80" whatever the scheme.
  if (FAddPortNumberToHost && Address.Port != "80")
    Generated("Host", HostText + ":" + Address.Port);
  else
    Generated("Host", HostText);
  if (FUsingProxy && !FProxyUser.empty())
    Generated("Proxy-Authorization", "Basic " + EncodeBase64(FProxyUser + ":" + FProxyPass));
  if (!Address.User.empty())
    Generated("Authorization", "Basic " + EncodeBase64(Address.User + ":" + Address.Pass));
  const std::string_view Connection = FUsingProxy ? "Proxy-Connection" : "Connection";
  if (FKeepAlive) {
    Generated("Keep-Alive", std::to_string(FKeepAliveTimeout));
    Generated(Connection, "keep-alive");
  } else {
    Generated(Connection, "close");
  }
  const std::string Cookies = CookiesFor(Address);
  if (!Cookies.empty()) Generated("Cookie", Cookies);
  if (FRangeStart > 0 || FRangeEnd > 0) {
    std::string Range = "bytes=" + std::to_string(FRangeStart) + "-";
    if (FRangeEnd >= FRangeStart) Range += std::to_string(FRangeEnd);
    Generated("Range", Range);
  }
  if (!FUserAgent.empty()) Generated("User-Agent", FUserAgent);
  if (FDecodeContent) Generated("Accept-Encoding", "deflate, gzip");
  if (Sending) {
    if (!FMimeType.empty()) Generated("Content-Type", FMimeType);
    if (BodySize >= 0)
      Generated("Content-Length", std::to_string(BodySize));
    else
      Generated("Transfer-Encoding", "chunked");
  }
  if (FStatus100 && Sending && FProtocol == "1.1") Generated("Expect", "100-continue");
  // A replaced line the client did not write this time still goes out.
  for (size_t i = 0; i < FRequestLineChanges.size(); ++i) {
    const TRequestLineChange& C = FRequestLineChanges[i];
    if (!Changed[i] && !C.Drop) Block.Add(C.Name + ": " + C.Value);
  }

  for (const std::string& Line : FHeaders.Lines()) Block.Add(Line);
  if (!Block[Block.Count() - 1].empty()) Block.Add("");
  FHeaders = std::move(Block);
}

void THTTPClient::ChooseTarget(const TRequestAddress& Address) {
  FTargetHost = FUsingProxy ? FProxyHost : Address.Host;
  FTargetPort = FUsingProxy ? FProxyPort : Address.Port;
}

std::string THTTPClient::PrepareHeaders() {
  if (FProtocol == "0.9") return (FHeaders.Count() > 0 ? FHeaders[0] : std::string()) + "\r\n";
  return FHeaders.Text();
}

bool THTTPClient::InternalConnect(bool NeedSSL) {
  // A kept connection with bytes left of an earlier reply, or readable
  // before a request (closed by the server, or stale bytes): start afresh.
  if (FSock->Socket() == INVALID_SOCKET || FAliveHost != FTargetHost ||
      FAlivePort != FTargetPort || !NothingLeftOver() || FSock->CanRead(0)) {
    return InternalDoConnect(NeedSSL);
  }
  return true;
}

void THTTPClient::AddResolve(const std::string& Host, const std::string& Port,
                             const std::string& Address) {
  FResolves[LowerCase(Host) + ":" + Port] = Address;
}

std::string THTTPClient::ConnectHost() const {
  // Behind a tunnel or SOCKS proxy the socket reaches the proxy itself.
  if (FResolves.empty() || !FSock->HTTPTunnelIP().empty() || !FSock->SocksIP().empty())
    return FTargetHost;
  const auto Entry = FResolves.find(LowerCase(FTargetHost) + ":" + FTargetPort);
  return Entry == FResolves.end() ? FTargetHost : Entry->second;
}

bool THTTPClient::InternalDoConnect(bool NeedSSL) {
  FSock->CloseSocket();
  FSock->Bind(FIPInterface, "0");
  if (FSock->LastError() != 0) return false;
  // The connect limit spans the connect, a proxy's negotiation and the
  // TLS handshake together.
  const TNarrowedWaitDeadline SetUp(*FSock, FSock->ConnectTimeout());
  FSock->Connect(ConnectHost(), FTargetPort);
  if (FSock->LastError() != 0) return false;
  if (NeedSSL) {
    TCustomSSL* Ssl = FSock->SSL();
    if (Ssl->SNIHost().empty()) Ssl->SetSNIHost(FTargetHost);
    // A server that stalls inside the handshake or a record is given as
    // long as any single read of this client.
    Ssl->SetTimeout(FTimeout);
    FSock->SSLDoConnect();
    // A server name the caller put there serves one handshake only.
    Ssl->SetSNIHost("");
    if (FSock->LastError() != 0) return false;
  }
  FAliveHost = FTargetHost;
  FAlivePort = FTargetPort;
  return true;
}

bool THTTPClient::AwaitInterimReply() {
  if (FExpect100Timeout <= 0 || !NothingLeftOver()) return true;
  return FSock->CanRead(FExpect100Timeout);
}

// With 100-continue the body waits for an interim reply, or a short
// while for a server that ignores the expectation; a final reply in its
// place is kept, with its header block, for the status step.
bool THTTPClient::SendRequest() {
  FDocument.Seek(0);
  FStatus100Error.clear();
  const int64_t DocSize = FDocument.Size();
  FProgressUp = 0;
  FProgressUpTotal = FBodySource ? FBodySourceLength : DocSize;
  if (FContinue100) {
    FSock->SendString(PrepareHeaders());
    if (FSock->LastError() != 0) return false;
    if (!AwaitInterimReply()) {
      SendBody();
      return FSock->LastError() == 0;
    }
    StartReply(true);
    if (ReadReplyWhile(TReplyStage::Status)) ReadReplyWhile(TReplyStage::Headers);
    DecodeStatus(FStatus100Error);
    if (FResultCode >= 100 && FResultCode <= 199) {
      FStatus100Error.clear();
      SendBody();
    }
  } else if (FBodySource || DocSize >= kSeparateBodySend) {
    FSock->SendString(PrepareHeaders());
    if (FSock->LastError() != 0) return false;
    SendBody();
  } else if (DocSize > 0) {
    // Header block and a small body leave in one send.
    const std::string S = PrepareHeaders() + ReadStrFromStream(FDocument, DocSize);
    FUploadSize = static_cast<int64_t>(S.size());
    FSock->SendString(S);
    if (FSock->LastError() == 0) ReportUpload(DocSize);
  } else {
    FSock->SendString(PrepareHeaders());
  }
  return FSock->LastError() == 0;
}

}  // namespace pxnet
