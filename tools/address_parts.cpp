#include "address_parts.h"

#include <algorithm>

#include "peer_text.h"
#include "pxnet/idna.h"
#include "pxnet/redirects.h"

namespace pxfetch {

bool SpokenScheme(const std::string& scheme, std::string& refusal) {
  if (pxnet::IsSpokenScheme(scheme)) return true;
  refusal = "unsupported scheme \"" + EscapeControlBytes(scheme) + "\"";
  return false;
}

namespace {

// Where the path, query or fragment begins at or after From (npos: none);
// one pass, as these run for every request.
size_t PathStart(const std::string& address, size_t from) {
  for (size_t i = from; i < address.size(); ++i) {
    if (address[i] == '/' || address[i] == '?' || address[i] == '#') return i;
  }
  return std::string::npos;
}

// The end of the first "://" when it stands ahead of the path, as the
// client splits an address; 0 when there is none.
size_t AuthorityStart(const std::string& address) {
  const size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos || PathStart(address, 0) < schemeEnd) return 0;
  return schemeEnd + 3;
}

}  // namespace

std::string SchemeOf(const std::string& address) {
  const size_t authority = AuthorityStart(address);
  return authority == 0 ? "http" : address.substr(0, authority - 3);
}

std::string AddressRoot(const std::string& address) {
  return address.substr(0, PathStart(address, AuthorityStart(address)));
}

namespace {

// Where the host of an address lies, and where its authority ends.
struct HostSpan {
  size_t start = 0;
  size_t end = 0;
  size_t authorityEnd = 0;
  bool literal6 = false;
};

// False with the reason when an IPv6 literal's bracket is not closed.
bool FindHost(const std::string& address, HostSpan& span, std::string& refusal) {
  const size_t start = AuthorityStart(address);
  span.authorityEnd = std::min(PathStart(address, start), address.size());
  // Credentials end at the first '@' of the authority, as the client
  // splits it; an IPv6 literal keeps its colons inside brackets.
  const size_t at = address.find('@', start);
  span.start = at < span.authorityEnd ? at + 1 : start;
  span.literal6 = span.start < span.authorityEnd && address[span.start] == '[';
  const size_t bracket = span.literal6 ? address.find(']', span.start) : span.start;
  if (span.literal6 && (bracket == std::string::npos || bracket >= span.authorityEnd)) {
    refusal = "the address's host is not closed with ']'";
    return false;
  }
  span.end = std::min(address.find(':', bracket), span.authorityEnd);
  return true;
}

}  // namespace

bool UsableAuthority(std::string& address, std::string& refusal) {
  HostSpan host;
  if (!FindHost(address, host, refusal)) return false;
  if (host.end == host.start) {
    refusal = "the address names no host";
    return false;
  }
  const size_t end = host.authorityEnd;
  const size_t colon = host.end;
  if (colon >= end) return true;
  const std::string port = address.substr(colon + 1, end - colon - 1);
  if (port.empty()) {
    address.erase(colon, 1);
    return true;
  }
  const size_t significant = port.find_first_not_of('0');
  const bool digits = port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || significant == std::string::npos || port.size() - significant > 5 ||
      std::stoi(port) > 65535) {
    refusal = "port number out of range: " + EscapeControlBytes(port);
    return false;
  }
  return true;
}

bool AsciiHostAddress(std::string& address, std::string& refusal) {
  HostSpan host;
  if (!FindHost(address, host, refusal)) return false;
  if (host.literal6) return true;
  const std::string name = address.substr(host.start, host.end - host.start);
  std::string ascii, failure;
  if (!pxnet::HostNameToAscii(name, ascii, failure)) {
    refusal = "host name '" + EscapeControlBytes(name) + "' has no ASCII form: " + failure;
    return false;
  }
  address.replace(host.start, name.size(), ascii);
  return true;
}

}  // namespace pxfetch
