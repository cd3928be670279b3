// The proxy of one request when the command line names none: from the
// environment variables command-line clients read, with their exceptions.
#pragma once

#include <string>

namespace pxfetch {

// The proxy address for an address of Scheme ("http" or "https"):
// http_proxy (lower case only: a CGI program gets HTTP_PROXY from a
// request header) for http, https_proxy or HTTPS_PROXY for https, then
// all_proxy or ALL_PROXY. Empty when none is set. Name is set to the
// variable it came from.
std::string ProxyFromEnvironment(const std::string& scheme, std::string& name);

// The exception list of no_proxy or NO_PROXY; HasList is false when
// neither is set.
std::string NoProxyFromEnvironment(bool& hasList);

// True when Host is in List: comma-separated names (a leading dot
// ignored) that match the host or a domain it is in, and addresses that
// match exactly; a List that is "*" alone (spaces around it aside) matches
// every host.
bool NoProxyMatches(const std::string& list, const std::string& host);

}  // namespace pxfetch
