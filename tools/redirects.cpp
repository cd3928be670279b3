/*
 * Works out where a redirect leads and what the next request looks like. RedirectTarget is the
 * gate: it refuses a Location that cannot be followed and hands the rest to ResolveLocation, which
 * splits the base address, merges the paths and removes dot segments. RequestAfterRedirect settles
 * method and body, while Origin, SchemeOf and AddressRoot reduce an address to the part that
 * callers compare. No state is kept between calls, so their order is free.
 */
#include "redirects.h"

#include "peer_text.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

// Removes "." and ".." segments from an absolute path.
std::string RemoveDotSegments(const std::string& path) {
  std::string out;
  size_t from = 0;
  while (from < path.size()) {
    // The search starts one past the segment's own slash, so "/a/b" yields "/a" and then "/b".
    size_t to = path.find('/', from + 1);
    if (to == std::string::npos) to = path.size();
    const std::string segment = path.substr(from, to - from);  // "/name"
    if (segment == "/.") {
      // A dot segment at the very end still names a folder, so its slash stays: "/a/." becomes
      // "/a/".
      if (to == path.size()) out += '/';
    } else if (segment == "/..") {
      const auto slash = out.rfind('/');
      // At the root there is nothing left to take away, and ".." is dropped: "/../x" becomes "/x".
      out.erase(slash == std::string::npos ? 0 : slash);
      if (to == path.size()) out += '/';
    } else {
      out += segment;
    }
    from = to;
  }
  return out.empty() ? "/" : out;
}

// "scheme://authority" of an address, and the rest (path and query).
void SplitAddress(const std::string& address, std::string& root, std::string& rest) {
  const auto scheme = address.find("://");
  const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  const auto pathStart = address.find_first_of("/?", authority);
  root = address.substr(0, pathStart);
  rest = pathStart == std::string::npos ? "/" : address.substr(pathStart);
  if (rest.front() == '?') rest.insert(0, "/");
}

}  // namespace

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string ReferenceScheme(const std::string& reference) {
  for (size_t i = 0; i < reference.size(); ++i) {
    const char c = reference[i];
    if (c == ':') return reference.substr(0, i);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digitOrMark = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // A mark or digit cannot come first, and a '/' or '?' ahead of the colon ends the search, so
    // "a/b:c" has no scheme.
    if (!letter && (i == 0 || !digitOrMark)) break;
  }
  return "";
}

std::string ResolveLocation(const std::string& base, const std::string& location) {
  const std::string target = location.substr(0, location.find('#'));
  if (!ReferenceScheme(target).empty()) return target;
  std::string root, rest;
  SplitAddress(base, root, rest);
  if (target.starts_with("//")) return root.substr(0, root.find("://") + 1) + target;
  const std::string path = rest.substr(0, rest.find('?'));
  // Empty here also means that Location was a fragment alone; it leads back to the base, query
  // included.
  if (target.empty()) return root + rest;
  if (target.front() == '?') return root + path + target;
  // A relative path replaces what follows the last slash: "c" against "/a/b" gives "/a/c".
  std::string merged = target.front() == '/' ? target : path.substr(0, path.rfind('/') + 1) + target;
  // The query is set aside first, since dots in it are data: "/a/../b?x=/../y" becomes
  // "/b?x=/../y".
  const auto query = merged.find('?');
  const std::string tail = query == std::string::npos ? "" : merged.substr(query);
  return root + RemoveDotSegments(merged.substr(0, query)) + tail;
}

bool SpokenScheme(const std::string& scheme, std::string& refusal) {
  if (pxnet::SameTextNoCase(scheme, "http") || pxnet::SameTextNoCase(scheme, "https")) return true;
  refusal = "unsupported scheme \"" + EscapeControlBytes(scheme) + "\"";
  return false;
}

bool RedirectTarget(const std::string& base, const std::string& location, std::string& target,
                    std::string& refusal) {
  // The scheme is read by its syntax first: what is shown of it holds
  // scheme characters only.
  const std::string scheme = ReferenceScheme(location);
  if (!scheme.empty()) {
    if (!SpokenScheme(scheme, refusal)) return false;
    // The position is just past the colon and at most the length of location, so a bare "http:"
    // compares as unequal and does not throw.
    if (location.compare(scheme.size() + 1, 2, "//") != 0) {
      refusal = "no host after \"" + scheme + ":\"";
      return false;
    }
  }
  target = ResolveLocation(base, location);
  return true;
}

bool StaysWithGivenOrigin(const std::string& headerLine) {
  const std::string name = pxnet::LowerCase(pxnet::Trim(headerLine.substr(0, headerLine.find(':'))));
  return name == "authorization" || name == "cookie";
}

NextRequest RequestAfterRedirect(int status, const std::string& method, bool withBody) {
  // A POST with a body answered by 302 becomes GET without one, while a DELETE without a body
  // stays DELETE; after 303 that DELETE becomes GET too.
  const bool toGet = (status == 303 && !pxnet::SameTextNoCase(method, "HEAD")) ||
                     ((status == 301 || status == 302) && withBody);
  if (toGet) return {"GET", false};
  return {method, withBody};
}

std::string Origin(const std::string& address) {
  std::string prot, user, pass, host, port, path, para;
  pxnet::ParseURL(address, prot, user, pass, host, port, path, para);
  return pxnet::LowerCase(prot) + "://" + pxnet::LowerCase(host) + ":" + port;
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
  // A found authority starts at 3 or later, which leaves 0 free to mean none; taking 3 off again
  // gives the scheme's end.
  return authority == 0 ? "http" : address.substr(0, authority - 3);
}

std::string AddressRoot(const std::string& address) {
  // The search starts behind "://", whose slashes would otherwise pass for the path; without a
  // path the whole address is returned.
  return address.substr(0, PathStart(address, AuthorityStart(address)));
}

}  // namespace pxfetch
