// The cookie jar in memory: what each Set-Cookie line stores (or why it
// is refused), how cookies of one name, domain and path replace each
// other, and which cookies each request carries, in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cookie_jar.h"

using pxnet::TCookie;
using pxnet::TCookieJar;
using pxnet::TCookieRequest;

namespace {

// The clock handed to the jar in all these tests, so the expiries in the tables are exact:
// Max-Age=100 gives 1700000100. An expiry of 0 marks a cookie without an end; it is still sent at
// kNow, though 0 is smaller.
constexpr int64_t kNow = 1700000000;

// A record as one line: "name=value domain[*] path [secure] [httponly]
// expiry", a "*" after the domain for a cookie its subdomains share.
std::string Describe(const TCookie& C) {
  // HostOnly is printed inverted: the star appears when it is false. Value and flags are all in
  // the text, so comparing two lines compares the whole record.
  return C.Name + "=" + C.Value + " " + C.Domain + (C.HostOnly ? "" : "*") + " " + C.Path +
         (C.Secure ? " secure" : "") + (C.HttpOnly ? " httponly" : "") + " " + std::to_string(C.Expiry);
}

// Keeps the order in which the jar holds its cookies, so a comparison with an expected list also
// checks positions, such as that of a cookie replaced in place.
std::vector<std::string> Contents(const TCookieJar& Jar) {
  std::vector<std::string> Lines;
  for (const TCookie& C : Jar.Cookies()) Lines.push_back(Describe(C));
  return Lines;
}

TCookieRequest From(const std::string& Url) {
  const bool Https = Url.rfind("https://", 0) == 0;
  const std::string Rest = Url.substr(Https ? 8 : 7);
  const size_t Slash = Rest.find('/');
  // With no slash, Slash is npos and substr(0, npos) is the whole rest, so the host is still right
  // and the path falls back to "/".
  return {Rest.substr(0, Slash), Slash == std::string::npos ? "/" : Rest.substr(Slash), Https};
}

// An expected record is never empty text, as Describe writes at least its separators, so "" is
// free to stand for a refusal.
struct TStoreCase {
  const char* Url;
  const char* SetCookie;
  const char* Stored;  // "" when refused
};

// Each Set-Cookie line alone into an empty jar: taken and stored as the
// row says, or refused and nothing stored.
void ExpectEachStoredAlone(const std::vector<TStoreCase>& Cases) {
  for (const TStoreCase& Case : Cases) {
    // A new jar for each row: a cookie left from an earlier row could be replaced or could block
    // this one, and the result would depend on the order of the table.
    TCookieJar Jar;
    const bool Taken = Jar.TakeSetCookie(Case.SetCookie, From(Case.Url), kNow);
    const std::string Expected = Case.Stored;
    // The answer and the contents are checked apart, so a line that is refused but stored, or
    // taken but lost, fails as well.
    EXPECT_EQ(Taken, !Expected.empty()) << Case.Url << " " << Case.SetCookie;
    EXPECT_EQ(Contents(Jar), Expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{Expected})
        << Case.Url << " " << Case.SetCookie;
  }
}

}  // namespace

// Each Set-Cookie line alone in an empty jar.
TEST(CookieJar, SetCookieLinesAreStoredWithTheirScope) {
  // Without a usable Path the cookie gets the request's path up to its last slash, the query left
  // out: "/ck/page" gives /ck, "/top" gives /, "/d/e/?q=/x/y" gives /d/e. A Domain must be the
  // host or a parent at a dot, so "ample.test" fails. Max-Age wins over Expires, and one that is
  // no number is ignored. Secure over http is refused.
  const std::vector<TStoreCase> Cases = {
      {"http://www.example.test/ck/page", "a=1", "a=1 www.example.test /ck 0"},
      {"http://www.example.test/ck/page", " a = 1 ; Path=/elsewhere", "a=1 www.example.test /elsewhere 0"},
      {"http://www.example.test/ck/page", "a=1; Path=relative", "a=1 www.example.test /ck 0"},
      {"http://www.example.test/ck/page", "a=1; Path=/a; Path=/b", "a=1 www.example.test /b 0"},
      {"http://www.example.test/", "a=1", "a=1 www.example.test / 0"},
      {"http://www.example.test/top", "a=1", "a=1 www.example.test / 0"},
      {"http://www.example.test/d/e/?q=/x/y", "a=1", "a=1 www.example.test /d/e 0"},
      {"http://WWW.Example.Test/", "Mixed=Case", "Mixed=Case www.example.test / 0"},
      {"http://www.example.test/", "a=1; Domain=example.test", "a=1 example.test* / 0"},
      {"http://www.example.test/", "a=1; Domain=.Example.TEST", "a=1 example.test* / 0"},
      {"http://www.example.test/", "a=1; Domain=www.example.test", "a=1 www.example.test* / 0"},
      {"http://www.example.test/", "a=1; Domain=", "a=1 www.example.test / 0"},
      {"http://www.example.test/", "a=1; Domain=other.test", ""},
      {"http://www.example.test/", "a=1; Domain=sub.www.example.test", ""},
      {"http://www.example.test/", "a=1; Domain=ample.test", ""},
      {"http://www.example.test/", "a=1; Domain=test", ""},
      {"http://localhost/", "a=1; Domain=localhost", "a=1 localhost / 0"},
      {"http://127.0.0.1/", "a=1; Domain=127.0.0.1", "a=1 127.0.0.1 / 0"},
      {"http://127.0.0.1/", "a=1; Domain=0.0.1", ""},
      {"http://www.example.test/", "s=1; Secure", ""},
      {"https://www.example.test/", "s=1; secure", "s=1 www.example.test / secure 0"},
      {"http://www.example.test/", "h=1; HttpOnly; Max-Age=100", "h=1 www.example.test / httponly 1700000100"},
      {"http://www.example.test/", "e=1; Expires=Wed, 01 Jan 2200 00:00:00 GMT", "e=1 www.example.test / 7258118400"},
      {"http://www.example.test/", "m=1; Max-Age=50; Expires=Wed, 01 Jan 2200 00:00:00 GMT",
       "m=1 www.example.test / 1700000050"},
      {"http://www.example.test/", "m=1; Max-Age=soon", "m=1 www.example.test / 0"},
      {"http://www.example.test/", "flag", ""},
      {"http://www.example.test/", "=nameless", ""},
      {"http://www.example.test/", "empty=", "empty= www.example.test / 0"},
  };
  ExpectEachStoredAlone(Cases);
}

