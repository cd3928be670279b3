// The progress callback: what it is told as body bytes move either way,
// and the stop it may ask for.
#include "httpclient_transaction_state.h"
#include "http_connection.h"

namespace pxnet {

namespace {

const char* const kStoppedText = "The transfer was stopped by the progress callback";

}  // namespace

bool THTTPConnection::ReportProgress() {
  if (!FProgress) return true;
  const TTransactionState& T = *FTransaction;
  const int64_t DownTotal = T.TransferEncoding == TE_IDENTITY ? T.BodySize : -1;
  return FProgress(T.ProgressDown, DownTotal, T.ProgressUp, T.ProgressUpTotal);
}

// The server still waits for the rest of the body: the connection is
// closed at once.
void THTTPConnection::ReportUpload(int64_t Sent) {
  FTransaction->ProgressUp = Sent;
  if (ReportProgress()) return;
  FSock->SetLastError(WSAECONNABORTED, kStoppedText);
  FSock->CloseSocket();
}

int THTTPConnection::StopReply() {
  FTransaction->ReplyErrorText = kStoppedText;
  FTransaction->ToClose = true;
  return WSAECONNABORTED;
}

}  // namespace pxnet
