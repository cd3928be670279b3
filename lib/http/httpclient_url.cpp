// Address splitting for the HTTP client.
#include <string>

#include "pxnet/httpclient.h"
#include "pxnet/idna.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

bool Contains(const std::string& Value, const std::string& Part) {
  return Value.find(Part) != std::string::npos;
}

bool StartsWith(const std::string& Value, char C) { return !Value.empty() && Value[0] == C; }

}  // namespace

TURLParts ParseURL(const std::string& URL) {
  TURLParts P;
  P.Prot = "http";
  P.Port = "80";

  // A "://" counts as the end of the scheme only before the path, query or
  // fragment: "H/?u=http://B/" is a request to H.
  std::string Rest = URL;
  const size_t SchemeEnd = URL.find("://");
  if (SchemeEnd != std::string::npos && SchemeEnd <= URL.find_first_of("/?#")) {
    P.Prot = URL.substr(0, SchemeEnd);
    Rest = URL.substr(SchemeEnd + 3);
  }
  const std::string UpperProt = UpperCase(P.Prot);
  if (UpperProt == "HTTPS") P.Port = "443";
  if (UpperProt == "FTP") P.Port = "21";

  // The authority ends at the first "/", "?" or "#"; an "@" after that is
  // part of the path, query or fragment, never user information.
  size_t AuthorityEnd = Rest.find_first_of("/?#");
  const size_t At = Rest.find('@');
  if (At != std::string::npos && At < AuthorityEnd) {
    const std::string UserPart = Rest.substr(0, At);
    Rest = Rest.substr(At + 1);
    AuthorityEnd = Rest.find_first_of("/?#");
    if (Contains(UserPart, ":")) {
      P.User = SeparateLeft(UserPart, ":");
      P.Pass = SeparateRight(UserPart, ":");
    } else {
      P.User = UserPart;
    }
  }

  // The tail is what follows the authority's "/", or the query or fragment
  // itself when no "/" comes first ("H?q=1" asks for "/?q=1").
  std::string HostPart = Rest;
  std::string Tail;
  if (AuthorityEnd != std::string::npos) {
    HostPart = Rest.substr(0, AuthorityEnd);
    Tail = Rest.substr(Rest[AuthorityEnd] == '/' ? AuthorityEnd + 1 : AuthorityEnd);
  }

  if (StartsWith(HostPart, '[')) {
    P.Host = SeparateLeft(HostPart, "]").substr(1);
    const std::string AfterBracket = SeparateRight(HostPart, "]");
    if (StartsWith(AfterBracket, ':')) P.Port = AfterBracket.substr(1);
  } else if (Contains(HostPart, ":")) {
    P.Host = SeparateLeft(HostPart, ":");
    P.Port = SeparateRight(HostPart, ":");
  } else {
    P.Host = HostPart;
  }

  if (Contains(Tail, "?")) {
    P.Path = "/" + SeparateLeft(Tail, "?");
    P.Para = SeparateRight(Tail, "?");
  } else {
    P.Path = "/" + Tail;
  }
  P.Host = P.Host.empty() ? "localhost" : AsciiHostName(P.Host);
  P.URI = "/" + Tail;
  return P;
}

}  // namespace pxnet
