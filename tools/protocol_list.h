// --proto and --proto-redir: which of pxfetch's schemes a transfer (or a
// redirect) may use, from a comma-separated list of protocol names, each
// after an optional '+' (allow, the default), '-' (deny) or '=' (allow only
// this), with "all" for every protocol.
#pragma once

#include <string>

namespace pxfetch {

struct AllowedSchemes {
  bool http = true;
  bool https = true;
  // Scheme in any case; false for one pxfetch does not fetch at all.
  bool Allows(const std::string& scheme) const;
};

// Applies List to Allowed from left to right. A protocol name other
// clients know but pxfetch does not fetch counts like any other (so "=ftp"
// allows none of http and https); an unknown one is passed over with a
// warning on standard error, but with '=' still clears the list. Throws
// UsageError for a token that is only modifiers or starts with another
// character.
void ApplyProtocolList(const std::string& option, const std::string& list, AllowedSchemes& allowed);

// The message of an address whose scheme is not allowed.
std::string DisabledProtocolText(const std::string& scheme);

}  // namespace pxfetch
