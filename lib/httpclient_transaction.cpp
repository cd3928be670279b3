// One transaction, as the list of its steps.
#include "pxnet/httpclient.h"

namespace pxnet {

namespace {

// Holds the socket's wait deadline for the life of one transaction.
class TDeadlineScope {
 public:
  TDeadlineScope(TBlockSocket& Sock, int Ms) : FSock(Sock) { FSock.SetWaitDeadline(Ms); }
  ~TDeadlineScope() { FSock.SetWaitDeadline(0); }
  TDeadlineScope(const TDeadlineScope&) = delete;
  TDeadlineScope& operator=(const TDeadlineScope&) = delete;

 private:
  TBlockSocket& FSock;
};

}  // namespace

bool THTTPClient::HTTPMethod(const std::string& Method, const std::string& URL) {
  FEffectiveURL = URL;
  FRedirectCount = 0;
  FRedirectFailure.clear();
  if (FFollowRedirects) return FollowRedirectChain(Method, URL);
  return Transaction(Method, URL, FDeadline);
}

bool THTTPClient::Transaction(const std::string& Method, const std::string& URL, int DeadlineMs) {
  ResetResult();
  const TDeadlineScope Deadline(*FSock, DeadlineMs);
  // Bytes that end a line would let the address or the method write
  // request lines of their own; a space or other control byte would
  // split the request line itself.
  // A body of unknown length can only go chunked, which "1.0" lacks.
  const bool UnframableBody = FBodySource && FBodySourceLength < 0 && FProtocol != "1.1";
  if (HasSpaceOrControlByte(URL) || HasSpaceOrControlByte(Method) || UnframableBody) {
    FSock->SetLastError(WSAEINVAL);
    return false;
  }
  const TRequestAddress Address = SplitAddress(URL);
  ChooseProxyMode(Address.Https);
  ComposeRequest(Method, Address);
  ChooseTarget(Address);
  if (!InternalConnect(Address.Https)) return ForgetConnection();
  // From here on a failure leaves the connection somewhere inside the
  // exchange (a half-read reply may still arrive), so it is not reused.
  if (!SendRequest()) return ForgetConnection();
  if (!ReadStatus() || !ReadHeaderBlock()) return ForgetConnection();
  return Finish(ReadBody(Method));
}

void THTTPClient::ResetResult() {
  FResultCode = 500;
  FResultString.clear();
  FDownloadSize = 0;
  FUploadSize = 0;
  FProgressDown = 0;
  FContentDecoded = false;
  FProgressUp = 0;
  FProgressUpTotal = -1;
}

// Bytes left after a reply that has ended belong to no request: the
// connection is closed rather than kept.
bool THTTPClient::Finish(bool Result) {
  FDocument.Seek(0);
  if (Result && !FToClose && !NothingLeftOver()) FToClose = true;
  if (FToClose) FSock->CloseSocket();
  if (FToClose || !Result) ForgetConnection();
  ParseCookies();
  return Result;
}

bool THTTPClient::ForgetConnection() {
  FAliveHost.clear();
  FAlivePort.clear();
  return false;
}

}  // namespace pxnet
