// pxfetch: the command-line front end of pxnet. Fetches each address with
// one THTTPClient, one after the other, and writes the bodies to standard
// output or, in order, to one file. Exit status: 0 when every transfer
// completed, 1 when one failed or was refused, 2 for a bad command line.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "progress_meter.h"
#include "pxfetch_options.h"
#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace {

using pxfetch::Options;
using pxfetch::ProxyKind;

constexpr int kExitTransferFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kSocksPort = "1080";

void ReportError(int code, const std::string& text) {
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

// The settings that stay on the object for every transaction.
void ApplySettings(const Options& opt, pxnet::THTTPClient& http) {
  if (!opt.protocol.empty()) http.SetProtocol(opt.protocol);
  if (opt.proxyKind == ProxyKind::Http) {
    http.SetProxyHost(opt.proxyHost);
    if (!opt.proxyPort.empty()) http.SetProxyPort(opt.proxyPort);
    if (opt.hasProxyCredentials) {
      http.SetProxyUser(opt.proxyUser);
      http.SetProxyPass(opt.proxyPassword);
    }
  } else if (opt.proxyKind != ProxyKind::None) {
    ApplySocksProxy(opt, *http.Sock());
  }
  if (opt.hasCredentials) {
    http.SetUserName(opt.user);
    http.SetPassword(opt.password);
  }
  if (opt.hasTimeout) http.SetTimeout(opt.timeout);
  http.Sock()->SetConnectTimeout(opt.connectTimeoutMs);
  http.SetDeadline(opt.maxTimeMs);
  if (!opt.caFile.empty()) http.Sock()->SSL()->SetCertCAFile(opt.caFile);
  if (opt.insecure) http.Sock()->SSL()->SetVerifyCert(false);
  if (opt.hasUserAgent) http.SetUserAgent(opt.userAgent);
  if (opt.limitRate > 0) http.Sock()->SetMaxRecvBandwidth(opt.limitRate);
}

// Clear() empties headers and body after every transaction, so the request
// inputs go back on before each one.
void PrepareRequest(const Options& opt, pxnet::THTTPClient& http) {
  http.Clear();
  for (const auto& line : opt.headers) http.Headers().Add(line);
  if (opt.hasBody) {
    http.Document().Write(opt.body.data(), static_cast<int64_t>(opt.body.size()));
    http.SetMimeType(opt.hasContentType ? opt.contentType : opt.bodyMimeType);
  } else if (opt.hasContentType) {
    http.Headers().Add("Content-Type: " + opt.contentType);
  }
}

bool WriteResponse(const Options& opt, pxnet::THTTPClient& http, std::FILE* out) {
  if (opt.includeHeaders) {
    const std::string head = http.Headers().Text();
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;
  }
  const auto size = static_cast<size_t>(http.Document().Size());
  return size == 0 || std::fwrite(http.Document().Memory(), 1, size, out) == size;
}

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
  if (pxnet::HasLineBreakingByte(opt.userAgent) || pxnet::HasLineBreakingByte(opt.contentType)) {
    return "header contains a line break or NUL byte";
  }
  return nullptr;
}

// The address as it goes to the library, or false with the reason it is
// refused before anything is sent. Only http and https are spoken, and
// the fragment is for the reader of the page, so it is cut off here.
bool RequestAddress(const std::string& url, std::string& address, std::string& refusal) {
  if (pxnet::HasLineBreakingByte(url)) {
    refusal = "address contains a line break or NUL byte";
    return false;
  }
  address = url.substr(0, url.find('#'));
  std::string prot, user, pass, host, port, path, para;
  pxnet::ParseURL(address, prot, user, pass, host, port, path, para);
  if (!pxnet::SameTextNoCase(prot, "http") && !pxnet::SameTextNoCase(prot, "https")) {
    refusal = "unsupported scheme \"" + prot + "\"";
    return false;
  }
  if (pxnet::HasSpaceOrControlByte(address)) {
    refusal = "address contains a space or control byte";
    return false;
  }
  return true;
}

int Run(const Options& opt) {
  if (const char* refusal = OptionRefusal(opt)) {
    ReportError(0, refusal);
    return kExitUsage;
  }

  std::FILE* out = stdout;
  if (!opt.outputPath.empty()) {
    out = std::fopen(opt.outputPath.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "pxfetch: cannot open '%s': %s\n", opt.outputPath.c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
  }
  static char outBuffer[1 << 20];
  std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);

  try {
    pxnet::EnsureNetModules();
  } catch (const pxnet::ESocketError& e) {
    ReportError(e.ErrorCode(), e.ErrorMessage());
    return kExitTransferFailed;
  }

  const std::string method = !opt.method.empty() ? opt.method : opt.hasBody ? "POST" : "GET";
  pxnet::THTTPClient http;
  ApplySettings(opt, http);
  // Progress goes to a terminal only, and only when the body does not.
  TProgressMeter progress(stderr);
  const bool showProgress = !opt.outputPath.empty() && isatty(fileno(stderr));
  if (showProgress) progress.Attach(*http.Sock());

  bool allCompleted = true;
  for (const auto& url : opt.urls) {
    std::string address, refusal;
    if (!RequestAddress(url, address, refusal)) {
      ReportError(0, refusal);
      allCompleted = false;
      continue;
    }
    PrepareRequest(opt, http);
    if (showProgress) progress.Begin(address);
    const bool completed = http.HTTPMethod(method, address);
    if (showProgress) progress.End();
    if (!completed) {
      const auto* sock = http.Sock();
      if (sock->LastError() != 0) {
        ReportError(sock->LastError(), sock->LastErrorDesc() + SocksContext(*sock));
      } else {
        ReportError(0, "the transfer did not complete (status " +
                           std::to_string(http.ResultCode()) + ")");
      }
      allCompleted = false;
      continue;
    }
    if (!WriteResponse(opt, http, out)) break;
  }

  const bool written = !std::ferror(out) && std::fflush(out) == 0;
  const bool closed = out == stdout || std::fclose(out) == 0;
  if (!written || !closed) {
    const std::string target =
        opt.outputPath.empty() ? "to standard output" : "'" + opt.outputPath + "'";
    std::fprintf(stderr, "pxfetch: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
    return kExitTransferFailed;
  }
  return allCompleted ? 0 : kExitTransferFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  try {
    opt = pxfetch::ParseCommandLine(argc, argv);
  } catch (const pxfetch::UsageError& e) {
    std::fprintf(stderr, "pxfetch: %s (see pxfetch --help)\n", e.what());
    return kExitUsage;
  }
  if (opt.help) {
    std::fputs(pxfetch::UsageText().c_str(), stdout);
    return 0;
  }
  // What the library cannot catch itself (memory for a request or an
  // answer) still ends as an error, not an abort.
  try {
    return Run(opt);
  } catch (const std::bad_alloc&) {
    ReportError(pxnet::WSAENOBUFS, "out of memory");
    return kExitTransferFailed;
  }
}
