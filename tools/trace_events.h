// What a transfer does, as -v and --trace show it: notes on the connection
// (the address tried, a reused connection, the TLS session, whether the
// connection stays open), and the bytes sent and received, each header
// block apart from the data. Fed by the socket's hooks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "pxnet/blocksock.h"

namespace pxfetch {

enum class TraceEvent { Info, HeaderOut, DataOut, HeaderIn, DataIn };
using TraceSink = std::function<void(TraceEvent, std::string_view)>;

class TransferEvents {
 public:
  explicit TransferEvents(TraceSink sink) : sink_(std::move(sink)) {}

  void Status(pxnet::TTCPBlockSocket& sock, pxnet::THookSocketReason reason, const std::string& value);
  void Monitor(pxnet::TTCPBlockSocket& sock, bool writing, const char* data, size_t len);
  // Around each transaction: whether its connection stays open is told
  // at its end; one that failed is closed.
  void Begin();
  void End(const pxnet::TTCPBlockSocket& sock, bool completed);

 private:
  void Note(const std::string& text) { sink_(TraceEvent::Info, text + "\n"); }
  void Connected(pxnet::TTCPBlockSocket& sock);
  void Sent(pxnet::TTCPBlockSocket& sock, std::string_view data);
  void Received(std::string_view data);
  void ReceivedLine(const std::string& line);
  void TlsSession(pxnet::TCustomSSL& ssl);

  TraceSink sink_;
  std::string askedHost_;  // the host the last lookup was for
  std::string resolved_;   // and the address:port it gave
  bool awaitingConnect_ = false;
  std::string host_;       // the host of the present connection
  int connections_ = 0;    // the present connection is number connections_ - 1
  bool connectedNow_ = false;  // the present transaction made its connection
  bool usedConnection_ = false;
  bool tlsShown_ = false;
  // The reading side: nothing counts before a request went out (a SOCKS
  // proxy's answers), then header lines until a final status's block
  // ends, then data.
  bool requestSent_ = false;
  bool inHeaders_ = false;
  bool interimBlock_ = false;
  std::string partialLine_;
};

}  // namespace pxfetch
