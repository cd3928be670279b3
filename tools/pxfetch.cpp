// pxfetch: the command-line front end of pxnet. Fetches each address with
// one THTTPClient, one after the other, and writes the bodies to standard
// output or, in order, to one file. The exit status of each kind of failure
// is in exit_codes.h.

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "binary_streams.h"
#include "exit_codes.h"
#include "output_sink.h"
#include "peer_text.h"
#include "progress_meter.h"
#include "pxfetch_options.h"
#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "pxnet/openssl_binding.h"
#include "pxnet/textutil.h"
#include "proxy_environment.h"
#include "pxnet/version.h"
#include "redirects.h"
#include "response_writer.h"
#include "terminal.h"
#include "time_budget.h"
#include "write_out.h"

namespace {

using pxfetch::Options;
using pxfetch::ProxyKind;

constexpr const char* kSocksPort = "1080";

// -s hides error messages unless -S brings them back.
bool gQuiet = false;

void ReportError(int code, const std::string& text) {
  if (gQuiet) return;
  std::fprintf(stderr, "pxfetch: error %d: %s\n", code, text.c_str());
}
// A SOCKS proxy is a setting of the socket, in force for every connection
// the client makes.
void ApplySocksProxy(const Options& opt, pxnet::TTCPBlockSocket& sock) {
  sock.SetSocksIP(opt.proxyHost);
  sock.SetSocksPort(opt.proxyPort.empty() ? kSocksPort : opt.proxyPort);
  const bool socks4 = opt.proxyKind == ProxyKind::Socks4 || opt.proxyKind == ProxyKind::Socks4a;
  sock.SetSocksType(socks4 ? pxnet::ST_Socks4 : pxnet::ST_Socks5);
  sock.SetSocksResolver(opt.proxyKind == ProxyKind::Socks4a ||
                        opt.proxyKind == ProxyKind::Socks5Hostname);
  if (opt.hasProxyCredentials) {
    sock.SetSocksUsername(opt.proxyUser);
    sock.SetSocksPassword(opt.proxyPassword);
  }
}

// The proxy of one request; every transaction sets it afresh, since the
// environment's proxy depends on the address.
void ApplyProxy(const Options& proxy, pxnet::THTTPClient& http) {
  pxnet::TTCPBlockSocket& sock = *http.Sock();
  http.SetProxyHost("");
  http.SetProxyUser("");
  http.SetProxyPass("");
  sock.SetSocksIP("");
  if (proxy.proxyKind == ProxyKind::Http) {
    http.SetProxyHost(proxy.proxyHost);
    http.SetProxyPort(proxy.proxyPort.empty() ? "8080" : proxy.proxyPort);
    if (proxy.hasProxyCredentials) {
      http.SetProxyUser(proxy.proxyUser);
      http.SetProxyPass(proxy.proxyPassword);
    }
  } else if (proxy.proxyKind != ProxyKind::None) {
    ApplySocksProxy(proxy, sock);
  }
}

// The proxy for Address: that of the command line, else that of the
// environment; none when the host is in --noproxy (or else no_proxy).
// Throws UsageError for a variable that holds no usable proxy address.
Options ChooseProxy(const Options& opt, const std::string& address) {
  std::string prot, user, pass, host, port, path, para;
  pxnet::ParseURL(address, prot, user, pass, host, port, path, para);
  bool hasList = opt.hasNoProxy;
  const std::string list = hasList ? opt.noProxy : pxfetch::NoProxyFromEnvironment(hasList);
  Options proxy;
  if (hasList && pxfetch::NoProxyMatches(list, host)) return proxy;
  proxy.proxyCredentialsFromOption = opt.proxyCredentialsFromOption;
  proxy.hasProxyCredentials = opt.hasProxyCredentials;
  proxy.proxyUser = opt.proxyUser;
  proxy.proxyPassword = opt.proxyPassword;
  if (opt.proxyGiven) {
    proxy.proxyKind = opt.proxyKind;
    proxy.proxyHost = opt.proxyHost;
    proxy.proxyPort = opt.proxyPort;
    return proxy;
  }
  std::string name;
  const std::string value = pxfetch::ProxyFromEnvironment(pxnet::LowerCase(prot), name);
  try {
    pxfetch::ParseProxy(value, proxy);
  } catch (const pxfetch::UsageError& e) {
    throw pxfetch::UsageError(name + ": " + e.what());
  }
  return proxy;
}

// The settings that stay on the object for every transaction.
void ApplySettings(const Options& opt, pxnet::THTTPClient& http) {
  if (!opt.protocol.empty()) http.SetProtocol(opt.protocol);
  if (opt.hasTimeout) {
    http.SetTimeout(opt.timeout);
    // A proxy's negotiation replies get no longer than any other read.
    pxnet::TTCPBlockSocket& sock = *http.Sock();
    if (opt.timeout >= 0) {
      sock.SetSocksTimeout(std::min(sock.SocksTimeout(), opt.timeout));
      sock.SetHTTPTunnelTimeout(std::min(sock.HTTPTunnelTimeout(), opt.timeout));
    }
  }
  http.Sock()->SetConnectTimeout(opt.connectTimeoutMs);
  if (!opt.caFile.empty()) http.Sock()->SSL()->SetCertCAFile(opt.caFile);
  if (opt.insecure) http.Sock()->SSL()->SetVerifyCert(false);
  if (opt.hasUserAgent) http.SetUserAgent(opt.userAgent);
  if (opt.limitRate > 0) http.Sock()->SetMaxRecvBandwidth(opt.limitRate);
  if (opt.closeConnection) http.SetKeepAlive(false);
  if (opt.ipVersion == 4) http.Sock()->SetFamily(pxnet::SF_IP4);
  if (opt.ipVersion == 6) {
    http.Sock()->SetFamily(pxnet::SF_IP6);
    // The local end the client binds to must be of the same version.
    http.SetIPInterface("::");
  }
}

// Clear() empties headers and body after every transaction, so the request
// inputs go back on before each one. With -G the data went into the
// address. Credentials go only to the origin of the address given, not to
// another one a redirect leads to.
void PrepareRequest(const Options& opt, bool withBody, bool sameOrigin, pxnet::THTTPClient& http) {
  http.Clear();
  for (const auto& line : opt.headers) {
    if (!sameOrigin && pxfetch::StaysWithGivenOrigin(line)) continue;
    http.Headers().Add(line);
  }
  if (!opt.lineChanges.empty()) {
    http.ClearRequestLineChanges();
    for (const auto& [name, value] : opt.lineChanges) {
      // A Host of one's own names the address given, not another origin.
      if (!sameOrigin && pxnet::SameTextNoCase(name, "host")) continue;
      if (value.empty())
        http.DropRequestLine(name);
      else
        http.ReplaceRequestLine(name, value);
    }
  }
  const bool credentials = opt.hasCredentials && !opt.hasAuthorizationHeader && sameOrigin;
  http.SetUserName(credentials ? opt.user : "");
  http.SetPassword(credentials ? opt.password : "");
  const std::string contentType = opt.hasContentType ? opt.contentType : opt.bodyMimeType;
  if (withBody) {
    http.Document().Write(opt.body.data(), static_cast<int64_t>(opt.body.size()));
    http.SetMimeType(contentType);
  } else if (opt.hasContentType && !opt.contentType.empty()) {
    http.Headers().Add("Content-Type: " + opt.contentType);
  }
}

std::string RequestMethod(const Options& opt) {
  if (!opt.method.empty()) return opt.method;
  if (opt.head) return "HEAD";
  return opt.hasBody && !opt.getQuery ? "POST" : "GET";
}

// -G puts the data after the path, joined to a query already there.
std::string WithQuery(const Options& opt, const std::string& address) {
  if (!opt.getQuery || !opt.hasBody) return address;
  return address + (address.find('?') == std::string::npos ? "?" : "&") + opt.body;
}

// The library keeps the request's lines in Headers() until a status line
// replaces them, and its ResultCode is 500 until a status arrives.
bool StatusArrived(pxnet::THTTPClient& http) {
  return http.Headers().Count() > 0 && http.Headers()[0].starts_with("HTTP/");
}

// -v: the request's header block as it went out (after any proxy
// negotiation), and the response's status line and headers.
class VerboseLog {
 public:
  void Begin() { sent_.clear(); }
  void AddSent(const void* data, int len) {
    if (sent_.size() < kKeep) sent_.append(static_cast<const char*>(data), static_cast<size_t>(len));
  }
  void Print(const std::string& method, pxnet::THTTPClient& http) const {
    size_t start = 0;
    const std::string requestLine = pxnet::UpperCase(method) + " ";
    for (size_t at = sent_.find(requestLine); at != std::string::npos;
         at = sent_.find(requestLine, at + 1)) {
      if (at == 0 || sent_[at - 1] == '\n') {
        start = at;
        break;
      }
    }
    const auto end = sent_.find("\r\n\r\n", start);
    if (end != std::string::npos) PrintLines("> ", sent_.substr(start, end - start));
    if (StatusArrived(http)) PrintLines("< ", http.Headers().Text());
  }

