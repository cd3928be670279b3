// One call that sends a request and returns its reply, over a connection
// the session keeps between calls, with its settings, cookies and
// redirects.
//
//   pxnet::THTTPSession Session;
//   const pxnet::THTTPReply Reply = Session.Send({"GET", "http://example.test/"});
//   if (Reply.Ok() && Reply.Status == 200) use(Reply.Body);
//
// Nothing of one call reaches the next but the connection, the cookies
// and the settings: each request is the value given, each reply a new
// value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pxnet/export.h"
#include "pxnet/http_reply.h"
#include "pxnet/http_reply_grammar.h"
#include "pxnet/http_request.h"
#include "pxnet/tcp_socket.h"
#include "pxnet/textutil.h"
#include "pxnet/version.h"

namespace pxnet {

class THTTPConnection;
class TRedirectChain;

struct THTTPSessionSettings {
  // "1.1", "1.0", or "0.9" (a request line alone; a reply read as body).
  std::string Protocol = "1.1";
  // Offered to the server; a reply may still close the connection.
  bool KeepAlive = true;
  int KeepAliveTimeout = 300;
  // Empty: no User-Agent line.
  std::string UserAgent = "pxnet/" PXNET_VERSION_STRING;
  // Host names the port when it is not "80".
  bool AddPortNumberToHost = true;
  // Basic credentials for an address that names none; they go to the
  // origin of the address asked only, never to one a redirect leads to.
  std::string UserName;
  std::string Password;
  // A plain HTTP proxy: http goes to it, https through a CONNECT tunnel.
  std::string ProxyHost;
  std::string ProxyPort = "8080";
  std::string ProxyUser;
  std::string ProxyPass;
  // The local address connections are made from.
  std::string IPInterface = "0.0.0.0";
  // Milliseconds: each single read (and each wait of the TLS layer), and
  // the whole call with its redirects (0: no limit). A call that runs out
  // fails with WSAETIMEDOUT (10060).
  int Timeout = 90000;
  int Deadline = 0;
  // A request with a body over "1.1" says "Expect: 100-continue" and
  // waits this long for "100 Continue" before sending it anyway.
  bool Status100 = false;
  int Expect100Timeout = 1000;
  // Asks for gzip and deflate bodies and decodes them; a decoded body may
  // grow at most MaxDecodeRatio times its compressed bytes plus 1 MiB.
  bool DecodeContent = false;
  int64_t MaxDecodeRatio = 1000;
  // Bounds on what a server can make the session hold; beyond one the
  // call fails with WSAENOBUFS (10055). 0 means no bound. MaxBodySize
  // holds for a body kept in the reply, not one given to a sink.
  int64_t MaxBodySize = int64_t{1} << 30;
  int MaxHeaderLineLength = kDefaultMaxHeaderLineLength;
  int MaxHeaderBlockSize = kDefaultMaxHeaderBlockSize;
  int MaxHeaderLines = kDefaultMaxHeaderLines;
  int MaxInterimReplies = kDefaultMaxInterimReplies;
  int MaxChunkLineLength = 256 << 10;
  // Redirects (301, 302, 303, 307, 308 with a Location) followed, at most
  // MaxRedirects of them (one more fails with WSAELOOP, 10062).
  bool FollowRedirects = false;
  int MaxRedirects = 20;
};

class PXNET_API THTTPSession {
 public:
  THTTPSession();
  ~THTTPSession();
  THTTPSession(const THTTPSession&) = delete;
  THTTPSession& operator=(const THTTPSession&) = delete;

  // Read before each call; changes apply from the next one.
  THTTPSessionSettings& Settings() { return FSettings; }
  const THTTPSessionSettings& Settings() const { return FSettings; }
  // The connection's socket: its TLS settings (SSL()), hooks, bandwidth
  // limits and connect limit.
  TTCPBlockSocket& Socket();

  // Sends Request, following redirects when the settings say so, and
  // returns the final reply. With a Sink the body goes to it piece by
  // piece instead of into the reply (false from it stops the call with
  // WSAECONNABORTED, 10053); the body of a redirect that is followed goes
  // nowhere.
  using TBodySink = std::function<bool(const char* Data, size_t Len)>;
  THTTPReply Send(const THTTPRequest& Request, const TBodySink& Sink = nullptr);

  // Shown each redirect about to be followed: its reply (without body)
  // and the hop it makes. Returning false follows no further: that reply
  // is the final one.
  using THopHook = std::function<bool(const THTTPReply& Reply, const THTTPHop& Hop)>;
  void SetHopHook(THopHook Hook) { FHopHook = std::move(Hook); }
  // Told the body bytes as they move, as THTTPClient::SetProgress;
  // returning false stops the call with WSAECONNABORTED (10053).
  using TProgress = std::function<bool(int64_t DownNow, int64_t DownTotal, int64_t UpNow, int64_t UpTotal)>;
  void SetProgress(TProgress Progress);

  // Connects to Address, without a lookup, whenever the session itself
  // connects to Host on Port (as THTTPClient::AddResolve).
  void AddResolve(const std::string& Host, const std::string& Port, const std::string& Address);
  // The cookies, as THTTPClient keeps them: a "name=value" line each in
  // Cookies(), and the cookie file of the Netscape form.
  TStringList& Cookies();
  bool LoadCookieFile(const std::string& Path);
  bool SaveCookieFile(const std::string& Path) const;

 private:
  // One hop of a call, its reply filled from what the connection gave.
  bool SendHop(const THTTPRequest& Request, const TRedirectChain& Chain,
               const TTimeBudget& Budget, THTTPReply& Reply);

  THTTPSessionSettings FSettings;
  THopHook FHopHook;
  std::unique_ptr<THTTPConnection> FConnection;
};

}  // namespace pxnet
