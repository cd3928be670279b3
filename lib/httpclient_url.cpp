// Address splitting and header unfolding for the HTTP client.
#include <string>

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

bool Contains(const std::string& Value, const std::string& Part) {
  return Value.find(Part) != std::string::npos;
}

bool StartsWith(const std::string& Value, char C) { return !Value.empty() && Value[0] == C; }

}  // namespace

std::string ParseURL(std::string URL, std::string& Prot, std::string& User, std::string& Pass,
                     std::string& Host, std::string& Port, std::string& Path, std::string& Para) {
  Prot = "http";
  User.clear();
  Pass.clear();
  Port = "80";
  Para.clear();

  std::string Rest = URL;
  if (Contains(URL, "://")) {
    Prot = SeparateLeft(URL, "://");
    Rest = SeparateRight(URL, "://");
  }
  const std::string UpperProt = UpperCase(Prot);
  if (UpperProt == "HTTPS") Port = "443";
  if (UpperProt == "FTP") Port = "21";

  // An "@" counts as the end of user information only before the path.
  const size_t At = Rest.find('@');
  const size_t Slash = Rest.find('/');
  if (At != std::string::npos && (Slash == std::string::npos || At < Slash)) {
    const std::string UserPart = SeparateLeft(Rest, "@");
    Rest = SeparateRight(Rest, "@");
    if (Contains(UserPart, ":")) {
      User = SeparateLeft(UserPart, ":");
      Pass = SeparateRight(UserPart, ":");
    } else {
      User = UserPart;
    }
  }

  std::string HostPart = Rest;
  std::string Tail;
  if (Contains(Rest, "/")) {
    HostPart = SeparateLeft(Rest, "/");
    Tail = SeparateRight(Rest, "/");
  }

  if (StartsWith(HostPart, '[')) {
    Host = SeparateLeft(HostPart, "]").substr(1);
    const std::string AfterBracket = SeparateRight(HostPart, "]");
    if (StartsWith(AfterBracket, ':')) Port = AfterBracket.substr(1);
  } else if (Contains(HostPart, ":")) {
    Host = SeparateLeft(HostPart, ":");
    Port = SeparateRight(HostPart, ":");
  } else {
    Host = HostPart;
  }

  if (Contains(Tail, "?")) {
    Path = "/" + SeparateLeft(Tail, "?");
    Para = SeparateRight(Tail, "?");
  } else {
    Path = "/" + Tail;
  }
  if (Host.empty()) Host = "localhost";
  return "/" + Tail;
}

std::string NormalizeHeader(const TStringList& Value, int& Index) {
  std::string S = Value[Index];
  ++Index;
  if (!S.empty()) {
    // The last line is never a continuation: in a header block it is the
    // empty line that closed the block.
    while (Index < Value.Count() - 1) {
      const std::string& T = Value[Index];
      if (T.empty()) break;
      // A TAB counts as a space, so it opens a continuation line too.
      const char First = T[0] == '\t' ? ' ' : T[0];
      if (First != ' ' && First != '"' && First != ':' && First != '=') break;
      std::string Continued = T;
      for (char& C : Continued) {
        if (C == '\t') C = ' ';
      }
      S += " " + Trim(Continued);
      ++Index;
    }
  }
  size_t End = S.size();
  while (End > 0 && static_cast<unsigned char>(S[End - 1]) <= 32) --End;
  S.resize(End);
  return S;
}

}  // namespace pxnet
