// The request as a value and the head composed from it and the sender's
// settings, byte for byte, without a peer.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pxnet/http_request.h"

namespace {

using pxnet::ComposeRequestHead;
using pxnet::THTTPRequest;
using pxnet::THTTPRequestSettings;

// Each fragment ends with its own CRLF, so a case builds its expected head by joining fragments
// and adding one more CRLF for the blank line.
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; pxnet)\r\n";
const std::string kKeepAlive = "Keep-Alive: 300\r\nConnection: keep-alive\r\n";

// Only the head is compared, so a source that delivers nothing is enough. What matters to the
// cases is whether a length was given with it.
int64_t NoBytes(char*, size_t) { return 0; }

// One row of the table: Set changes a fresh request and fresh settings, and Head is everything
// that must come out, final blank line included. Name becomes part of the test's name, so it must
// be unique and hold only letters, digits and underscores.
struct THeadCase {
  const char* Name;
  std::function<void(THTTPRequest&, THTTPRequestSettings&)> Set;
  std::string Head;
};

// The table is built on the first call and lives until exit, so the returned reference stays
// valid.
const std::vector<THeadCase>& HeadCases() {
  static const std::vector<THeadCase> Cases = {
      {"PlainGet", [](THTTPRequest&, THTTPRequestSettings&) {},
       "GET /a/b?c=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n" + kKeepAlive + kAgent + "\r\n"},
      {"LinesTheCallerSetsReplaceTheLibrarysInPlace",
       [](THTTPRequest& R, THTTPRequestSettings&) {
         // The method is given in lower case, and the request line must show POST.
         R.SetMethod("post");
         R.SetBody("x=1");
         R.SetContentType("text/plain");
         // A line set by name beats SetContentType: text/plain is nowhere in the head, and the
         // caller's line stands where the library's would, before Content-Length, in the caller's
         // spelling.
         R.Headers().Set("content-type", "application/x-www-form-urlencoded");
         R.Headers().Set("User-Agent", "tester/2");
         R.Headers().Set("HOST", "example.test");
         R.Headers().Set("X-Own", "one");
       },
       "POST /a/b?c=1 HTTP/1.0\r\nHOST: example.test\r\n" + kKeepAlive +
           "User-Agent: tester/2\r\ncontent-type: application/x-www-form-urlencoded\r\n"
           "Content-Length: 3\r\nX-Own: one\r\n\r\n"},
      {"ALaterSetOfANameWinsAndDropLeavesTheLineOut",
       [](THTTPRequest& R, THTTPRequestSettings&) {
         R.Headers().Set("User-Agent", "first");
         R.Headers().Set("X-Own", "old");
         // Names match without regard to case, so this replaces X-Own: old, and the later spelling
         // is the one written.
         R.Headers().Set("x-own", "new");
         // Drop also discards the value set before it, so neither "first" nor the library's own
         // agent line appears.
         R.Headers().Drop("User-Agent");
         R.Headers().Drop("Keep-Alive");
         R.Headers().Drop("X-Never-Written");
       },
       "GET /a/b?c=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nConnection: keep-alive\r\nx-own: new\r\n\r\n"},
      {"PlainProxyNamesTheWholeAddress",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         // User and password leave the address and go into the Authorization line. The request
         // line spells out the default port as [::1]:80, while Host stays without it.
         R.SetAddress("http://user:pass@[::1]/x");
         S.ThroughProxy = true;
         S.ProxyUser = "proxy";
         S.ProxyPass = "secret";
         // Through a proxy the choice is written as the single line Proxy-Connection: close, in
         // place of the Keep-Alive and Connection pair.
         S.KeepAlive = false;
       },
       "GET http://[::1]:80/x HTTP/1.0\r\nHost: [::1]\r\n"
       "Proxy-Authorization: Basic cHJveHk6c2VjcmV0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
       "Proxy-Connection: close\r\n" +
           kAgent + "\r\n"},
      {"CredentialsOfTheSettingsServeAnAddressWithout",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         R.SetAddress("https://localhost/*");
         S.UserName = "me";
         S.Password = "p@ss w";
         S.AddPortNumberToHost = false;
         // An empty agent leaves the whole User-Agent line out instead of writing it without a
         // value.
         S.UserAgent.clear();
       },
       "GET * HTTP/1.0\r\nHost: localhost\r\nAuthorization: Basic bWU6cEBzcyB3\r\n" + kKeepAlive + "\r\n"},
      {"VersionNineIsTheRequestLineAlone",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         R.Headers().Set("X-Own", "not sent");
         // With 0.9 the request line has no version, and neither header lines nor a closing blank
         // line follow it.
         S.Protocol = "0.9";
       },
       "GET /a/b?c=1\r\n"},
      {"ABodySourceWithoutLengthGoesChunked",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         R.SetMethod("PUT");
         R.SetBodySource(NoBytes);
         R.SetContentType("application/octet-stream");
         S.Protocol = "1.1";
       },
       "PUT /a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + kKeepAlive + kAgent +
           "Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"ABodySourceOfNoBytesStillSaysItsLength",
       [](THTTPRequest& R, THTTPRequestSettings&) {
         R.SetMethod("PUT");
         // Zero is a known length, so the head says Content-Length: 0. Leaving the argument out,
         // as in the case above, means unknown.
         R.SetBodySource(NoBytes, 0);
       },
       "PUT /a/b?c=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n" + kKeepAlive + kAgent +
           "Content-Length: 0\r\n\r\n"},
      {"ExpectComesLastWithABodyOverOnePointOne",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         R.SetMethod("POST");
         R.SetBody("12345");
         S.Protocol = "1.1";
         S.Status100 = true;
       },
       "POST /a/b?c=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" + kKeepAlive + kAgent +
           "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n"},
      {"NoExpectWithoutABodyNorOverOnePointZero",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         R.SetBody("12345");
         R.SetContentType("text/html");
         // The protocol stays at its default of 1.0, so Status100 adds no Expect line even though
         // a body is set. The body's type and length are written for a GET too.
         S.Status100 = true;
       },
       "GET /a/b?c=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n" + kKeepAlive + kAgent +
           "Content-Type: text/html\r\nContent-Length: 5\r\n\r\n"},
      {"CookieRangeAndDecoding",
       [](THTTPRequest& R, THTTPRequestSettings& S) {
         R.SetRangeStart(100);
         S.Cookie = "a=1; b=2";
         S.DecodeContent = true;
       },
       "GET /a/b?c=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n" + kKeepAlive +
           "Cookie: a=1; b=2\r\nRange: bytes=100-\r\n" + kAgent + "Accept-Encoding: deflate, gzip\r\n\r\n"},
  };
  return Cases;
}

