// A span of time a piece of work may take, and what of it is left. Every
// limit below starts one when its phase begins; a wait inside the phase
// asks it for the smaller of its own time-out and what is left.
//
// The time limits of the library, in milliseconds: the setting, its
// default, and what it bounds. "0: none" marks a setting where 0 switches
// the limit off; a wait's own time-out polls at 0 and waits without limit
// at -1.
//
// - connect: TBlockSocket::ConnectTimeout (0: none). The set-up of one
//   connection as one budget: the TCP connect, a proxy's negotiation and,
//   inside THTTPClient's connect, the TLS handshake. SSLDoConnect called
//   on its own has a budget of its own. Runs out with WSAETIMEDOUT.
// - per read: THTTPClient::Timeout (90000). Each single read of the
//   client (one line, one packet, one block). The client gives the same
//   value to the TLS layer.
// - TLS: TCustomSSL::Timeout (60000; the client's per-read limit under
//   THTTPClient). Each wait inside the TLS layer: within the handshake, a
//   partly received record, a full send buffer, a two-way shutdown.
// - SOCKS negotiation: TSocksBlockSocket::SocksTimeout (60000). Each reply
//   of a SOCKS proxy as a whole, however its bytes are spread in time.
// - tunnel: TTCPBlockSocket::HTTPTunnelTimeout (30000). Each line of an
//   HTTP proxy's answer to CONNECT.
// - sending: TBlockSocket::NonblockSendTimeout (15000). The wait for room
//   when a send would block.
// - overall deadline: THTTPClient::Deadline (0: none). One whole
//   HTTPMethod, its redirects included: every wait of the socket ends by
//   then (TBlockSocket::SetWaitDeadline).
// - interim reply: THTTPClient::Expect100Timeout (1000). The wait for
//   "100 Continue" before the body is sent anyway.
// - keep-alive: THTTPClient::KeepAliveTimeout (300, seconds). Bounds
//   nothing here: the value the Keep-Alive request line offers the server.
// - pxfetch --max-time (0: none): an address and every redirect it leads
//   to, given to the client as each hop's deadline.
// - pxfetch --retry-max-time (0: none): how long another try may still
//   start.
//
// Time is read from GetTick; the 32-bit counter's wrap is handled.
#pragma once

#include <cstdint>

#include "pxnet/export.h"

namespace pxnet {

class PXNET_API TTimeBudget {
 public:
  // Started now, without a limit.
  TTimeBudget();
  // Started now with a wait's limit: LimitMs milliseconds, none when
  // negative, spent at once when 0.
  explicit TTimeBudget(int LimitMs);
  // Started now with a setting's limit, where 0 or less means none.
  static TTimeBudget FromSetting(int LimitMs);

  bool Limited() const { return FLimited; }
  // Milliseconds since it started.
  uint32_t Spent() const;
  // Milliseconds left, 0 once it has run out; -1 without a limit.
  int Left() const;
  bool RanOut() const { return FLimited && Left() == 0; }
  // The smaller of a wait's time-out (milliseconds, negative: none) and
  // what is left.
  int Cap(int WaitMs) const;
  // This budget, or one of LimitMs milliseconds from now (a setting: 0 or
  // less is none) when that ends sooner.
  TTimeBudget Narrowed(int LimitMs) const;

 private:
  bool FLimited = false;
  int FLimit = 0;
  uint32_t FStart;
};

}  // namespace pxnet
