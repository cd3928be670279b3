// Address splitting and header unfolding for the HTTP client.
#include <algorithm>
#include <cstddef>
#include <string>

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"
#include "trimmed_view.h"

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
  if (P.Host.empty()) P.Host = "localhost";
  P.URI = "/" + Tail;
  return P;
}

namespace {

// Index is just past S, the line taken from Value.
std::string JoinContinuations(std::string S, const TStringList& Value, int& Index) {
  if (!S.empty()) {
    // The last line is never a continuation: in a header block it is the
    // empty line that closed the block.
    while (Index < Value.Count() - 1) {
      const std::string& T = Value[Index];
      if (T.empty()) break;
      // A TAB counts as a space, so it opens a continuation line too.
      const char First = T[0] == '\t' ? ' ' : T[0];
      if (First != ' ' && First != '"' && First != ':' && First != '=') break;
      // Trimmed, with its inner TABs as spaces.
      S += ' ';
      const size_t Joined = S.size();
      S.append(TrimmedView(T));
      std::replace(S.begin() + static_cast<std::ptrdiff_t>(Joined), S.end(), '\t', ' ');
      ++Index;
    }
  }
  size_t End = S.size();
  while (End > 0 && static_cast<unsigned char>(S[End - 1]) <= 32) --End;
  S.resize(End);
  return S;
}

}  // namespace

std::string NormalizeHeader(const TStringList& Value, int& Index) {
  const std::string& First = Value[Index++];
  return JoinContinuations(First, Value, Index);
}

std::string TakeNormalizedHeader(TStringList& Value, int& Index) {
  std::string& First = Value[Index++];
  return JoinContinuations(std::move(First), Value, Index);
}

}  // namespace pxnet
