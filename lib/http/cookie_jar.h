// The cookies servers set, each kept with the scope it was set for, and
// the Cookie line a request carries (RFC 6265, and RFC 6265bis for Secure).
// Private to the library.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace pxnet {

struct TCookie {
  std::string Name;  // letter case kept
  std::string Value;
  std::string Domain;  // lower case, without a leading dot
  std::string Path;
  // Sent to Domain alone, not to its subdomains.
  bool HostOnly = true;
  // Sent over https only.
  bool Secure = false;
  bool HttpOnly = false;
  // Seconds since 1970; 0: the cookie ends with the session.
  int64_t Expiry = 0;
  // Order of creation, kept when a cookie is replaced; the cookie's id.
  uint64_t Created = 0;

  bool ExpiredAt(int64_t Now) const { return Expiry != 0 && Expiry <= Now; }
};

// Where a request goes, or the request a reply answers.
struct TCookieRequest {
  std::string Host;  // as in the address; compared without letter case
  std::string Path;  // the address's path, query and all
  bool Https = false;
};

class TCookieJar {
 public:
  // One Set-Cookie value of the reply to Request, stored by RFC 6265 5.3:
  // false when the cookie is refused (malformed, a Domain that does not
  // cover the host or is a public suffix, Secure over http, or one that
  // would shadow a Secure cookie from http). An expiry in the past
  // removes the cookie of its identity.
  bool TakeSetCookie(const std::string& Text, const TCookieRequest& Request, int64_t Now);
  // A cookie from elsewhere (a cookie file), taking the place of the one
  // of its identity (name, domain, path) and its creation order.
  void Put(TCookie Cookie);
  // The Cookie line's content for Request: the cookies that match its
  // host, path and scheme and have not expired, longer paths first, then
  // older ones first; empty when none.
  std::string CookieHeader(const TCookieRequest& Request, int64_t Now) const;
  // Forgets expired cookies; true when any went.
  bool RemoveExpired(int64_t Now);
  bool Remove(uint64_t Id);
  TCookie* Find(uint64_t Id);
  // In creation order.
  const std::list<TCookie>& Cookies() const { return FCookies; }

 private:
  static std::string Identity(const TCookie& Cookie);
  // True when an http reply's cookie would replace or shadow a Secure one.
  bool ShadowsSecureCookie(const TCookie& Cookie) const;
  void RemoveIdentity(const std::string& Key);
  void Erase(std::list<TCookie>::iterator Place);
  void ForgetSecure(std::list<TCookie>::iterator Place);

  std::list<TCookie> FCookies;
  std::unordered_map<std::string, std::list<TCookie>::iterator> FByIdentity;
  std::unordered_map<uint64_t, std::list<TCookie>::iterator> FById;
  // The Secure cookies by name, for the test of http replies.
  std::unordered_multimap<std::string, std::list<TCookie>::iterator> FSecureByName;
  uint64_t FNextId = 1;
};

// RFC 6265 5.1.3: Host is Domain, or a name (not an IP address) ending in
// "." and Domain. Both lower case.
bool CookieDomainMatch(const std::string& Host, const std::string& Domain);
// RFC 6265 5.1.4: the path a cookie is scoped to when it names none.
std::string DefaultCookiePath(const std::string& RequestPath);
bool CookiePathMatch(const std::string& RequestPath, const std::string& CookiePath);
// The path of an address's path and query, "/" when it has none.
std::string RequestPathOf(const std::string& URI);

}  // namespace pxnet
