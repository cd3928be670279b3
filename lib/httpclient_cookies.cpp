// The cookie list: filled from Set-Cookie lines, each cookie remembered
// with the host that set it and sent back only to that host.
#include <ctime>
#include <unordered_map>
#include <vector>

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

std::string CookieName(const std::string& Line) { return LowerCase(SeparateLeft(Line, "=")); }

// "Max-Age=0" (or less), or an Expires date in the past. A positive
// Max-Age wins over Expires.
bool Expired(const std::string& Attributes) {
  bool ExpiresPast = false;
  std::string Rest = Attributes;
  while (!Rest.empty()) {
    const std::string Attribute = Trim(FetchBin(Rest, ";"));
    const std::string Name = Trim(SeparateLeft(Attribute, "="));
    const std::string Value = Trim(SeparateRight(Attribute, "="));
    if (SameTextNoCase(Name, "Max-Age")) {
      int32_t Seconds = 0;
      if (StrToIntStrict(Value, Seconds)) return Seconds <= 0;
    } else if (SameTextNoCase(Name, "Expires")) {
      std::tm When{};
      const char* End = strptime(Value.c_str(), "%a, %d %b %Y %H:%M:%S", &When);
      ExpiresPast = End != nullptr && timegm(&When) < std::time(nullptr);
    }
  }
  return ExpiresPast;
}

}  // namespace

// Linear in the number of cookies and lines: names are found through an
// index instead of a search of the list per line.
void THTTPClient::ParseCookies() {
  std::unordered_map<std::string, int> Index;
  for (int i = 0; i < FCookies.Count(); ++i) Index.emplace(CookieName(FCookies[i]), i);
  std::vector<bool> Removed(static_cast<size_t>(FCookies.Count()), false);
  bool AnyRemoved = false;
  const std::string Origin = LowerCase(FHost);
  for (const std::string& Line : FHeaders.Lines()) {
    if (!StartsWithNoCase(Line, "set-cookie:")) continue;
    const std::string Field = SeparateRight(Line, ":");
    const std::string Pair = Trim(SeparateLeft(Field, ";"));
    const std::string Name = Trim(SeparateLeft(Pair, "="));
    const std::string Value = Trim(SeparateRight(Pair, "="));
    const std::string Key = LowerCase(Name);
    const auto Found = Index.find(Key);
    if (Field.find(';') != std::string::npos && Expired(SeparateRight(Field, ";"))) {
      if (Found != Index.end()) {
        Removed[static_cast<size_t>(Found->second)] = AnyRemoved = true;
        Index.erase(Found);
      }
      FCookieHosts.erase(Key);
      continue;
    }
    if (Found != Index.end()) {
      FCookies[Found->second] = Name + "=" + Value;
    } else {
      Index.emplace(Key, FCookies.Count());
      FCookies.Add(Name + "=" + Value);
      Removed.push_back(false);
    }
    FCookieHosts[Key] = Origin;
  }
  if (!AnyRemoved) return;
  TStringList Kept;
  for (int i = 0; i < FCookies.Count(); ++i)
    if (!Removed[static_cast<size_t>(i)]) Kept.Add(FCookies[i]);
  FCookies = std::move(Kept);
}

std::string THTTPClient::CookiesFor(const std::string& Host) const {
  const std::string Target = LowerCase(Host);
  std::string Text;
  for (const std::string& Cookie : FCookies.Lines()) {
    const auto Origin = FCookieHosts.find(CookieName(Cookie));
    if (Origin != FCookieHosts.end() && Origin->second != Target) continue;
    if (!Text.empty()) Text += "; ";
    Text += Cookie;
  }
  return Text;
}

}  // namespace pxnet
