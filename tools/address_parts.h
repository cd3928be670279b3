// The parts of an address pxfetch looks at before the client does: the
// scheme it checks, and the root its proxy choice goes by.
#pragma once

#include <string>

namespace pxfetch {

// True for the schemes pxfetch speaks, http and https in any letter case;
// else false, with Refusal naming Scheme (escaped, as it is shown).
bool SpokenScheme(const std::string& scheme, std::string& refusal);

// The scheme as the client reads it from an address: what comes before a
// "://" that stands ahead of the path, query and fragment, else "http".
std::string SchemeOf(const std::string& address);
// The address up to the end of its authority: two addresses with the same
// root have the same scheme, credentials, host and port.
std::string AddressRoot(const std::string& address);
// True when the address names a host and, if it names a port, one from 1
// to 65535 in decimal digits; else false with the reason. A ':' with no
// port after it is dropped from Address, so the scheme's port applies.
bool UsableAuthority(std::string& address, std::string& refusal);
// The address with its host name in the ASCII form that lookups, --resolve
// entries, the Host line and TLS names go by; false with the reason for a
// name that has none.
bool AsciiHostAddress(std::string& address, std::string& refusal);

}  // namespace pxfetch
