// One transaction, as the list of its steps, and what every call does
// at its start and end.
#include <algorithm>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "http_request_head.h"
#include "httpclient_call_guard.h"
#include "httpclient_transaction_state.h"
#include "http_connection.h"

namespace pxnet {

bool THTTPConnection::HTTPMethod(const std::string& Method, const std::string& URL) {
  const TCallGuard Guard(*this);
  SetReplyAside();
  FEffectiveURL = URL;
  FRedirectCount = 0;
  FRedirectFailure.clear();
  if (FFollowRedirects) return FollowRedirectChain(Method, URL);
  return Transaction(Method, URL, TTimeBudget::FromSetting(FDeadline));
}

// What a request is made from, kept while it may have to go again: the
// caller's lines, type and range, and the body, set aside (not copied)
// once it has gone.
struct THTTPConnection::TRequestInputs {
  std::vector<std::string> Headers;
  std::string MimeType;
  int64_t RangeStart = 0;
  int64_t RangeEnd = 0;
  bool FromSource = false;
  bool BodyAside = false;
  TMemoryStream Body;
};

// A kept connection the server closed as the request went out has
// processed nothing of it: it goes again, once, on a new connection.
// A body from a source cannot go again.
bool THTTPConnection::Transaction(const std::string& Method, const std::string& URL,
                                  const TTimeBudget& Budget) {
  TRequestInputs Given;
  Given.Headers = FHeaders.Lines();
  Given.MimeType = FMimeType;
  Given.RangeStart = FRangeStart;
  Given.RangeEnd = FRangeEnd;
  Given.FromSource = static_cast<bool>(FBodySource);
  if (TransactionOnce(Method, URL, Budget, &Given)) return true;
  const TTransactionState& T = *FTransaction;
  const int Error = FSock->LastError();
  const bool Lost = T.Reused && T.ReplyBytes == 0 && (Error == WSAECONNRESET || Error == WSAESHUTDOWN);
  if (!Lost || Given.FromSource || Budget.RanOut()) return false;
  FHeaders.Clear();
  for (const std::string& Line : Given.Headers) FHeaders.Add(Line);
  FMimeType = Given.MimeType;
  FRangeStart = Given.RangeStart;
  FRangeEnd = Given.RangeEnd;
  if (Given.BodyAside) FDocument.Swap(Given.Body);
  return TransactionOnce(Method, URL, Budget, nullptr);
}

bool THTTPConnection::TransactionOnce(const std::string& Method, const std::string& URL,
                                      const TTimeBudget& Budget, TRequestInputs* Given) {
  ResetResult();
  const TWaitBudgetScope Deadline(*FSock, Budget);
  // Bytes that end a line would let the address or the method write
  // request lines of their own; a space or other control byte would
  // split the request line itself.
  // A body of unknown length can only go chunked, which "1.0" lacks.
  const bool UnframableBody = FBodySource && FBodySourceLength < 0 && FProtocol != "1.1";
  if (HasSpaceOrControlByte(URL) || HasSpaceOrControlByte(Method) || UnframableBody) {
    FSock->SetLastError(WSAEINVAL);
    return false;
  }
  const TRequestTarget Address = SplitAddress(URL);
  ChooseProxyMode(Address.Https);
  ComposeRequest(Method, URL, Address);
  ChooseTarget(Address);
  if (!InternalConnect(Address.Https)) return ForgetConnection();
  FTransaction->ConnectedAt = GetTick();
  // From here on a failure leaves the connection somewhere inside the
  // exchange (a half-read reply may still arrive), so it is not reused.
  const bool Sent = SendRequest();
  if (!Sent && !EarlyReplyWaiting()) return ForgetConnection();
  // Reading the reply empties Document(): a body that may have to go
  // again waits aside.
  if (Given && FTransaction->Reused && !Given->FromSource) {
    Given->Body.Swap(FDocument);
    Given->BodyAside = true;
  }
  if (!ReadStatus() || !ReadHeaderBlock()) return ForgetConnection();
  FTransaction->HeadReadAt = GetTick();
  // A request whose body did not all go cannot be followed by another.
  if (!Sent) FTransaction->ToClose = true;
  return Finish(ReadBody(Method));
}

// A server may answer before the body is whole (413, 401, a redirect)
// and close with the rest unread, which fails the send; the reply it
// sent before is there to read. Only bytes already in are taken as one.
bool THTTPConnection::EarlyReplyWaiting() {
  const int Error = FSock->LastError();
  if (FSock->Socket() == INVALID_SOCKET || (Error != WSAECONNRESET && Error != WSAESHUTDOWN)) return false;
  if (NothingLeftOver() && FSock->WaitingData() <= 0) return false;
  FSock->ResetLastError();
  return true;
}

// What the last transaction left for its caller to read goes too.
void THTTPConnection::ResetResult() {
  FTransaction = std::make_unique<TTransactionState>();
  FHoldsReply = false;
  FFinalReplyIndex = 0;
  FResultCode = 500;
  FResultString.clear();
  FDownloadSize = 0;
  FUploadSize = 0;
  FTrailer.Clear();
}

// Bytes left after a reply that has ended belong to no request: the
// connection is closed rather than kept.
bool THTTPConnection::Finish(bool Result) {
  FDocument.Seek(0);
  bool& ToClose = FTransaction->ToClose;
  if (Result && !ToClose && !NothingLeftOver()) ToClose = true;
  if (ToClose) FSock->CloseSocket();
  if (ToClose || !Result) ForgetConnection();
  ParseCookies();
  return Result;
}

// The reply's lines are found again even where the caller has added,
// moved or deleted lines since; each one left out once.
void THTTPConnection::SetReplyAside() {
  if (!FHoldsReply) return;
  FHoldsReply = false;
  if (FDocument.Changes() == FReplyDocumentChanges) FDocument.Clear();
  if (FMimeTypeFromReply) FMimeType = "text/html";
  FMimeTypeFromReply = false;
  const std::vector<std::string>& Lines = FHeaders.Lines();
  const bool Prefix = Lines.size() >= FReplyLines.size() &&
                      std::equal(FReplyLines.begin(), FReplyLines.end(), Lines.begin());
  std::unordered_map<std::string_view, int> ReplyLines;
  if (!Prefix) {
    for (const std::string& Line : FReplyLines) ++ReplyLines[Line];
  }
  TStringList Kept;
  for (size_t i = Prefix ? FReplyLines.size() : 0; i < Lines.size(); ++i) {
    const auto Found = ReplyLines.find(Lines[i]);
    if (Found != ReplyLines.end() && Found->second > 0)
      --Found->second;
    else
      Kept.Add(Lines[i]);
  }
  FHeaders = std::move(Kept);
  FReplyLines.clear();
}

// Nothing here may throw while an exception passes: the socket's close
// calls the caller's hooks, and what they throw then is dropped.
void THTTPConnection::EndCall(bool Unwinding) noexcept {
  if (Unwinding) {
    ForgetConnection();
    try {
      FSock->CloseSocket();
    } catch (...) {
    }
  }
  if (!FHoldsReply) return;
  FReplyDocumentChanges = FDocument.Changes();
  try {
    FReplyLines = FHeaders.Lines();
  } catch (...) {
    // Without their copy the reply's lines could not be told apart.
    FHeaders.Clear();
    FReplyLines.clear();
  }
}

bool THTTPConnection::ForgetConnection() {
  FAliveHost.clear();
  FAlivePort.clear();
  return false;
}

}  // namespace pxnet