// A Domain that is a public suffix is refused, unless it is the host
// itself: then the cookie is the host's alone.
TEST(CookieJar, PublicSuffixDomainsAreRefused) {
  // The suffixes differ in depth: "co.uk" is refused while "example.co.uk", one label longer, is
  // shared with subdomains. In the row where github.io is itself the host, the expected record has
  // no star, so user.github.io would not get that cookie.
  const std::vector<TStoreCase> Cases = {
      {"http://www.example.co.uk/", "a=1; Domain=co.uk", ""},
      {"http://www.example.co.uk/", "a=1; Domain=example.co.uk", "a=1 example.co.uk* / 0"},
      {"http://user.github.io/", "a=1; Domain=github.io", ""},
      {"http://user.github.io/", "a=1; Domain=user.github.io", "a=1 user.github.io* / 0"},
      {"http://github.io/", "a=1; Domain=github.io", "a=1 github.io / 0"},
      {"http://www.example.com/", "a=1; Domain=com", ""},
  };
  ExpectEachStoredAlone(Cases);
}

// Lines one after the other into one jar: a cookie is its name (letter
// case kept), domain and path.
TEST(CookieJar, ACookieIsItsNameDomainAndPath) {
  struct TSequence {
    const char* What;
    std::vector<std::pair<const char*, const char*>> Lines;  // address, Set-Cookie
    // The records expected after the last line, in jar order; an empty list means that nothing is
    // left.
    std::vector<std::string> Jar;
  };
  // Some rows rely on the default path: "/x" defaults to /, so sid from a.test/x replaces the one
  // from a.test/. "/deep/x" defaults to /deep, which lies below the Secure cookie's / and is
  // therefore refused over http. In the last row /t is not below /s, so the http cookie of the
  // same name is stored.
  const std::vector<TSequence> Cases = {
      {"names differing in letter case",
       {{"http://a.test/", "sid=1"}, {"http://a.test/", "SID=2"}},
       {"sid=1 a.test / 0", "SID=2 a.test / 0"}},
      {"one name from two hosts",
       {{"http://127.0.0.1/", "sid=1"}, {"http://localhost/", "sid=2"}},
       {"sid=1 127.0.0.1 / 0", "sid=2 localhost / 0"}},
      {"one name on two paths",
       {{"http://a.test/", "sid=1; Path=/"}, {"http://a.test/", "sid=2; Path=/x"}},
       {"sid=1 a.test / 0", "sid=2 a.test /x 0"}},
      {"a domain cookie takes the host-only one's place",
       {{"http://a.test/", "sid=1"}, {"http://a.test/", "sid=2; Domain=a.test"}},
       {"sid=2 a.test* / 0"}},
      {"the same three replace in place",
       {{"http://a.test/", "first=1"}, {"http://a.test/", "sid=1"}, {"http://a.test/x", "sid=2; HttpOnly"}},
       {"first=1 a.test / 0", "sid=2 a.test / httponly 0"}},
      {"an expiry in the past removes",
       {{"http://a.test/", "sid=1"}, {"http://a.test/", "other=1"}, {"http://a.test/", "sid=x; Max-Age=0"},
        {"http://a.test/", "other=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
       {}},
      {"removal reaches only its own path",
       {{"http://a.test/", "sid=1"}, {"http://a.test/", "sid=x; Path=/x; Max-Age=-1"}},
       {"sid=1 a.test / 0"}},
      {"http cannot replace a Secure cookie",
       {{"https://a.test/", "sid=1; Secure"}, {"http://a.test/", "sid=evil"}},
       {"sid=1 a.test / secure 0"}},
      {"nor shadow it from a parent domain or deeper path",
       {{"https://www.a.test/", "sid=1; Secure"},
        {"http://www.a.test/", "sid=evil; Domain=a.test"},
        {"http://www.a.test/deep/x", "sid=evil"}},
       {"sid=1 www.a.test / secure 0"}},
      {"nor delete it",
       {{"https://a.test/", "sid=1; Secure"}, {"http://a.test/", "sid=1; Max-Age=0"}},
       {"sid=1 a.test / secure 0"}},
      {"https may replace it",
       {{"https://a.test/", "sid=1; Secure"}, {"https://a.test/", "sid=2"}},
       {"sid=2 a.test / 0"}},
      {"http keeps its other names and paths",
       {{"https://a.test/s/", "sid=1; Secure; Path=/s"}, {"http://a.test/", "sid=2; Path=/t"},
        {"http://a.test/", "other=3"}},
       {"sid=1 a.test /s secure 0", "sid=2 a.test /t 0", "other=3 a.test / 0"}},
  };
  for (const TSequence& Case : Cases) {
    TCookieJar Jar;
    // The answer of TakeSetCookie is not looked at, since the rows mix stored, refused and
    // removing lines; what counts is the state they leave together.
    for (const auto& [Url, Line] : Case.Lines) Jar.TakeSetCookie(Line, From(Url), kNow);
    EXPECT_EQ(Contents(Jar), Case.Jar) << Case.What;
  }
}

// One jar, and the Cookie line of each request: domain, path and scheme
// matched, expired cookies left out, longer paths first, then older.
TEST(CookieJar, RequestsCarryTheCookiesThatMatchThem) {
  TCookieJar Jar;
  // Puts a finished record straight into the jar, past the checks of a Set-Cookie line. That
  // allows records TakeSetCookie refuses, such as the shared domain "0.0.1" below.
  const auto Put = [&](const char* Name, const char* Domain, bool HostOnly, const char* Path, bool Secure,
                       int64_t Expiry) {
    TCookie C;
    C.Name = Name;
    C.Value = "1";
    C.Domain = Domain;
    C.HostOnly = HostOnly;
    C.Path = Path;
    C.Secure = Secure;
    C.Expiry = Expiry;
    Jar.Put(C);
  };
  // The order of these calls matters: cookies with equally long paths are expected in the order
  // they were put, so host, dom and sec, all on /, come out in that order.
  Put("host", "www.example.test", true, "/", false, 0);
  Put("dom", "example.test", false, "/", false, kNow + 10);
  Put("ck", "www.example.test", true, "/ck", false, 0);
  Put("page", "www.example.test", true, "/ck/page", false, 0);
  Put("sec", "www.example.test", true, "/", true, 0);
  // Expires exactly at kNow, which already counts as expired: it appears in no expected header,
  // and RemoveExpired(kNow) takes it out.
  Put("old", "www.example.test", true, "/", false, kNow);
  // The trailing slash makes this path match below /ck but not /ck itself. At four characters it
  // is longer than "/ck", so slash is sent before ck although it was put later.
  Put("slash", "www.example.test", true, "/ck/", false, 0);
  Put("ip", "0.0.1", false, "/", false, 0);
  Put("lo", "127.0.0.1", true, "/", false, 0);
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {"http://www.example.test/", "host=1; dom=1"},
      {"http://WWW.EXAMPLE.TEST/", "host=1; dom=1"},
      {"http://www.example.test/ck/page", "page=1; slash=1; ck=1; host=1; dom=1"},
      {"http://www.example.test/ck/page/more?x", "page=1; slash=1; ck=1; host=1; dom=1"},
      {"http://www.example.test/ck/pages", "slash=1; ck=1; host=1; dom=1"},
      {"http://www.example.test/ck", "ck=1; host=1; dom=1"},
      {"http://www.example.test/ck?q=/ck/page", "ck=1; host=1; dom=1"},
      {"http://www.example.test/ckx", "host=1; dom=1"},
      {"http://www.example.test/CK", "host=1; dom=1"},
      {"https://www.example.test/", "host=1; dom=1; sec=1"},
      {"http://api.example.test/ck/page", "dom=1"},
      {"http://example.test/", "dom=1"},
      {"http://notexample.test/", ""},
      {"http://example.test.other/", ""},
      {"http://127.0.0.1/", "lo=1"},
  };
  for (const auto& [Url, Expected] : Cases)
    EXPECT_EQ(Jar.CookieHeader(From(Url), kNow), Expected) << Url;
  // Ten seconds later dom has reached its expiry and drops out, which leaves host.
  EXPECT_EQ(Jar.CookieHeader(From("http://www.example.test/"), kNow + 10), "host=1");
  EXPECT_TRUE(Jar.RemoveExpired(kNow));
  // Nine cookies were put and old is gone. That dom is still counted shows that the CookieHeader
  // call at kNow + 10 left it out of the line without deleting it from the jar.
  EXPECT_EQ(Jar.Cookies().size(), 8u);
}
