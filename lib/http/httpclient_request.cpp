// The request side of a transaction: the address, the proxy mode, the
// header block in wire order, the connection and the send.
#include <memory>
#include <string_view>

#include "http_request_head.h"
#include "httpclient_transaction_state.h"
#include "httpclient_reply_parser.h"
#include "http_connection.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Bodies this large are sent from the document's memory instead of being
// copied behind the header block.
constexpr int64_t kSeparateBodySend = 65536;

}  // namespace

bool THTTPConnection::ReplaceRequestLine(const std::string& Name, const std::string& Value) {
  return FRequestLineChanges.Set(Name, Value);
}

bool THTTPConnection::DropRequestLine(const std::string& Name) { return FRequestLineChanges.Drop(Name); }

// The parts of the address alone are kept for the next call: a loop over
// one address parses it once.
TRequestTarget THTTPConnection::SplitAddress(const std::string& URL) {
  if (!FParsedAddress || URL != FParsedURL) {
    FParsedAddress = std::make_unique<TRequestTarget>(SplitRequestTarget(URL));
    FParsedURL = URL;
  }
  TRequestTarget A = *FParsedAddress;
  if (A.User.empty()) {
    A.User = FUserName;
    A.Pass = FPassword;
  }
  return A;
}

// https through a proxy talks to the origin server through a CONNECT
// tunnel; http through a proxy sends the request to the proxy itself.
void THTTPConnection::ChooseProxyMode(bool Https) {
  const bool Tunnel = Https && !FProxyHost.empty();
  FSock->SetHTTPTunnelIP(Https ? FProxyHost : "");
  FSock->SetHTTPTunnelPort(Https ? FProxyPort : "");
  FSock->SetHTTPTunnelUser(Https ? FProxyUser : "");
  FSock->SetHTTPTunnelPass(Https ? FProxyPass : "");
  FTransaction->UsingProxy = !FProxyHost.empty() && !Tunnel;
}

// The request as a value, sent with this client's settings; the
// composed block stays in Headers() until the reply comes.
void THTTPConnection::ComposeRequest(const std::string& Method, const std::string& URL,
                                 const TRequestTarget& Address) {
  THTTPRequest Request(Method, URL);
  Request.Headers() = FRequestLineChanges;
  if (FBodySource)
    Request.SetBodySource(FBodySource, FBodySourceLength);
  else if (FDocument.Size() > 0)
    Request.SetBodyView(std::string_view(FDocument.Memory(), static_cast<size_t>(FDocument.Size())));
  Request.SetContentType(FMimeType);
  Request.SetRangeStart(FRangeStart);
  Request.SetRangeEnd(FRangeEnd);
  THTTPRequestSettings S;
  S.Protocol = FProtocol;
  S.KeepAlive = FKeepAlive;
  S.KeepAliveTimeout = FKeepAliveTimeout;
  S.UserAgent = FUserAgent;
  S.AddPortNumberToHost = FAddPortNumberToHost;
  S.ThroughProxy = FTransaction->UsingProxy;
  S.ProxyUser = FProxyUser;
  S.ProxyPass = FProxyPass;
  S.Cookie = CookiesFor(Address);
  S.DecodeContent = FDecodeContent;
  S.Status100 = FStatus100;
  FTransaction->Continue100 = AsksForContinue(Request, S) && !FRequestLineChanges.Find("Expect");
  FHeaders = ComposeRequestLines(Request, Address, S, FHeaders.Lines());
}

void THTTPConnection::ChooseTarget(const TRequestTarget& Address) {
  const bool UsingProxy = FTransaction->UsingProxy;
  FTargetHost = UsingProxy ? FProxyHost : Address.Host;
  FTargetPort = UsingProxy ? FProxyPort : Address.Port;
}

std::string THTTPConnection::PrepareHeaders() { return RequestHeadBytes(FHeaders, FProtocol); }

bool THTTPConnection::InternalConnect(bool NeedSSL) {
  // A kept connection with bytes left of an earlier reply, or readable
  // before a request (closed by the server, or stale bytes): start afresh.
  if (FSock->Socket() == INVALID_SOCKET || FAliveHost != FTargetHost ||
      FAlivePort != FTargetPort || !NothingLeftOver() || FSock->CanRead(0)) {
    return InternalDoConnect(NeedSSL);
  }
  FTransaction->Reused = true;
  return true;
}

void THTTPConnection::AddResolve(const std::string& Host, const std::string& Port,
                             const std::string& Address) {
  FResolves[LowerCase(Host) + ":" + Port] = Address;
}

std::string THTTPConnection::ConnectHost() const {
  // Behind a tunnel or SOCKS proxy the socket reaches the proxy itself.
  if (FResolves.empty() || !FSock->HTTPTunnelIP().empty() || !FSock->SocksIP().empty())
    return FTargetHost;
  const auto Entry = FResolves.find(LowerCase(FTargetHost) + ":" + FTargetPort);
  return Entry == FResolves.end() ? FTargetHost : Entry->second;
}

bool THTTPConnection::InternalDoConnect(bool NeedSSL) {
  FSock->CloseSocket();
  FSock->Bind(FIPInterface, "0");
  if (FSock->LastError() != 0) return false;
  // The connect limit spans the connect, a proxy's negotiation and the
  // TLS handshake together.
  const TConnectionSetUp SetUp(*FSock);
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

bool THTTPConnection::AwaitInterimReply() {
  if (FExpect100Timeout <= 0 || !NothingLeftOver()) return true;
  return FSock->CanRead(FExpect100Timeout);
}

// With 100-continue the body waits for an interim reply, or a short
// while for a server that ignores the expectation; a final reply in its
// place is kept, with its header block, for the status step.
bool THTTPConnection::SendRequest() {
  FDocument.Seek(0);
  const int64_t DocSize = FDocument.Size();
  TTransactionState& T = *FTransaction;
  T.ProgressUpTotal = FBodySource ? FBodySourceLength : DocSize;
  if (T.Continue100) {
    FSock->SendString(PrepareHeaders());
    if (FSock->LastError() != 0) return false;
    if (!AwaitInterimReply()) {
      SendBody();
      return FSock->LastError() == 0;
    }
    StartReply(true);
    if (ReadReplyWhile(TReplyStage::Status)) ReadReplyWhile(TReplyStage::Headers);
    DecodeStatus(T.Status100Error);
    if (FResultCode >= 100 && FResultCode <= 199) {
      T.Status100Error.clear();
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
