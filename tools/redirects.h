// Following a redirect: where the Location header points from the current
// address, and what becomes of the method and the body.
#pragma once

#include <string>

namespace pxfetch {

// 301, 302, 303, 307 and 308 move the request elsewhere.
bool IsRedirectStatus(int status);

// The scheme of a URI reference as RFC 3986 reads it: ALPHA *( ALPHA /
// DIGIT / "+" / "-" / "." ) followed by ":". Empty for a relative
// reference: "localhost:80/x" names the scheme "localhost", while
// "./localhost:80/x" and "1x:y" are paths.
std::string ReferenceScheme(const std::string& reference);

// Location resolved against Base as a browser does: an absolute address
// (one with a scheme of its own), "//host/path", "/path", "?query", or a
// path relative to Base's folder, with "." and ".." segments removed. A
// fragment is dropped.
std::string ResolveLocation(const std::string& base, const std::string& location);

// True for the schemes pxfetch speaks, http and https in any letter case;
// else false, with Refusal naming Scheme (escaped, as it is shown).
bool SpokenScheme(const std::string& scheme, std::string& refusal);

// Where Location leads from Base, or false with Refusal when it cannot be
// followed: a scheme of its own other than http and https, or http or
// https without the "//" of an authority after the colon ("http:x").
bool RedirectTarget(const std::string& base, const std::string& location, std::string& target,
                    std::string& refusal);

// A header line given with -H that goes only to the origin of the address
// given: Authorization and Cookie (the name in any letter case, blanks
// around it ignored).
bool StaysWithGivenOrigin(const std::string& headerLine);

// 301, 302 and 303 turn a request with a body (and 303 any but HEAD) into
// a GET without body; 307 and 308 keep method and body.
struct NextRequest {
  std::string method;
  bool withBody = false;
};
NextRequest RequestAfterRedirect(int status, const std::string& method, bool withBody);

// The scheme, host and port of an address, lower-cased, with the port
// filled in: credentials go only where this stays the same.
std::string Origin(const std::string& address);

// The scheme as the client reads it from an address: what comes before a
// "://" that stands ahead of the path, query and fragment, else "http".
std::string SchemeOf(const std::string& address);
// The address up to the end of its authority: two addresses with the same
// root have the same scheme, credentials, host and port.
std::string AddressRoot(const std::string& address);

}  // namespace pxfetch
