#include "address_parts.h"

#include <algorithm>

#include "peer_text.h"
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

bool UsableAuthority(std::string& address, std::string& refusal) {
  const size_t start = AuthorityStart(address);
  const size_t end = std::min(PathStart(address, start), address.size());
  // Credentials end at the first '@' of the authority, as the client
  // splits it; an IPv6 literal keeps its colons inside brackets.
  const size_t at = address.find('@', start);
  const size_t hostStart = at < end ? at + 1 : start;
  const bool literal6 = hostStart < end && address[hostStart] == '[';
  const size_t bracket = literal6 ? address.find(']', hostStart) : hostStart;
  if (literal6 && (bracket == std::string::npos || bracket >= end)) {
    refusal = "the address's host is not closed with ']'";
    return false;
  }
  const size_t colon = address.find(':', bracket);
  const size_t hostEnd = colon < end ? colon : end;
  if (hostEnd == hostStart) {
    refusal = "the address names no host";
    return false;
  }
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

}  // namespace pxfetch
