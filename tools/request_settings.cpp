// How pxfetch's options become the client's settings and each request's
// inputs, and which addresses and options it refuses before connecting.
#include "request_settings.h"

#include <algorithm>
#include <fstream>

#include "address_parts.h"
#include "connection_reuse.h"
#include "exit_codes.h"
#include "proxy_environment.h"
#include "pxnet/blocksock.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"
#include "pxnet/version.h"
#include "request_body.h"
#include "tls_options.h"

namespace pxfetch {

namespace {

constexpr const char* kSocksPort = "1080";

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

}  // namespace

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

Options ChooseProxy(const Options& opt, const std::string& address) {
  const pxnet::TURLParts parts = pxnet::ParseURL(address);
  Options proxy;
  // A local socket is reached directly, whatever proxy is given or set.
  if (!opt.unixSocket.empty()) return proxy;
  bool hasList = opt.hasNoProxy;
  const std::string list = hasList ? opt.noProxy : NoProxyFromEnvironment(hasList);
  if (hasList && NoProxyMatches(list, parts.Host)) return proxy;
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
  const std::string value = ProxyFromEnvironment(pxnet::LowerCase(parts.Prot), name);
  try {
    ParseProxy(value, proxy);
  } catch (const UsageError& e) {
    throw UsageError(name + ": " + e.what());
  }
  return proxy;
}

void ApplySettings(const Options& opt, pxnet::THTTPClient& http) {
  http.SetProtocol(opt.protocol);
  if (opt.hasTimeout) {
    http.SetTimeout(opt.timeout);
    // A proxy's negotiation replies get no longer than any other read.
    pxnet::TTCPBlockSocket& sock = *http.Sock();
    if (opt.timeout >= 0) {
      sock.SetSocksTimeout(std::min(sock.SocksTimeout(), opt.timeout));
      sock.SetHTTPTunnelTimeout(std::min(sock.HTTPTunnelTimeout(), opt.timeout));
    }
  }
  // A server that sends nothing for the speed check's window is too slow.
  if (opt.speedLimit > 0 && opt.speedTimeMs > 0)
    http.SetTimeout(http.Timeout() > 0 ? std::min(http.Timeout(), opt.speedTimeMs) : opt.speedTimeMs);
  http.Sock()->SetConnectTimeout(opt.connectTimeoutMs);
  http.Sock()->SetLocalSocketPath(opt.unixSocket);
  http.Sock()->SetLocalSocketAbstract(opt.abstractUnixSocket);
  http.SetExpect100Timeout(opt.expect100TimeoutMs);
  for (const Options::Resolve& r : opt.resolves) http.AddResolve(r.host, r.port, r.address);
  ApplyTlsSettings(opt, *http.Sock()->SSL());
  http.SetDecodeContent(opt.compressed);
  // pxfetch follows redirects itself and writes nothing of their bodies.
  http.SetDecodeRedirectBodies(!opt.followRedirects);
  http.SetUserAgent(opt.hasUserAgent ? opt.userAgent : std::string("pxfetch/") + pxnet::Version());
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
bool PrepareRequest(const Options& opt, bool withBody, bool sameOrigin, pxnet::THTTPClient& http,
                    std::string& failure) {
  http.Clear();
  // An Accept of -H takes the place of the default one.
  if (!opt.hasAccept) http.Headers().Add(opt.hasJson ? "Accept: application/json" : "Accept: */*");
  for (const auto& line : opt.headers) {
    if (!sameOrigin && pxnet::IsOriginBoundHeader(line)) continue;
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
  DropKeepAliveLines(opt, http);
  // The client writes the Expect line itself when it is to wait for the
  // interim reply; without a body or over HTTP/1.0 the line goes as given.
  const bool continues = !opt.expectContinueLine.empty() && withBody && http.Protocol() == "1.1";
  http.SetStatus100(continues);
  if (!opt.expectContinueLine.empty() && !continues) http.Headers().Add(opt.expectContinueLine);
  const bool credentials = opt.hasCredentials && !opt.hasAuthorizationHeader && sameOrigin;
  http.SetUserName(credentials ? opt.user : "");
  http.SetPassword(credentials ? opt.password : "");
  if (withBody) return AttachRequestBody(opt, http, failure);
  if (opt.hasContentType && !opt.contentType.empty())
    http.Headers().Add("Content-Type: " + opt.contentType);
  return true;
}

std::string RequestMethod(const Options& opt) {
  if (!opt.method.empty()) return opt.method;
  if (opt.head) return "HEAD";
  if (!opt.uploadPath.empty()) return "PUT";
  return HasRequestBody(opt) ? "POST" : "GET";
}

std::string WithQuery(const Options& opt, const std::string& address) {
  if (!opt.getQuery || !opt.hasBody) return address;
  return address + (address.find('?') == std::string::npos ? "?" : "&") + opt.body;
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
bool CaFileReadable(const Options& opt, const std::string& address) {
  if (opt.caFile.empty() || !pxnet::SameTextNoCase(SchemeOf(address), "https")) return true;
  return std::ifstream(opt.caFile, std::ios::binary).is_open();
}

int RequestAddress(const std::string& url, std::string& address, std::string& refusal) {
  // Line breaks and NUL are control bytes too: one scan clears the usual
  // address of both.
  const bool suspect = pxnet::HasSpaceOrControlByte(url);
  if (suspect && pxnet::HasLineBreakingByte(url)) {
    refusal = "address contains a line break or NUL byte";
    return kExitBadAddress;
  }
  address = url.substr(0, url.find('#'));
  if (!SpokenScheme(SchemeOf(address), refusal)) return kExitFailed;
  if (suspect && pxnet::HasSpaceOrControlByte(address)) {
    refusal = "address contains a space or control byte";
    return kExitBadAddress;
  }
  return UsableAuthority(address, refusal) && AsciiHostAddress(address, refusal) ? kExitOk : kExitBadAddress;
}

}  // namespace pxfetch
