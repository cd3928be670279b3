// The HTTP client object: construction, the reset between transactions,
// the status line, and the one-call GET.
#include "pxnet/httpclient.h"

#include "pxnet/textutil.h"

namespace pxnet {

THTTPClient::THTTPClient() {
  // Every other setting starts from its member initialiser.
  FSock = std::make_unique<TTCPBlockSocket>();
  FSock->SetOwner(this);
  FSock->SetConvertLineEnd(true);
  FSock->SetSizeRecvBuffer(65536);
  FSock->SetSizeSendBuffer(65536);
  FTimeout = 90000;
  FTargetPort = "80";
  Clear();
}

THTTPClient::~THTTPClient() {
  // The socket goes first so that an open connection closes before the
  // buffers that belong to it.
  FSock.reset();
}

void THTTPClient::Clear() {
  FRangeStart = 0;
  FRangeEnd = 0;
  FDocument.Clear();
  FHeaders.Clear();
  FMimeType = "text/html";
}

void THTTPClient::DecodeStatus(const std::string& Value) {
  const std::string S = Trim(SeparateRight(Value, " "));
  FResultCode = StrToIntDef(Trim(SeparateLeft(S, " ")), 0);
  FResultString = Trim(SeparateRight(S, " "));
  if (FResultString == S) FResultString.clear();
}

bool HttpGetText(const std::string& URL, TStringList& Response) {
  THTTPClient Http;
  const bool Result = Http.HTTPMethod("GET", URL);
  if (Result) {
    Http.Document().Seek(0);
    Response.LoadFromStream(Http.Document());
  }
  return Result;
}

}  // namespace pxnet
