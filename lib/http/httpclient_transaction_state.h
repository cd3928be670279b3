// What one transaction of the HTTP client knows while it runs. The client
// makes it fresh for each transaction, so nothing of one reaches the next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cookie_jar.h"
#include "httpclient_content_decoding.h"
#include "pxnet/httpclient.h"

namespace pxnet {

struct TTransactionState {
  // The request goes to a plain HTTP proxy, not through a tunnel.
  bool UsingProxy = false;
  // The body waits for "100 Continue".
  bool Continue100 = false;
  // The final reply's status line when it arrived in place of "100
  // Continue"; the parser holds its header block.
  std::string Status100Error;
  // The request's host, path and scheme, for the cookies of its reply.
  TCookieRequest CookieScope;
  // How the reply's body is delimited, and its announced length.
  TTransferEncoding TransferEncoding = TE_UNKNOWN;
  int64_t BodySize = -1;
  // The connection closes once the reply is read.
  bool ToClose = false;
  // The text for the error that ended the reply, when its usual one
  // misnames it.
  std::string ReplyErrorText;
  // The body is decoded, by Decoder (made for the first body that is).
  bool ContentDecoded = false;
  std::unique_ptr<TContentDecoder> Decoder;
  // What the progress callback is told.
  int64_t ProgressDown = 0;
  int64_t ProgressUp = 0;
  int64_t ProgressUpTotal = -1;
  // The request went on a connection kept from an earlier one, and how
  // many bytes of a reply have come since.
  bool Reused = false;
  int64_t ReplyBytes = 0;
  // When the connection was ready and when the final reply's head had
  // been read (GetTick), once they were.
  std::optional<uint32_t> ConnectedAt;
  std::optional<uint32_t> HeadReadAt;
};

}  // namespace pxnet
