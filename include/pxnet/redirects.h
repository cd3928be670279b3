// The rules of following a redirect: where a Location header leads from
// the current address, what becomes of the method and the body, and what
// goes only to the origin the caller named.
#pragma once

#include <string>

#include "pxnet/export.h"

namespace pxnet {

// 301, 302, 303, 307 and 308 move the request elsewhere.
PXNET_API bool IsRedirectStatus(int Status);

// The scheme of a URI reference as RFC 3986 reads it: ALPHA *( ALPHA /
// DIGIT / "+" / "-" / "." ) followed by ":". Empty for a relative
// reference: "localhost:80/x" names the scheme "localhost", while
// "./localhost:80/x" and "1x:y" are paths.
PXNET_API std::string ReferenceScheme(const std::string& Reference);

// Location resolved against Base as a browser does: an absolute address
// (one with a scheme of its own), "//host/path", "/path", "?query", or a
// path relative to Base's folder, with "." and ".." segments removed. A
// fragment is dropped.
PXNET_API std::string ResolveLocation(const std::string& Base, const std::string& Location);

// http and https, in any letter case: the schemes the client speaks.
PXNET_API bool IsSpokenScheme(const std::string& Scheme);

// Where Location leads from Base, or false with Refusal when it cannot be
// followed: a scheme of its own other than http and https, or http or
// https without the "//" of an authority after the colon ("http:x").
PXNET_API bool RedirectTarget(const std::string& Base, const std::string& Location,
                              std::string& Target, std::string& Refusal);

// A request header line that goes only to the origin the caller named:
// Authorization and Cookie (the name in any letter case, blanks around it
// ignored).
PXNET_API bool IsOriginBoundHeader(const std::string& HeaderLine);

// 301 and 302 turn a request with a body, and 303 any request but HEAD,
// into a GET without body; 307 and 308 keep method and body.
struct TRedirectedRequest {
  std::string Method;
  bool WithBody = false;
};
PXNET_API TRedirectedRequest RequestAfterRedirect(int Status, const std::string& Method, bool WithBody);

// The scheme, host and port of an address, lower-cased, with the port
// filled in: credentials go only where this stays the same.
PXNET_API std::string AddressOrigin(const std::string& Address);

}  // namespace pxnet