 private:
  static void PrintLines(const char* prefix, const std::string& block) {
    size_t from = 0;
    while (from < block.size()) {
      auto to = block.find('\n', from);
      if (to == std::string::npos) to = block.size();
      std::string line = block.substr(from, to - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) std::fprintf(stderr, "%s%s\n", prefix, line.c_str());
      from = to + 1;
    }
  }
  static constexpr size_t kKeep = 1 << 16;
  std::string sent_;
};

// Names the SOCKS proxy of a failed transfer, and the code of its refusal
// when its reply to this connection's request carried one.
std::string SocksContext(const pxnet::TTCPBlockSocket& sock) {
  if (sock.SocksIP().empty()) return "";
  std::string text = " (SOCKS proxy " + sock.SocksIP() + ":" + sock.SocksPort();
  if (sock.LastError() == pxnet::WSASYSNOTREADY && sock.UsingSocks() && sock.SocksLastError() > 0)
    text += " refused with reply code " + std::to_string(sock.SocksLastError());
  return text + ")";
}

const char* OptionRefusal(const Options& opt) {
  if (pxnet::HasLineBreakingByte(opt.method)) return "method contains a line break or NUL byte";
  if (pxnet::HasSpaceOrControlByte(opt.method)) return "method contains a space or control byte";
  for (const auto& line : opt.headers) {
    if (pxnet::HasLineBreakingByte(line)) return "header contains a line break or NUL byte";
  }
  for (const auto& change : opt.lineChanges) {
    if (pxnet::HasLineBreakingByte(change.second)) return "header contains a line break or NUL byte";
  }
  if (pxnet::HasLineBreakingByte(opt.userAgent) || pxnet::HasLineBreakingByte(opt.contentType)) {
    return "header contains a line break or NUL byte";
  }
  return nullptr;
}

// The address as it goes to the library, or false with the reason it is
// refused before anything is sent. Only http and https are spoken, and
// the fragment is for the reader of the page, so it is cut off here.
bool RequestAddress(const std::string& url, std::string& address, std::string& refusal) {
  // Line breaks and NUL are control bytes too: one scan clears the usual
  // address of both.
  const bool suspect = pxnet::HasSpaceOrControlByte(url);
  if (suspect && pxnet::HasLineBreakingByte(url)) {
    refusal = "address contains a line break or NUL byte";
    return false;
  }
  address = url.substr(0, url.find('#'));
  if (!pxfetch::SpokenScheme(pxfetch::SchemeOf(address), refusal)) return false;
  if (suspect && pxnet::HasSpaceOrControlByte(address)) {
    refusal = "address contains a space or control byte";
    return false;
  }
  return true;
}

// What is known of a failed transaction, for its exit status and message.
pxfetch::TransferFailure DescribeFailure(pxnet::THTTPClient& http, const std::string& address,
                                         const std::string& receivedStart, int64_t bodyReceived) {
  const auto* sock = http.Sock();
  pxfetch::TransferFailure f;
  f.socketError = sock->LastError();
  f.socketErrorText = pxfetch::EscapeControlBytes(sock->LastErrorDesc()) + SocksContext(*sock);
  f.statusArrived = StatusArrived(http);
  const bool https = pxnet::SameTextNoCase(address.substr(0, 6), "https:");
  f.tlsFailed = https && f.socketError == pxnet::WSASYSNOTREADY && sock->SSL()->LastError() != 0;
  // An HTTP proxy that answered CONNECT with anything but 2xx.
  if (https && !sock->HTTPTunnelIP().empty() && f.socketError == pxnet::WSASYSNOTREADY &&
      !f.tlsFailed && receivedStart.starts_with("HTTP/")) {
    std::string line = receivedStart.substr(0, receivedStart.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    f.socketErrorText = "proxy refused the tunnel: " + pxfetch::EscapeControlBytes(line);
  }
  if (f.statusArrived) {
    const pxfetch::AnnouncedLength length = pxfetch::AnnouncedLengthOf(http);
    f.chunked = length.chunked;
    f.contentLength = length.contentLength;
    f.bodyReceived = bodyReceived;
  }
  return f;
}

int PrintVersion() {
  std::printf("pxfetch %s (pxnet %s)\n", PXNET_VERSION_STRING, pxnet::Version());
  bool tls = false;
  try {
    pxnet::EnsureNetModules();
    tls = pxnet::IsSSLloaded();
  } catch (const pxnet::ESocketError&) {
  }
  std::printf("TLS: %s\n", tls ? pxnet::SSLeayVersion(0).c_str() : "not available");
  return pxfetch::kExitOk;
}

int Run(const Options& opt) {
  if (const char* refusal = OptionRefusal(opt)) {
    ReportError(0, refusal);
    return pxfetch::kExitUsage;
  }

  try {
    pxnet::EnsureNetModules();
  } catch (const pxnet::ESocketError& e) {
    ReportError(e.ErrorCode(), e.ErrorMessage());
    return pxfetch::kExitFailed;
  }

  const std::string method = RequestMethod(opt);
  // What the socket's monitor writes to outlives the client, whose socket
  // may still read while it closes.
  VerboseLog verbose;
  // The first bytes received in a transaction hold a proxy's answer to
  // CONNECT, which the socket reads and does not keep.
  std::string receivedStart;
  pxnet::THTTPClient http;
  ApplySettings(opt, http);
  // Progress goes to a terminal only, and only when the body does not.
  TProgressMeter progress(stderr);
  const bool toFile = (!opt.outputPath.empty() && opt.outputPath != "-") || opt.remoteName;
  const bool showProgress = toFile && !opt.silent && IsTerminal(stderr);
  pxfetch::OutputSink sharedOut(opt.remoteName ? std::string() : opt.outputPath);
  pxfetch::ResponseWriter writer(opt, http, sharedOut, showProgress ? &progress : nullptr);
  http.SetBodySink([&writer](const char* data, size_t size) { return writer.TakeBody(data, size); });
  // The monitor is set only while someone reads what it sees: without it
  // the socket reads straight into the body's buffer.
  const auto monitor = [&](pxnet::TBlockSocket*, bool writing, const void* data, int len) {
    if (writing && opt.verbose) verbose.AddSent(data, len);
    if (!writing && receivedStart.size() < 4096)
      receivedStart.append(static_cast<const char*>(data), static_cast<size_t>(len));
  };
  // The proxy depends on the scheme and host alone: it is chosen again only
  // when they change.
  std::string proxyRoot;
  bool proxyChosen = false;

  int status = pxfetch::kExitOk;
  for (const auto& url : opt.urls) {
    std::string address, refusal;
    if (!RequestAddress(url, address, refusal)) {
      ReportError(0, refusal);
      status = pxfetch::kExitFailed;
      continue;
    }
    address = WithQuery(opt, address);
    // -L: each redirect is a new transaction; only the last answer's body
    // is written (with -i every answer's headers are).
    std::string current = address;
    std::string currentMethod = method;
    bool withBody = opt.hasBody && !opt.getQuery;
    int redirects = 0;
    bool failed = false;
    // -m is one budget for the address and every redirect it leads to.
    const pxfetch::TimeBudget budget(opt.maxTimeMs);
    while (true) {
      if (budget.Spent()) {
        ReportError(pxnet::WSAETIMEDOUT, "Connection timed out: the time limit of " +
                                             std::to_string(opt.maxTimeMs) + " ms ran out");
        status = pxfetch::kExitTimedOut;
        failed = true;
        break;
      }
      http.SetDeadline(budget.Left());
      const std::string root = pxfetch::AddressRoot(current);
      if (!proxyChosen || root != proxyRoot) {
        try {
          const Options proxy = ChooseProxy(opt, current);
          ApplyProxy(proxy, http);
          const bool tunnel = proxy.proxyKind == ProxyKind::Http &&
                              pxnet::SameTextNoCase(pxfetch::SchemeOf(current), "https");
          http.Sock()->SetOnMonitor(opt.verbose || tunnel ? pxnet::THookMonitor(monitor) : nullptr);
        } catch (const pxfetch::UsageError& e) {
          ReportError(0, e.what());
          status = pxfetch::kExitUsage;
          failed = true;
          break;
        }
        proxyRoot = root;
        proxyChosen = true;
      }
      PrepareRequest(opt, withBody,
                     current == address || pxfetch::Origin(current) == pxfetch::Origin(address), http);
      verbose.Begin();
      receivedStart.clear();
      writer.Begin(address);
      if (showProgress) progress.Begin(current);
      const bool completed = http.HTTPMethod(currentMethod, current);
      if (showProgress) progress.End(completed);
      if (opt.verbose) verbose.Print(currentMethod, http);
      if (writer.Refused() == pxfetch::ResponseWriter::Refusal::Output) {
        ReportError(0, writer.Error());
        if (writer.OutputFailed()) return pxfetch::kExitWriteError;
        status = pxfetch::kExitWriteError;
        failed = true;
        break;
      }
      // With --fail the body of an error status was refused; that is
      // reported below.
      if (!completed && writer.Refused() == pxfetch::ResponseWriter::Refusal::HttpError) break;
      if (!completed) {
        const auto* sock = http.Sock();
        if (sock->LastError() != 0) {
          const pxfetch::FailureReport report = pxfetch::ClassifyFailure(
              DescribeFailure(http, current, receivedStart, writer.BodyBytes()));
          ReportError(sock->LastError(), report.text);
          status = report.exitCode;
        } else {
          ReportError(0, "the transfer did not complete (status " +
                             std::to_string(http.ResultCode()) + ")");
          status = pxfetch::kExitFailed;
        }
        failed = true;
        break;
      }
      if (!pxfetch::FollowsRedirect(opt, http)) break;
      if (opt.maxRedirs >= 0 && redirects >= opt.maxRedirs) {
        ReportError(0, "maximum (" + std::to_string(opt.maxRedirs) + ") redirects followed");
        status = pxfetch::kExitTooManyRedirects;
        failed = true;
        break;
      }
      std::string target, next, refusal;
      if (!pxfetch::RedirectTarget(current, http.HeaderValue("Location"), target, refusal) ||
          !RequestAddress(target, next, refusal)) {
        ReportError(0, "redirect refused: " + refusal);
        status = pxfetch::kExitFailed;
        failed = true;
        break;
      }
      if (opt.includeHeaders || opt.head) {
        const std::string head = http.Headers().Text();
        if (!sharedOut.Write(head.data(), head.size())) {
          ReportError(0, sharedOut.Error());
          return pxfetch::kExitWriteError;
        }
      }
      const pxfetch::NextRequest after =
          pxfetch::RequestAfterRedirect(http.ResultCode(), currentMethod, withBody);
      currentMethod = after.method;
      withBody = after.withBody;
      current = next;
      ++redirects;
    }
    const bool httpError = !failed && opt.failOnError && http.ResultCode() >= 400;
    // What arrived of a failed transfer has been written; the output of
    // this address is closed either way.
    if (!writer.Finish(!failed && !httpError)) {
      ReportError(0, writer.Error());
      if (writer.OutputFailed()) return pxfetch::kExitWriteError;
      status = pxfetch::kExitWriteError;
      continue;
    }
    if (failed) continue;
    if (httpError) {
      const std::string reason = pxfetch::EscapeControlBytes(http.ResultString());
      ReportError(0, "the server answered " + std::to_string(http.ResultCode()) +
                         (reason.empty() ? "" : " " + reason));
      status = pxfetch::kExitHttpError;
      continue;
    }
    if (opt.hasWriteOut) {
      const pxfetch::TransferFacts facts{http.ResultCode(), writer.BodyBytes(), current};
      // Standard output also when the bodies go to a file; the sink writes
      // to the same stream when they do not.
      const std::string text = pxfetch::ExpandWriteOut(opt.writeOut, facts);
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        ReportError(0, "cannot write to standard output");
        return pxfetch::kExitWriteError;
      }
    }
  }

  if (!sharedOut.Finish()) {
    ReportError(0, sharedOut.Error());
    return pxfetch::kExitWriteError;
  }
  if (opt.hasWriteOut && std::fflush(stdout) != 0) {
    ReportError(0, "cannot write to standard output");
    return pxfetch::kExitWriteError;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  UseBinaryStandardStreams();
  Options opt;
  try {
    opt = pxfetch::ParseCommandLine(argc, argv);
  } catch (const pxfetch::UsageError& e) {
    std::fprintf(stderr, "pxfetch: %s (see pxfetch --help)\n", e.what());
    return pxfetch::kExitUsage;
  }
  if (opt.help) {
    std::fputs(pxfetch::UsageText().c_str(), stdout);
    return pxfetch::kExitOk;
  }
  if (opt.version) return PrintVersion();
  gQuiet = opt.silent && !opt.showError;
  // What the library cannot catch itself (memory for a request or an
  // answer) still ends as an error, not an abort.
  try {
    return Run(opt);
  } catch (const std::bad_alloc&) {
    ReportError(pxnet::WSAENOBUFS, "out of memory");
    return pxfetch::kExitFailed;
  }
}
