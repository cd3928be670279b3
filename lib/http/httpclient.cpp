// The connection object: construction, the reset between transactions,
// the status line, and looking up a response header.
#include <algorithm>

#include "cookie_jar.h"
#include "cookie_list_view.h"
#include "header_line_values.h"
#include "http_request_head.h"
#include "httpclient_transaction_state.h"
#include "httpclient_content_decoding.h"
#include "httpclient_reply_parser.h"
#include "http_connection.h"
#include "pxnet/textutil.h"

namespace pxnet {

THTTPConnection::THTTPConnection()
    : FCookieJar(std::make_unique<TCookieJar>()),
      FCookieView(std::make_unique<TCookieListView>()),
      FTransaction(std::make_unique<TTransactionState>()) {
  // Every other setting starts from its member initialiser.
  FSock = std::make_unique<TTCPBlockSocket>();
  FSock->SetConvertLineEnd(true);
  FSock->SetSizeRecvBuffer(65536);
  FSock->SetSizeSendBuffer(65536);
  Clear();
}

THTTPConnection::~THTTPConnection() {
  // The socket goes first so that an open connection closes before the
  // buffers that belong to it.
  FSock.reset();
}

void THTTPConnection::Clear() {
  FRangeStart = 0;
  FRangeEnd = 0;
  FDocument.Clear();
  FBodySource = nullptr;
  FHeaders.Clear();
  FFinalReplyIndex = 0;
  FMimeType = "text/html";
  FHoldsReply = false;
  FMimeTypeFromReply = false;
}

void THTTPConnection::DecodeStatus(const std::string& Value) {
  const std::string S = Trim(SeparateRight(Value, " "));
  FResultCode = ReplyStatusCode(Value);
  FResultString = Trim(SeparateRight(S, " "));
  if (FResultString == S) FResultString.clear();
}

std::vector<std::string> THTTPConnection::HeaderValues(const std::string& Name) const {
  return HeaderLineValues(FHeaders.Lines(), FinalReplyLine(), Name);
}

size_t THTTPConnection::FinalReplyLine() const {
  return std::min(static_cast<size_t>(std::max(FFinalReplyIndex, 0)), FHeaders.Lines().size());
}

std::string THTTPConnection::HeaderValue(const std::string& Name) const {
  std::vector<std::string> Values = HeaderValues(Name);
  return Values.empty() ? std::string() : std::move(Values.front());
}


}  // namespace pxnet
