#include "address_parts.h"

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

}  // namespace pxfetch
