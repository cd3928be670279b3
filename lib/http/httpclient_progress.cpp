// The progress callback: what it is told as body bytes move either way,
// and the stop it may ask for.
#include "pxnet/httpclient.h"

namespace pxnet {

namespace {

const char* const kStoppedText = "The transfer was stopped by the progress callback";

}  // namespace

bool THTTPClient::ReportProgress() {
  if (!FProgress) return true;
  const int64_t DownTotal = FTransferEncoding == TE_IDENTITY ? FBodySize : -1;
  return FProgress(FProgressDown, DownTotal, FProgressUp, FProgressUpTotal);
}

// The server still waits for the rest of the body: the connection is
// closed at once.
void THTTPClient::ReportUpload(int64_t Sent) {
  FProgressUp = Sent;
  if (ReportProgress()) return;
  FSock->SetLastError(WSAECONNABORTED, kStoppedText);
  FSock->CloseSocket();
}

int THTTPClient::StopReply() {
  FReplyErrorText = kStoppedText;
  FToClose = true;
  return WSAECONNABORTED;
}

}  // namespace pxnet
