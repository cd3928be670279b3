// The rules of following a redirect (pxnet/redirects.h).
#include "pxnet/redirects.h"

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Removes "." and ".." segments from an absolute path.
std::string RemoveDotSegments(const std::string& Path) {
  // Out grows by whole segments and ".." cuts the last one off: "/a/b/../c" goes through "/a",
  // "/a/b" and "/a" to "/a/c".
  std::string Out;
  size_t From = 0;
  while (From < Path.size()) {
    size_t To = Path.find('/', From + 1);
    if (To == std::string::npos) To = Path.size();
    const std::string Segment = Path.substr(From, To - From);  // "/name"
    if (Segment == "/.") {
      // A dot segment at the end names a directory, so its slash is kept: "/a/." becomes "/a/".
      if (To == Path.size()) Out += '/';
    } else if (Segment == "/..") {
      const auto Slash = Out.rfind('/');
      // At the top there is nothing left to cut, so extra ".." segments are dropped: "/../a" gives
      // "/a".
      Out.erase(Slash == std::string::npos ? 0 : Slash);
      if (To == Path.size()) Out += '/';
    } else {
      Out += Segment;
    }
    From = To;
  }
  return Out.empty() ? "/" : Out;
}

// "scheme://authority" of an address, and the rest (path and query).
void SplitAtPath(const std::string& Address, std::string& Root, std::string& Rest) {
  const auto Scheme = Address.find("://");
  const size_t Authority = Scheme == std::string::npos ? 0 : Scheme + 3;
  const auto PathStart = Address.find_first_of("/?", Authority);
  Root = Address.substr(0, PathStart);
  Rest = PathStart == std::string::npos ? "/" : Address.substr(PathStart);
  if (Rest.front() == '?') Rest.insert(0, "/");
}

}  // namespace

bool IsRedirectStatus(int Status) {
  return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308;
}

// Returns an empty text when a character that no scheme may hold comes before the first colon, as
// in "/a:b". "host:80" reads as scheme "host", since the syntax alone decides.
std::string ReferenceScheme(const std::string& Reference) {
  for (size_t i = 0; i < Reference.size(); ++i) {
    const char C = Reference[i];
    if (C == ':') return Reference.substr(0, i);
    const bool Letter = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
    const bool DigitOrMark = (C >= '0' && C <= '9') || C == '+' || C == '-' || C == '.';
    if (!Letter && (i == 0 || !DigitOrMark)) break;
  }
  return "";
}

std::string ResolveLocation(const std::string& Base, const std::string& Location) {
  // The fragment is cut off first, so a '?' or ':' inside it cannot be taken for part of the
  // address.
  const std::string Target = Location.substr(0, Location.find('#'));
  if (!ReferenceScheme(Target).empty()) return Target;
  std::string Root, Rest;
  SplitAtPath(Base, Root, Rest);
  if (Target.starts_with("//")) return Root.substr(0, Root.find("://") + 1) + Target;
  const std::string Path = Rest.substr(0, Rest.find('?'));
  if (Target.empty()) return Root + Rest;
  if (Target.front() == '?') return Root + Path + Target;
  const std::string Merged =
      Target.front() == '/' ? Target : Path.substr(0, Path.rfind('/') + 1) + Target;
  const auto Query = Merged.find('?');
  const std::string Tail = Query == std::string::npos ? "" : Merged.substr(Query);
  return Root + RemoveDotSegments(Merged.substr(0, Query)) + Tail;
}

bool IsSpokenScheme(const std::string& Scheme) {
  return SameTextNoCase(Scheme, "http") || SameTextNoCase(Scheme, "https");
}

bool RedirectTarget(const std::string& Base, const std::string& Location, std::string& Target,
                    std::string& Refusal) {
  // The scheme is read by its syntax first: what is shown of it holds
  // scheme characters only.
  const std::string Scheme = ReferenceScheme(Location);
  if (!Scheme.empty()) {
    if (!IsSpokenScheme(Scheme)) {
      Refusal = "unsupported scheme \"" + Scheme + "\"";
      return false;
    }
    // A scheme without "//" is refused, such as "http:page". The colon is known to be there, so
    // the position is within the text even for a bare "http:".
    if (Location.compare(Scheme.size() + 1, 2, "//") != 0) {
      Refusal = "no host after \"" + Scheme + ":\"";
      return false;
    }
  }
  Target = ResolveLocation(Base, Location);
  return true;
}

bool IsOriginBoundHeader(const std::string& HeaderLine) {
  const std::string Name = LowerCase(Trim(HeaderLine.substr(0, HeaderLine.find(':'))));
  return Name == "authorization" || Name == "cookie";
}

TRedirectedRequest RequestAfterRedirect(int Status, const std::string& Method, bool WithBody) {
  // 303 turns every method but HEAD into GET, while 301 and 302 do so when there is a body to
  // drop. A 302 to a POST with a body becomes GET, one to a DELETE without a body stays DELETE,
  // and 307 and 308 change nothing.
  const bool ToGet = (Status == 303 && !SameTextNoCase(Method, "HEAD")) ||
                     ((Status == 301 || Status == 302) && WithBody);
  if (ToGet) return {"GET", false};
  return {Method, WithBody};
}

// Scheme and host are lowered so that two addresses differing just in letter case there give the
// same origin text.
std::string AddressOrigin(const std::string& Address) {
  const TURLParts Parts = ParseURL(Address);
  return LowerCase(Parts.Prot) + "://" + LowerCase(Parts.Host) + ":" + Parts.Port;
}

}  // namespace pxnet
