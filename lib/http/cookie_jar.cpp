// The cookie jar: what a Set-Cookie may store (RFC 6265 5.3, with RFC
// 6265bis for Secure) and which cookies a request carries (5.4).
#include "cookie_jar.h"

#include <algorithm>
#include <limits>

#include "public_suffix.h"
#include "pxnet/iptext.h"
#include "pxnet/textutil.h"
#include "set_cookie.h"

namespace pxnet {

namespace {

bool IsIPAddress(const std::string& Host) { return IsIP(Host) || IsIP6(Host); }

// A past expiry stays in the past however it was given: 0 would mean a
// session cookie.
int64_t ExpiryOf(const TSetCookie& Parsed, int64_t Now) {
  if (Parsed.HasMaxAge) {
    if (Parsed.MaxAge <= 0) return 1;
    return Parsed.MaxAge > std::numeric_limits<int64_t>::max() - Now ? std::numeric_limits<int64_t>::max()
                                                                     : Now + Parsed.MaxAge;
  }
  if (Parsed.HasExpires) return std::max<int64_t>(Parsed.Expires, 1);
  return 0;
}

// The domain and host-only flag of a cookie from Host (RFC 6265 5.3 steps
// 4 to 6); false when its Domain attribute is refused. A public suffix is
// taken only as the host itself, and then host-only; an IP address is
// always host-only.
bool ScopeToDomain(const std::string& Attribute, const std::string& Host, TCookie& Cookie) {
  Cookie.Domain = Host;
  Cookie.HostOnly = true;
  if (Attribute.empty() || Attribute == Host) {
    Cookie.HostOnly = Attribute.empty() || IsIPAddress(Host) || IsPublicSuffix(Host);
    return true;
  }
  if (IsPublicSuffix(Attribute) || !CookieDomainMatch(Host, Attribute)) return false;
  Cookie.Domain = Attribute;
  Cookie.HostOnly = false;
  return true;
}

}  // namespace

bool CookieDomainMatch(const std::string& Host, const std::string& Domain) {
  if (Domain.empty() || Host.size() < Domain.size()) return false;
  if (Host == Domain) return true;
  const size_t Dot = Host.size() - Domain.size() - 1;
  return Host.size() > Domain.size() + 1 && Host[Dot] == '.' &&
         Host.compare(Dot + 1, Domain.size(), Domain) == 0 && !IsIPAddress(Host);
}

std::string RequestPathOf(const std::string& URI) {
  const std::string Path = URI.substr(0, URI.find_first_of("?#"));
  return Path.empty() || Path[0] != '/' ? "/" : Path;
}

std::string DefaultCookiePath(const std::string& RequestPath) {
  if (RequestPath.empty() || RequestPath[0] != '/') return "/";
  const size_t Last = RequestPath.rfind('/');
  return Last == 0 ? "/" : RequestPath.substr(0, Last);
}

bool CookiePathMatch(const std::string& RequestPath, const std::string& CookiePath) {
  if (RequestPath == CookiePath) return true;
  if (CookiePath.empty() || RequestPath.compare(0, CookiePath.size(), CookiePath) != 0) return false;
  return CookiePath.back() == '/' || RequestPath[CookiePath.size()] == '/';
}

bool TCookieJar::TakeSetCookie(const std::string& Text, const TCookieRequest& Request, int64_t Now) {
  TSetCookie Parsed;
  if (!ParseSetCookie(Text, Parsed)) return false;
  // A Secure cookie set over http could be read or replaced by anyone on
  // the way; RFC 6265bis refuses it.
  if (Parsed.Secure && !Request.Https) return false;
  TCookie Cookie;
  Cookie.Name = Parsed.Name;
  Cookie.Value = Parsed.Value;
  if (!ScopeToDomain(Parsed.Domain, LowerCase(Request.Host), Cookie)) return false;
  Cookie.Path = Parsed.Path.empty() ? DefaultCookiePath(RequestPathOf(Request.Path)) : Parsed.Path;
  Cookie.Secure = Parsed.Secure;
  Cookie.HttpOnly = Parsed.HttpOnly;
  Cookie.Expiry = ExpiryOf(Parsed, Now);
  if (!Request.Https && ShadowsSecureCookie(Cookie)) return false;
  if (Cookie.ExpiredAt(Now)) {
    RemoveIdentity(Identity(Cookie));
    return true;
  }
  Put(std::move(Cookie));
  return true;
}

// RFC 6265bis 5.7 step 16: over http no cookie may take the place of a
// Secure one of its name, nor stand beside it for the same requests.
bool TCookieJar::ShadowsSecureCookie(const TCookie& Cookie) const {
  const auto [First, Last] = FSecureByName.equal_range(Cookie.Name);
  return std::any_of(First, Last, [&](const auto& Entry) {
    const TCookie& Old = *Entry.second;
    return (CookieDomainMatch(Old.Domain, Cookie.Domain) || CookieDomainMatch(Cookie.Domain, Old.Domain)) &&
           CookiePathMatch(Cookie.Path, Old.Path);
  });
}

std::string TCookieJar::Identity(const TCookie& Cookie) {
  std::string Key = Cookie.Name;
  Key.append(1, '\0').append(Cookie.Domain).append(1, '\0').append(Cookie.Path);
  return Key;
}

void TCookieJar::Put(TCookie Cookie) {
  const std::string Key = Identity(Cookie);
  if (const auto Found = FByIdentity.find(Key); Found != FByIdentity.end()) {
    const auto Place = Found->second;
    ForgetSecure(Place);
    Cookie.Created = Place->Created;
    *Place = std::move(Cookie);
    if (Place->Secure) FSecureByName.emplace(Place->Name, Place);
    return;
  }
  Cookie.Created = FNextId++;
  const auto Place = FCookies.insert(FCookies.end(), std::move(Cookie));
  FByIdentity.emplace(Key, Place);
  FById.emplace(Place->Created, Place);
  if (Place->Secure) FSecureByName.emplace(Place->Name, Place);
}

void TCookieJar::ForgetSecure(std::list<TCookie>::iterator Place) {
  if (!Place->Secure) return;
  const auto [First, Last] = FSecureByName.equal_range(Place->Name);
  for (auto Entry = First; Entry != Last; ++Entry) {
    if (Entry->second == Place) {
      FSecureByName.erase(Entry);
      return;
    }
  }
}

void TCookieJar::Erase(std::list<TCookie>::iterator Place) {
  ForgetSecure(Place);
  FByIdentity.erase(Identity(*Place));
  FById.erase(Place->Created);
  FCookies.erase(Place);
}

void TCookieJar::RemoveIdentity(const std::string& Key) {
  if (const auto Found = FByIdentity.find(Key); Found != FByIdentity.end()) Erase(Found->second);
}

bool TCookieJar::Remove(uint64_t Id) {
  const auto Found = FById.find(Id);
  if (Found == FById.end()) return false;
  Erase(Found->second);
  return true;
}

TCookie* TCookieJar::Find(uint64_t Id) {
  const auto Found = FById.find(Id);
  return Found == FById.end() ? nullptr : &*Found->second;
}

bool TCookieJar::RemoveExpired(int64_t Now) {
  bool Any = false;
  for (auto Place = FCookies.begin(); Place != FCookies.end();) {
    const auto Next = std::next(Place);
    if (Place->ExpiredAt(Now)) {
      Erase(Place);
      Any = true;
    }
    Place = Next;
  }
  return Any;
}

std::string TCookieJar::CookieHeader(const TCookieRequest& Request, int64_t Now) const {
  const std::string Host = LowerCase(Request.Host);
  const std::string Path = RequestPathOf(Request.Path);
  std::vector<const TCookie*> Sent;
  for (const TCookie& Cookie : FCookies) {
    if (Cookie.ExpiredAt(Now) || (Cookie.Secure && !Request.Https)) continue;
    if (Cookie.HostOnly ? Host != Cookie.Domain : !CookieDomainMatch(Host, Cookie.Domain)) continue;
    if (CookiePathMatch(Path, Cookie.Path)) Sent.push_back(&Cookie);
  }
  // The list is in creation order already.
  std::stable_sort(Sent.begin(), Sent.end(),
                   [](const TCookie* A, const TCookie* B) { return A->Path.size() > B->Path.size(); });
  std::string Text;
  for (const TCookie* Cookie : Sent) {
    if (!Text.empty()) Text += "; ";
    Text.append(Cookie->Name).append(1, '=').append(Cookie->Value);
  }
  return Text;
}

}  // namespace pxnet