// GoogleTest finds this overload by argument type and prints the case's name instead of a dump of
// the struct's bytes.
void PrintTo(const THeadCase& Case, std::ostream* Os) { *Os << Case.Name; }

class RequestHead : public ::testing::TestWithParam<THeadCase> {};

TEST_P(RequestHead, ComposesTheseBytes) {
  THTTPRequest Request("GET", "http://127.0.0.1:8080/a/b?c=1");
  THTTPRequestSettings Settings;
  GetParam().Set(Request, Settings);
  EXPECT_EQ(ComposeRequestHead(Request, Settings), GetParam().Head);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestHead, ::testing::ValuesIn(HeadCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A line that would break out of its own line, or a name that is no
// token, changes nothing.
TEST(RequestHeaderLines, RefuseWhatIsNotOneHeaderLine) {
  // The last value is built with an explicit length of 3, because a plain literal would end at its
  // zero byte.
  const std::vector<std::string> BadValues = {"x\r\nHost: elsewhere", "x\ny", "x\ry",
                                              std::string("x\0y", 3)};
  const std::vector<std::string> BadNames = {"Bad Name", "Bad:Name", "", "X-Own\r\nHost"};
  THTTPRequest Request("GET", "http://127.0.0.1/");
  // This good value must outlive each refused call below; a refusal that erased or changed it
  // would show in the final head.
  ASSERT_TRUE(Request.Headers().Set("User-Agent", "kept"));
  for (const std::string& Value : BadValues) EXPECT_FALSE(Request.Headers().Set("User-Agent", Value)) << Value;
  for (const std::string& Name : BadNames) {
    EXPECT_FALSE(Request.Headers().Set(Name, "v")) << Name;
    EXPECT_FALSE(Request.Headers().Drop(Name)) << Name;
  }
  ASSERT_EQ(Request.Headers().Lines().size(), 1u);
  EXPECT_EQ(ComposeRequestHead(Request, {}),
            "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kKeepAlive + "User-Agent: kept\r\n\r\n");
}

// Removing what was set brings the library's own line back.
TEST(RequestHeaderLines, RemoveBringsTheLibrarysLineBack) {
  THTTPRequest Request("GET", "http://127.0.0.1/");
  // Drop leaves an entry that holds the library's line back, and Remove deletes that entry. Hence
  // Lines() is empty afterwards and the default agent line is written again.
  Request.Headers().Drop("user-agent");
  Request.Headers().Remove("USER-AGENT");
  EXPECT_TRUE(Request.Headers().Lines().empty());
  EXPECT_EQ(ComposeRequestHead(Request, {}), "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + kKeepAlive + kAgent + "\r\n");
}

}  // namespace
