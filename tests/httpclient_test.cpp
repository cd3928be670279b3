// The HTTP client on the wire, against a scripted peer on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pxnet/httpclient.h"
#include "pxnet/multipart_form.h"
#include "programs.h"
#include "scripted_peer.h"

namespace {

using namespace pxtest::step;
using pxnet::THTTPClient;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The line end of the last header followed by the empty line. Scripts wait for it to know that a
// request's header block is complete, and HeaderBlockOf cuts at it.
const std::string kEnd = "\r\n\r\n";
// Long enough that a client waiting for it would hit its own time-out;
// the peer's destructor cuts it short.
constexpr int kHoldMs = 20000;

// One request, one reply, then the peer closes.
PeerScript Exchange(const std::string& Reply) { return {RecvUntil(kEnd), Send(Reply), Close()}; }

// A client that never waits long, so that a fault fails a test quickly.
void Quick(THTTPClient& Http, int TimeoutMs = 5000) { Http.SetTimeout(TimeoutMs); }

std::string Doc(THTTPClient& Http) { return Http.Document().DataString(); }

std::vector<std::string> Lines(const pxnet::TStringList& List) { return List.Lines(); }

// The request a default client sends for Path.
std::string PlainRequest(const ScriptedPeer& Peer, const std::string& Path, const std::string& Protocol) {
  // Tests compare this text byte for byte, so the order of the lines matters as much as their
  // content. A test that changes a setting affecting any of these lines needs its own expected
  // text.
  return "GET " + Path + " HTTP/" + Protocol + "\r\nHost: " + Peer.Authority() +
         "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; pxnet)\r\n\r\n";
}

std::string HeaderBlockOf(const std::string& Request) {
  // The returned block includes the empty line, so its size is also the offset at which the body
  // starts. A request without an empty line comes back whole, which leaves an empty body for the
  // caller to compare.
  const size_t End = Request.find(kEnd);
  return End == std::string::npos ? Request : Request.substr(0, End + kEnd.size());
}


// ---------------------------------------------------------------- addresses

struct UrlCase {
  // Url is the input and the other eight members are the expected parts, in the order in which the
  // loop below lists those of TURLParts.
  std::string Url;
  std::string Uri, Prot, User, Pass, Host, Port, Path, Para;
};

TEST(ParseURL, SplitsAddresses) {
  const std::vector<UrlCase> Cases = {
      {"H", "/", "http", "", "", "H", "80", "/", ""},
      {"H/p?q=1", "/p?q=1", "http", "", "", "H", "80", "/p", "q=1"},
      {"http://H:8080/x", "/x", "http", "", "", "H", "8080", "/x", ""},
      {"https://H/", "/", "https", "", "", "H", "443", "/", ""},
      {"HTTPS://H", "/", "HTTPS", "", "", "H", "443", "/", ""},
      {"ftp://H/f", "/f", "ftp", "", "", "H", "21", "/f", ""},
      {"http://[::1]:81/", "/", "http", "", "", "::1", "81", "/", ""},
      {"http://[::1]/a", "/a", "http", "", "", "::1", "80", "/a", ""},
      {"http://H/a@b", "/a@b", "http", "", "", "H", "80", "/a@b", ""},
      {"http://user:p%40ss@H/", "/", "http", "user", "p%40ss", "H", "80", "/", ""},
      {"http://alice@H:81", "/", "http", "alice", "", "H", "81", "/", ""},
      {"http://H/p#frag", "/p#frag", "http", "", "", "H", "80", "/p#frag", ""},
      {"http://H/p?a=1?b#f", "/p?a=1?b#f", "http", "", "", "H", "80", "/p", "a=1?b#f"},
      {"", "/", "http", "", "", "localhost", "80", "/", ""},
      {"http:///x", "/x", "http", "", "", "localhost", "80", "/x", ""},
      {"H:", "/", "http", "", "", "H", "", "/", ""},
      // The authority ends at the first "/", "?" or "#": a later "@" or
      // "://" is part of the query or fragment.
      {"http://A#@B/", "/#@B/", "http", "", "", "A", "80", "/#@B/", ""},
      {"http://A?@B/", "/?@B/", "http", "", "", "A", "80", "/", "@B/"},
      {"http://A:81?u@B", "/?u@B", "http", "", "", "A", "81", "/", "u@B"},
      {"A?q=1", "/?q=1", "http", "", "", "A", "80", "/", "q=1"},
      {"A#f", "/#f", "http", "", "", "A", "80", "/#f", ""},
      {"u:p@A?q", "/?q", "http", "u", "p", "A", "80", "/", "q"},
      {"A/?u=https://B/", "/?u=https://B/", "http", "", "", "A", "80", "/", "u=https://B/"},
      {"A?u=https://B/", "/?u=https://B/", "http", "", "", "A", "80", "/", "u=https://B/"},
  };
  for (const UrlCase& C : Cases) {
    const pxnet::TURLParts P = pxnet::ParseURL(C.Url);
    // Comparing both sides as whole lists makes one failure print all the parts together, which
    // shows where a piece of the address went instead.
    EXPECT_EQ(std::vector<std::string>({P.URI, P.Prot, P.User, P.Pass, P.Host, P.Port, P.Path, P.Para}),
              std::vector<std::string>({C.Uri, C.Prot, C.User, C.Pass, C.Host, C.Port, C.Path, C.Para}))
        << "address: " << C.Url;
  }
}

TEST(DecodeStatus, SplitsCodeAndReason) {
  struct Case {
    std::string Line;
    int Code;
    std::string Reason;
  };
  // Runs of spaces between the fields are skipped and the end is trimmed, but spaces inside the
  // reason stay: "Moved  Permanently" keeps its two. A code that is not a number becomes 0 while
  // the reason is still taken.
  const std::vector<Case> Cases = {
      {"HTTP/1.1 404 Not Found", 404, "Not Found"},
      {"HTTP/1.0 200", 200, ""},
      {"HTTP/1.1  301   Moved  Permanently ", 301, "Moved  Permanently"},
      {"HTTP/1.1 abc OK", 0, "OK"},
      {"HTTP/1.1", 0, ""},
  };
  for (const Case& C : Cases) {
    THTTPClient Http;
    Http.DecodeStatus(C.Line);
    EXPECT_EQ(Http.ResultCode(), C.Code) << C.Line;
    EXPECT_EQ(Http.ResultString(), C.Reason) << C.Line;
  }
}

TEST(NormalizeHeader, JoinsContinuationsButNeverTheLastLine) {
  pxnet::TStringList List;
  // Six lines become the first result: a line that begins with a tab, a space, a quote, "=" or ":"
  // continues the one before it, and its tabs turn into spaces. The last entry also starts with a
  // space but is not joined to "C: 3", because the final line of a list is left on its own.
  for (const char* L : {"A: 1", "\tx", " y\tz\t", "\"q\"", "=e", ":c", "B: 2 \t", "C: 3", " last"}) List.Add(L);
  std::vector<std::string> Out;
  // NormalizeHeader moves this index past every line it has used. The loop depends on that to end,
  // and it is why nine lines give four results.
  int I = 0;
  while (I < List.Count()) Out.push_back(pxnet::NormalizeHeader(List, I));
  EXPECT_THAT(Out, ElementsAre("A: 1 x y z \"q\" =e :c", "B: 2", "C: 3", " last"));
}

TEST(HasSpaceOrControlByte, FindsBytesUpToSpaceAndDel) {
  // The bytes 0x80 and 0xff must pass. On platforms where char is signed they are negative, so a
  // plain comparison with the space character would wrongly count them as control bytes.
  EXPECT_FALSE(pxnet::HasSpaceOrControlByte("http://h/p?q=1&r=%20#f~\x80\xff"));
  EXPECT_FALSE(pxnet::HasSpaceOrControlByte(""));
  for (int B = 0; B <= 32; ++B) {
    // The byte is built as a one-character string with an explicit length, because 0 inside a
    // literal would end the text before the "b".
    EXPECT_TRUE(pxnet::HasSpaceOrControlByte("a" + std::string(1, static_cast<char>(B)) + "b"))
        << B;
  }
  EXPECT_TRUE(pxnet::HasSpaceOrControlByte("a\x7f"));
}

TEST(HasLineBreakingByte, FindsCrLfAndNul) {
  // A tab is accepted here although HasSpaceOrControlByte refuses it: this check concerns bytes
  // that would end a line or cut the text short.
  EXPECT_FALSE(pxnet::HasLineBreakingByte("http://h/p?q=1\t"));
  EXPECT_TRUE(pxnet::HasLineBreakingByte("a\rb"));
  EXPECT_TRUE(pxnet::HasLineBreakingByte("a\nb"));
  // The length 3 is needed: without it the string would stop at the NUL and hold just "a".
  EXPECT_TRUE(pxnet::HasLineBreakingByte(std::string("a\0b", 3)));
}

// ------------------------------------------------------------ request bytes

TEST(HttpRequest, DefaultGetSendsTheWorkedExampleBytes) {
  // The reply has no Content-Length, so the close that ends Exchange is what marks the end of
  // "hello".
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\n\r\nhello")});
  THTTPClient Http;  // every setting at its default
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/p")));
  EXPECT_EQ(Peer.Received(0),
            "GET /p HTTP/1.0\r\n"
            "Host: 127.0.0.1:" + std::to_string(Peer.Port()) + "\r\n"
            "Keep-Alive: 300\r\n"
            "Connection: keep-alive\r\n"
            "User-Agent: Mozilla/4.0 (compatible; pxnet)\r\n"
            "\r\n");
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Http.ResultString(), "OK");
  EXPECT_EQ(Doc(Http), "hello");
  // The document is rewound after the response is stored, so reading it starts at the first byte
  // and not behind the last one written.
  EXPECT_EQ(Http.Document().Position(), 0);
  // Protocol 1.0: closed after the response although keep-alive was asked.
  EXPECT_EQ(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
  EXPECT_TRUE(Peer.WaitForClosed(0, 5000));
}

TEST(HttpRequest, HostOnlyAddressRequestsTheRoot) {
  // A zero length lets the client finish without waiting for the connection to close.
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  THTTPClient Http;
  Quick(Http);
  // No scheme, no path: the port still has to be given to reach the peer.
  ASSERT_TRUE(Http.HTTPMethod("GET", "127.0.0.1:" + std::to_string(Peer.Port())));
  EXPECT_THAT(Peer.Received(0), StartsWith("GET / HTTP/1.0\r\n"));
}

// One request per case; the peer must receive exactly the lines given.
struct RequestCase {
  const char* Name;
  // A null function leaves the client at its defaults. The function runs before HTTPMethod, since
  // the settings are used when the request is composed.
  std::function<void(THTTPClient&)> Setup;
  std::string Method;
  std::string Path;
  // The whole header block, line by line; "HOST" stands for the peer's
  // host and port.
  std::vector<std::string> Lines;
};

// The line ending is left out, because the test adds it to every line of a case.
const char* const kAgent = "User-Agent: Mozilla/4.0 (compatible; pxnet)";

TEST(HttpRequest, ComposesLinesFromSettings) {
  const std::vector<RequestCase> Cases = {
      {"lower-case method", nullptr, "get", "/x",
       {"GET /x HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"star uri", nullptr, "OPTIONS", "/*",
       {"OPTIONS * HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"query", nullptr, "GET", "/p?q=1",
       {"GET /p?q=1 HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"fragment kept", nullptr, "GET", "/p#frag",
       {"GET /p#frag HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"at sign in path", nullptr, "GET", "/a@b",
       {"GET /a@b HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"open range", [](THTTPClient& H) { H.SetRangeStart(100); }, "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", "Range: bytes=100-",
        kAgent}},
      {"closed range", [](THTTPClient& H) { H.SetRangeEnd(99); }, "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", "Range: bytes=0-99",
        kAgent}},
      {"end before start",
       [](THTTPClient& H) {
         // An end of 100 lies before the start of 200, so the end is left out and the range stays
         // open: "bytes=200-". A start alone gives the same open form, and an end alone starts at
         // 0.
         H.SetRangeStart(200);
         H.SetRangeEnd(100);
       },
       "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", "Range: bytes=200-",
        kAgent}},
      {"range beyond 4 GiB",
       [](THTTPClient& H) {
         // Both numbers exceed 4294967295, the largest unsigned 32-bit value. They must reach the
         // request line undamaged, which needs 64-bit range settings.
         H.SetRangeStart(5000000000);
         H.SetRangeEnd(6000000000);
       },
       "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive",
        "Range: bytes=5000000000-6000000000", kAgent}},
      {"no keep-alive", [](THTTPClient& H) { H.SetKeepAlive(false); }, "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Connection: close", kAgent}},
      {"keep-alive time", [](THTTPClient& H) { H.SetKeepAliveTimeout(7); }, "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 7", "Connection: keep-alive", kAgent}},
      {"no user agent", [](THTTPClient& H) { H.SetUserAgent(""); }, "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive"}},
      {"protocol 1.1", [](THTTPClient& H) { H.SetProtocol("1.1"); }, "GET", "/",
       {"GET / HTTP/1.1", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"extra headers last",
       [](THTTPClient& H) {
         // The caller's headers follow the generated ones, in the order in which they were added.
         H.Headers().Add("X-One: 1");
         H.Headers().Add("X-Two: 2");
       },
       "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent, "X-One: 1",
        "X-Two: 2"}},
      {"generated line replaced in its place",
       [](THTTPClient& H) { H.ReplaceRequestLine("Host", "example.com"); }, "GET", "/",
       {"GET / HTTP/1.0", "Host: example.com", "Keep-Alive: 300", "Connection: keep-alive", kAgent}},
      {"replacement keeps the caller's spelling",
       [](THTTPClient& H) {
         // A replaced line stays where the generated one would have stood. Keep-Alive therefore
         // still comes before Connection, although the two changes are made in the opposite order
         // here. Names match without regard to case, and the caller's spelling is what gets sent.
         H.ReplaceRequestLine("connection", "Upgrade");
         H.ReplaceRequestLine("KEEP-ALIVE", "5");
       },
       "GET", "/", {"GET / HTTP/1.0", "HOST", "KEEP-ALIVE: 5", "connection: Upgrade", kAgent}},
      {"generated lines dropped, the last change of a name winning",
       [](THTTPClient& H) {
         // Host is first replaced and then dropped under another spelling. Both changes concern
         // the same name, so the later one holds and no Host line is sent.
         H.ReplaceRequestLine("Host", "example.com");
         H.DropRequestLine("host");
         H.DropRequestLine("Keep-Alive");
         H.DropRequestLine("User-Agent");
       },
       "GET", "/", {"GET / HTTP/1.0", "Connection: keep-alive"}},
      {"a replaced line not generated this time follows the generated ones",
       [](THTTPClient& H) {
         // A GET without a body generates no Content-Length, so the replacement has no place of
         // its own. It goes behind the generated lines and ahead of the caller's headers. Dropping
         // Cookie, which is not generated here either, changes nothing.
         H.ReplaceRequestLine("Content-Length", "0");
         H.DropRequestLine("Cookie");
         H.Headers().Add("X-One: 1");
       },
       "GET", "/",
       {"GET / HTTP/1.0", "HOST", "Keep-Alive: 300", "Connection: keep-alive", kAgent,
        "Content-Length: 0", "X-One: 1"}},
  };
  for (const RequestCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
    // A new client for each case keeps the settings of one from reaching the next.
    THTTPClient Http;
    Quick(Http);
    // Calling an empty std::function throws, so cases without a setup have to be skipped here.
    if (C.Setup) C.Setup(Http);
    ASSERT_TRUE(Http.HTTPMethod(C.Method, Peer.Url(C.Path)));
    std::string Expected;
    for (const std::string& Line : C.Lines)
      Expected += (Line == "HOST" ? "Host: 127.0.0.1:" + std::to_string(Peer.Port()) : Line) + "\r\n";
    // The extra CR LF is the empty line that closes the block. Because the comparison is exact, a
    // line too many fails as surely as a missing one.
    EXPECT_EQ(Peer.Received(0), Expected + "\r\n");
  }
}

// A change that would add a line of its own is refused and leaves the
// request as it was; the changes last across Clear() until cleared.
TEST(HttpRequest, RequestLineChangesRefuseLineBreaksAndLastUntilCleared) {
  const std::string Reply = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  ScriptedPeer Peer({Exchange(Reply), Exchange(Reply), Exchange(Reply)});
  THTTPClient Http;
  Quick(Http);
  // Each of these calls must return false and store nothing: line breaks in the value or the name,
  // a NUL in the value, a space inside the name, and an empty name. The first request then has to
  // equal the default one exactly.
  EXPECT_FALSE(Http.ReplaceRequestLine("Host", "a\r\nX-Injected: 1"));
  EXPECT_FALSE(Http.ReplaceRequestLine("Host", std::string("a\0b", 3)));
  EXPECT_FALSE(Http.ReplaceRequestLine("X-Injected: 1\r\nHost", "a"));
  EXPECT_FALSE(Http.ReplaceRequestLine("Ho st", "a"));
  EXPECT_FALSE(Http.DropRequestLine(""));
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
  // Waiting for the close first means that the peer's record is complete before it is compared.
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_EQ(Peer.Received(0), PlainRequest(Peer, "/1", "1.0"));

  EXPECT_TRUE(Http.ReplaceRequestLine("User-Agent", "probe"));
  // Clear empties the headers and document of the last exchange but keeps the replaced User-Agent,
  // which the second request must still carry.
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  ASSERT_TRUE(Peer.WaitForClosed(1, 5000));
  // The expected text is the default request with just the agent exchanged, so the check also
  // shows that no other line moved.
  EXPECT_EQ(Peer.Received(1), pxnet::ReplaceString(PlainRequest(Peer, "/2", "1.0"),
                                                   "Mozilla/4.0 (compatible; pxnet)", "probe"));
  // Clear alone would leave the replacement in force. This call removes it, and the third request
  // is back to the defaults.
  Http.ClearRequestLineChanges();
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/3")));
  ASSERT_TRUE(Peer.WaitForClosed(2, 5000));
  EXPECT_EQ(Peer.Received(2), PlainRequest(Peer, "/3", "1.0"));
}

TEST(HttpRequest, HostLineCarriesThePortUnlessTurnedOff) {
  for (bool AddPort : {true, false}) {
    for (bool IPv6 : {false, true}) {
      SCOPED_TRACE(std::string(AddPort ? "port added" : "port left out") + (IPv6 ? ", IPv6" : ", IPv4"));
      ScriptedPeer::Options Opts;
      // The IPv6 peer listens on ::1, so the client has to put the brackets from the address back
      // into the Host line.
      Opts.IPv6 = IPv6;
      ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")}, Opts);
      THTTPClient Http;
      Quick(Http);
      Http.SetAddPortNumberToHost(AddPort);
      ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/x"))) << Http.Sock()->LastErrorDesc();
      const std::string HostText = IPv6 ? "[::1]" : "127.0.0.1";
      // The line ends on both sides make this match a whole line. With the port turned off, the
      // host must be followed directly by CR LF, so a port left in by mistake fails.
      const std::string Expected =
          "\r\nHost: " + HostText + (AddPort ? ":" + std::to_string(Peer.Port()) : "") + "\r\n";
      EXPECT_THAT(Peer.Received(0), HasSubstr(Expected));
      EXPECT_EQ(Doc(Http), "ok");
    }
  }
}

TEST(HttpRequest, Protocol09SendsOnlyTheRequestLine) {
  // The script waits for a single line end. A 0.9 request has no header block, so waiting for an
  // empty line would never succeed.
  ScriptedPeer Peer({{RecvUntil("\r\n"), Send("<html>\r\nold</html>"), Close()}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("0.9");
  // Headers set by the caller have no place in a 0.9 request and must not be sent. The comparison
  // below allows the request line alone.
  Http.Headers().Add("X-Ignored: 1");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/old")));
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_EQ(Peer.Received(0), "GET /old\r\n");
  // No status line came: the reply is all body.
  EXPECT_EQ(Http.ResultCode(), 0);
  EXPECT_EQ(Doc(Http), "<html>\r\nold</html>");
}

// Every generated line at once, through an HTTP proxy with 100-continue:
// the order of the block and the proxy forms of the request line.
TEST(HttpRequest, FullHeaderBlockThroughProxyInItsFixedOrder) {
  // The peer sends the interim reply before it asks for the four body bytes, as a server does that
  // honours the expectation. Its final reply closes through Proxy-Connection, the header that
  // counts when a proxy is in use.
  ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 100 Continue\r\n\r\n"), RecvBytes(4),
                      Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nProxy-Connection: close\r\n\r\nok"),
                      Close()}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  Http.SetStatus100(true);
  Http.SetProxyHost("127.0.0.1");
  Http.SetProxyPort(std::to_string(Peer.Port()));
  Http.SetProxyUser("pu");
  Http.SetProxyPass("pp");
  Http.Cookies().Add("a=1");
  Http.Cookies().Add("b=2");
  Http.SetRangeStart(5);
  Http.SetRangeEnd(9);
  Http.SetMimeType("text/plain");
  Http.Headers().Add("X-Extra: 1");
  pxnet::WriteStrToStream(Http.Document(), "body");
  // The origin's name is never resolved: the request goes to the proxy.
  ASSERT_TRUE(Http.HTTPMethod("post", "http://u:p@origin.invalid:8080/x?y"));
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  // The request line carries the full address but not its "u:p@" part, which goes into
  // Authorization instead. The two Basic values encode "pu:pp" for the proxy and "u:p" for the
  // origin. Proxy-Connection takes the place of Connection, and "post" is sent as "POST".
  EXPECT_EQ(Peer.Received(0),
            "POST http://origin.invalid:8080/x?y HTTP/1.1\r\n"
            "Host: origin.invalid:8080\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n"
            "Authorization: Basic dTpw\r\n"
            "Keep-Alive: 300\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Cookie: a=1; b=2\r\n"
            "Range: bytes=5-9\r\n"
            "User-Agent: Mozilla/4.0 (compatible; pxnet)\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Length: 4\r\n"
            "Expect: 100-continue\r\n"
            "X-Extra: 1\r\n"
            "\r\n"
            "body");
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Doc(Http), "ok");
  // The body was held back until the interim reply, so it went out apart from the header block,
  // and the count covers its four bytes alone.
  EXPECT_EQ(Http.UploadSize(), 4);
  EXPECT_EQ(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
}

TEST(HttpRequest, ProxyRequestLineWithoutSchemeOrPort) {
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  THTTPClient Http;
  Quick(Http);
  Http.SetProxyHost("127.0.0.1");
  Http.SetProxyPort(std::to_string(Peer.Port()));
  ASSERT_TRUE(Http.HTTPMethod("GET", "origin.invalid/p"));
  // The proxy's request line spells out the scheme and port even though the address gave neither:
  // "http" and 80. The Host line leaves the default port out.
  EXPECT_THAT(Peer.Received(0), StartsWith("GET http://origin.invalid:80/p HTTP/1.0\r\n"
                                           "Host: origin.invalid\r\n"
                                           "Keep-Alive: 300\r\n"
                                           "Proxy-Connection: keep-alive\r\n"));
}

TEST(HttpRequest, BasicCredentialsFromAddressOrSettings) {
  struct Case {
    std::string UserInfo, UserName, Password, Expected;
  };
  // Credentials in the address win over the settings as a pair, not field by field. With "alice@"
  // and a password of "pw" set, the client sends "alice:" with an empty password. Percent escapes
  // are decoded before encoding, so "p%40ss" is sent as "p@ss".
  const std::vector<Case> Cases = {
      {"user:p%40ss@", "", "", "Authorization: Basic dXNlcjpwQHNz\r\n"},  // user:p@ss
      {"", "bob", "pw", "Authorization: Basic Ym9iOnB3\r\n"},            // bob:pw
      {"user:p%40ss@", "bob", "pw", "Authorization: Basic dXNlcjpwQHNz\r\n"},
      {"alice@", "bob", "pw", "Authorization: Basic YWxpY2U6\r\n"},  // alice:
      {"", "", "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.UserInfo + "|" + C.UserName);
    ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
    THTTPClient Http;
    Quick(Http);
    Http.SetUserName(C.UserName);
    Http.SetPassword(C.Password);
    ASSERT_TRUE(Http.HTTPMethod("GET", "http://" + C.UserInfo + Peer.Authority() + "/"));
    // An empty expectation means that no Authorization line may appear at all, so it is checked
    // separately: every text contains the empty string.
    if (C.Expected.empty()) {
      EXPECT_THAT(Peer.Received(0), Not(HasSubstr("Authorization")));
    } else {
      EXPECT_THAT(Peer.Received(0), HasSubstr("\r\n" + C.Expected));
    }
  }
}

// One address asked for again is parsed once; what the settings add to
// it is taken afresh each time.
TEST(HttpRequest, TheSameAddressAgainTakesTheCredentialsSetSinceThen) {
  const std::string Reply = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  ScriptedPeer Peer({Exchange(Reply), Exchange(Reply), Exchange(Reply)});
  THTTPClient Http;
  Quick(Http);
  Http.SetUserName("bob");
  Http.SetPassword("pw");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/a")));
  // The address of the next request is unchanged while its credentials are gone. A client that
  // kept bob's credentials along with the parsed address would still send them in the second
  // request.
  Http.SetUserName("");
  Http.SetPassword("");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/a")));
  // A different path on the same peer shows that the remembered address is given up once another
  // one is asked for.
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/b")));
  EXPECT_THAT(Peer.Received(0),
              AllOf(StartsWith("GET /a "), HasSubstr("\r\nAuthorization: Basic Ym9iOnB3\r\n")));
  EXPECT_THAT(Peer.Received(1), AllOf(StartsWith("GET /a "), Not(HasSubstr("Authorization"))));
  EXPECT_THAT(Peer.Received(2), StartsWith("GET /b "));
}

TEST(HttpRequest, SpacesAndControlBytesInAddressOrMethodAreRefusedBeforeConnecting) {
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\n\r\n")});
  const std::string Good = Peer.Url("/p");
  // The cases put a forbidden byte into the path, the host, the method, or the ends of the
  // address. The pairs with Good have a valid address, so the method alone causes the refusal.
  // "G\x7f" and "ET" are separate literals, because "\x7fE" would be read as one longer
  // hexadecimal escape.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"GET", Peer.Url("/p\r\nX-Injected: 1")},
      {"GET", Peer.Url("/p\nX: 1")},
      {"GET", Peer.Url("/p\rX: 1")},
      {"GET", Peer.Url(std::string("/p\0x", 4))},
      {"GET", "http://127.0.0.1\r\n:" + std::to_string(Peer.Port()) + "/"},
      {"GET /evil HTTP/1.0\r\nX:", Good},
      {std::string("GE\0T", 4), Good},
      {"GET", Peer.Url("/a b")},
      {"GET", Peer.Url("/a\tb")},
      {"GET", Peer.Url("/a\x01")},
      {"GET", Peer.Url("/a\x1f")},
      {"GET", Peer.Url("/a\x7f")},
      {"GET", Peer.Url("/p") + " "},
      {"GET", " " + Good},
      {"GET", "http://127.0.0.1 :" + std::to_string(Peer.Port()) + "/"},
      {"GET /evil", Good},
      {"GET\t", Good},
      {"G\x7f" "ET", Good},
  };
  for (const auto& [Method, Url] : Cases) {
    THTTPClient Http;
    Quick(Http);
    // An old error is planted first. Finding WSAEINVAL afterwards proves that the refusal sets its
    // own error and does not leave an earlier one standing.
    Http.Sock()->SetLastError(pxnet::WSAECONNREFUSED);  // a failure of an earlier call
    EXPECT_FALSE(Http.HTTPMethod(Method, Url));
    // The code 500 comes from the client itself, as no server has been reached. The socket error
    // is what tells the reasons apart.
    EXPECT_EQ(Http.ResultCode(), 500);
    EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAEINVAL);
    // No OS socket was ever made, so nothing can have connected.
    EXPECT_EQ(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
  }
  EXPECT_EQ(Peer.Accepts(), 0);
}

// A port text must be a decimal number from 0 to 65535; anything else fails
// with 10049 before a socket exists, instead of reaching port p mod 65536.
TEST(HttpRequest, PortOutsideTheRangeFailsBeforeConnecting) {
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\n\r\n")});
  const int P = Peer.Port();
  // P + 65536 and P + 131072 both become P when cut to 16 bits, so a client that cut them would
  // reach this peer and be counted by Accepts. The others are a sign, an empty text, a fraction
  // and a number too large.
  for (const std::string& Port : {std::to_string(P + 65536), std::to_string(P + 131072),
                                 std::string("99999"), std::string("-1"), "+" + std::to_string(P),
                                 std::string(""), std::to_string(P) + ".0"}) {
    SCOPED_TRACE("port \"" + Port + "\"");
    THTTPClient Http;
    Quick(Http);
    EXPECT_FALSE(Http.HTTPMethod("GET", "http://127.0.0.1:" + Port + "/p"));
    EXPECT_EQ(Http.ResultCode(), 500);
    EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAEADDRNOTAVAIL);
    EXPECT_EQ(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
  }
  EXPECT_EQ(Peer.Accepts(), 0);
  // A leading zero is still the same number; the Host line keeps the text.
  THTTPClient Http;
  // None of the failed attempts used up a connection, so this successful request is the peer's
  // connection 0.
  Quick(Http);
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://127.0.0.1:0" + std::to_string(P) + "/p"));
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_EQ(Peer.Received(0), "GET /p HTTP/1.0\r\nHost: 127.0.0.1:0" + std::to_string(P) +
                                  "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" + kAgent +
                                  "\r\n\r\n");
}

// Each address reaches the first peer only; whatever follows its "#" or "?"
// goes out in the request line, never as a host or a user name.
TEST(HttpRequest, AuthorityEndsAtTheFirstSlashQueryOrFragment) {
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\n\r\n")});
  // The second peer is there to stay unused. It is a real listener, so a client that took B as the
  // host would connect to it and be counted.
  ScriptedPeer Other({Exchange("HTTP/1.0 200 OK\r\n\r\n")});
  const std::string A = Peer.Authority();
  const std::string B = Other.Authority();
  // The first two addresses hold an "@" and the last two a "://" behind the end of the authority.
  // Each must stay in the request line. A missing path gets a "/" in front, so "?q=1" is sent as
  // "/?q=1".
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"http://" + A + "#@" + B + "/", "/#@" + B + "/"},
      {"http://" + A + "?@" + B + "/", "/?@" + B + "/"},
      {"http://" + A + "?q=1", "/?q=1"},
      {A + "/?u=http://" + B + "/", "/?u=http://" + B + "/"},
      {A + "?u=http://" + B + "/", "/?u=http://" + B + "/"},
  };
  int Index = 0;
  for (const auto& [Url, Uri] : Cases) {
    SCOPED_TRACE(Url);
    THTTPClient Http;
    Quick(Http);
    ASSERT_TRUE(Http.HTTPMethod("GET", Url)) << Http.Sock()->LastErrorDesc();
    ASSERT_TRUE(Peer.WaitForClosed(Index, 5000));
    // The whole request is compared, so B's text turning up in a Host or Authorization line would
    // fail as well.
    EXPECT_EQ(Peer.Received(Index), PlainRequest(Peer, Uri, "1.0"));
    ++Index;
  }
  // Index has counted the requests made, so this demands one connection for each and no additional
  // attempt.
  EXPECT_EQ(Peer.Accepts(), Index);
  EXPECT_EQ(Other.Accepts(), 0);
}

// --------------------------------------------------------- request bodies

TEST(HttpRequest, BodyGoesOutWholeAndUploadSizeFollowsItsSize) {
  // The two middle sizes stand on either side of 65536, where the way the upload is counted
  // changes. The largest needs more than one block of that size.
  for (size_t Size : {size_t{10}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    SCOPED_TRACE(Size);
    std::string Body(Size, '\0');
    // The second term shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1. A
    // block that was lost, repeated or swapped is therefore noticed, which a plain repeating
    // pattern could hide.
    for (size_t I = 0; I < Size; ++I) Body[I] = static_cast<char>((I * 7 + I / 256) & 0xFF);
    ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(Size, 10000),
                        Send("HTTP/1.0 201 Created\r\nContent-Length: 0\r\n\r\n"), Close()}});
    THTTPClient Http;
    Quick(Http);
    pxnet::WriteStrToStream(Http.Document(), Body);
    ASSERT_TRUE(Http.HTTPMethod("PUT", Peer.Url("/up")));
    EXPECT_EQ(Http.ResultCode(), 201);
    const std::string Got = Peer.Received(0);
    const std::string Header = HeaderBlockOf(Got);
    EXPECT_THAT(Header, HasSubstr("\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(Size) + "\r\n"));
    // The comparison sits inside EXPECT_TRUE so that a failure prints a byte count and not up to
    // 200000 bytes of binary data.
    EXPECT_TRUE(Got.substr(Header.size()) == Body) << "body differs, got " << Got.size() - Header.size() << " bytes";
    // Below 65536 bytes the count includes the header block, from there on the body alone. A body
    // of 10 bytes gives the header size plus 10, while one of 65536 gives exactly 65536.
    const int Expected = Size < 65536 ? static_cast<int>(Header.size() + Size) : static_cast<int>(Size);
    EXPECT_EQ(Http.UploadSize(), Expected);
  }
}

// A source that hands out Body in pieces of at most Step bytes.
THTTPClient::TBodySource PiecesOf(std::string Body, size_t Step) {
  // The position is shared by all copies of the returned function, because std::function copies
  // what it holds. A source therefore serves one upload: once it has run to its end, every copy of
  // it is at the end too.
  auto At = std::make_shared<size_t>(0);
  return [Body = std::move(Body), Step, At](char* Buffer, size_t Size) -> int64_t {
    // The smallest of the room offered, the step and what is left. "hello world" with a step of 4
    // gives 4, 4 and 3 bytes, and then 0, which tells the client that the source is finished.
    const size_t N = std::min({Size, Step, Body.size() - *At});
    std::copy_n(Body.data() + *At, N, Buffer);
    *At += N;
    return static_cast<int64_t>(N);
  };
}

// A body from a source goes out by its length or in chunks, exactly as
// the source gives it; a source that stops or falls short fails the
// transaction and the connection is not kept.
TEST(HttpRequest, BodyFromASourceByLengthOrChunked) {
  const std::string Big(150000, 'z');
  const std::string Ok = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* What;
    THTTPClient::TBodySource Source;
    // The exact number of bytes to come, or -1 when it is not known. With -1 the body is sent in
    // chunks.
    int64_t Length;
    std::string Body;  // what the server receives after the header block
    std::string Framing;
  };
  // Chunk sizes are hexadecimal. The large body splits into 65536, 65536 and 18928 bytes, written
  // as 10000, 10000 and 49f0. The source would hand out 100000 bytes at once, so the chunk size is
  // set by the client's buffer. An empty source of unknown length still sends the closing "0"
  // chunk.
  const Case Cases[] = {
      {"known length", PiecesOf("hello world", 4), 11, "hello world", "Content-Length: 11"},
      {"empty, known length", PiecesOf("", 4), 0, "", "Content-Length: 0"},
      {"unknown length", PiecesOf("hello world", 4), -1,
       "4\r\nhell\r\n4\r\no wo\r\n3\r\nrld\r\n0\r\n\r\n", "Transfer-Encoding: chunked"},
      {"unknown length, nothing", PiecesOf("", 4), -1, "0\r\n\r\n", "Transfer-Encoding: chunked"},
      {"large, unknown length", PiecesOf(Big, 100000), -1,
       "10000\r\n" + Big.substr(0, 65536) + "\r\n10000\r\n" + Big.substr(65536, 65536) +
           "\r\n49f0\r\n" + Big.substr(131072) + "\r\n0\r\n\r\n",
       "Transfer-Encoding: chunked"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // The peer answers after exactly as many body bytes as the case lists. A body that came out
    // shorter would leave it waiting, and the request would not succeed as required below.
    ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(C.Body.size(), 10000), Send(Ok), Close()}});
    THTTPClient Http;
    Quick(Http);
    Http.SetProtocol("1.1");
    Http.SetBodySource(C.Source, C.Length);
    ASSERT_TRUE(Http.HTTPMethod("PUT", Peer.Url("/up")));
    EXPECT_EQ(Http.ResultCode(), 201);
    // The server answered once the whole body had come.
    const std::string Got = Peer.Received(0);
    const std::string Header = HeaderBlockOf(Got);
    EXPECT_THAT(Header, HasSubstr("\r\n" + C.Framing + "\r\n"));
    EXPECT_TRUE(Got.substr(Header.size()) == C.Body) << Got.substr(Header.size(), 200);
    // The source belongs to the request just made. If it outlived Clear, the next request would
    // find it already used up.
    Http.Clear();
    EXPECT_FALSE(Http.HasBodySource());  // Clear() ends what the source served
  }
}

TEST(HttpRequest, BodySourceFailures) {
  struct Case {
    const char* What;
    std::string Protocol;
    THTTPClient::TBodySource Source;
    int64_t Length;
    int Error;
    bool Sent;  // whether the request reached the server
  };
  // A negative result means that the source has failed, as opposed to 0, which means that it has
  // no more to give.
  const auto Stopping = [](char*, size_t) -> int64_t { return -1; };
  // In the second case three of ten announced bytes come and then 0, so the server would wait for
  // seven that never arrive. In the third, HTTP/1.0 has no chunked coding and the length is
  // unknown, so the body cannot be framed and the client gives up before connecting.
  const Case Cases[] = {
      {"source stops", "1.1", Stopping, 10, pxnet::WSAECONNABORTED, true},
      {"fewer bytes than announced", "1.1", PiecesOf("abc", 10), 10, pxnet::WSAEINVAL, true},
      {"unknown length under 1.0", "1.0", PiecesOf("abc", 10), -1, pxnet::WSAEINVAL, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    ScriptedPeer Peer({{RecvUntil(kEnd), Sleep(3000)}});
    THTTPClient Http;
    Quick(Http);
    Http.SetProtocol(C.Protocol);
    Http.SetBodySource(C.Source, C.Length);
    EXPECT_FALSE(Http.HTTPMethod("POST", Peer.Url("/up")));
    EXPECT_EQ(Http.Sock()->LastError(), C.Error);
    // For the cases marked as sent it is enough that one byte of the request arrived. For the
    // other, the peer must not have seen a connection at all.
    if (C.Sent)
      EXPECT_TRUE(Peer.WaitForReceived(0, 1, 2000));
    else
      EXPECT_EQ(Peer.Accepts(), 0);
  }
}

// A source that would go on for a gigabyte to a server that reads
// nothing: the deadline ends the upload.
TEST(HttpRequest, BodySourceSendsUnderTheDeadline) {
  ScriptedPeer Peer({{RecvUntil(kEnd), Sleep(8000)}});
  THTTPClient Http;
  Http.SetProtocol("1.1");
  // This source fills whatever room it is offered and does not stop by itself, so nothing but the
  // announced length or the deadline can end the upload.
  Http.SetBodySource([](char* Buffer, size_t Size) -> int64_t {
    std::fill_n(Buffer, Size, 'u');
    return static_cast<int64_t>(Size);
  }, int64_t{1} << 30);
  Http.SetDeadline(800);
  // A steady clock is used because it does not jump when the system time is changed. The limit of
  // 3500 ms leaves room for a slow machine and is still well below the peer's eight-second hold.
  const auto T0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(Http.HTTPMethod("PUT", Peer.Url("/up")));
  EXPECT_EQ(Http.Sock()->LastError(), pxnet::WSAETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::milliseconds(3500));
}

// A form with fields and a file goes out as its exact bytes, with the
// length it announces; a file is read as the body leaves.
TEST(HttpRequest, MultipartFormStreamsFieldsAndFiles) {
  const std::string FileBody(100000, 'f');
  const std::string Path = ::testing::TempDir() + "pxnet_multipart_test.bin";
  {
    // The stream lives in a block of its own, so that it is closed and the file is complete before
    // AddFile looks at its size.
    std::ofstream Out(Path, std::ios::binary);
    Out << FileBody;
  }
  // A fixed boundary makes the bytes predictable. A form made without one picks its own, which the
  // end of the test checks.
  pxnet::TMultipartForm Form("XyZ");
  EXPECT_TRUE(Form.AddField("name", "Ada"));
  // The quote, CR and LF in the name must come out as %22, %0D and %0A. Left as they are, they
  // would end the quoted name or the header line early.
  EXPECT_TRUE(Form.AddField("note\"\r\n", "a b", "text/plain; charset=utf-8"));
  EXPECT_TRUE(Form.AddFile("upload", Path));
  EXPECT_TRUE(Form.AddFileData("small", "s\".txt", "tiny", "text/plain"));
  // A line break in the type and a file that does not exist are both refused. The refused parts
  // leave no trace: neither name occurs in the expected bytes.
  EXPECT_FALSE(Form.AddField("bad", "x", "text/plain\r\nX-Injected: 1"));
  EXPECT_FALSE(Form.AddFile("missing", Path + ".none"));
  // Every part is a delimiter line, its headers, an empty line, the content and CR LF. The last
  // delimiter has two more dashes. A file part without a type is sent as application/octet-stream,
  // and its folder is not part of the file name.
  const std::string Expected =
      "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAda\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"note%22%0D%0A\"\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\na b\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"pxnet_multipart_test.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" + FileBody + "\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"small\"; filename=\"s%22.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\ntiny\r\n"
      "--XyZ--\r\n";
  // The length is known before a byte is sent. It has to match exactly, since it becomes the
  // Content-Length and the peer waits for that many bytes.
  EXPECT_EQ(Form.Length(), static_cast<int64_t>(Expected.size()));
  EXPECT_EQ(Form.ContentType(), "multipart/form-data; boundary=XyZ");

  ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(Expected.size(), 10000),
                      Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), Close()}});
  THTTPClient Http;
  Quick(Http);
  // The form supplies both the body source and the content type. It has to stay alive until
  // HTTPMethod returns, because the parts are read while the body is being sent.
  Form.AttachTo(Http);
  ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/form")));
  const std::string Got = Peer.Received(0);
  const std::string Header = HeaderBlockOf(Got);
  EXPECT_THAT(Header, HasSubstr("\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                "Content-Length: " + std::to_string(Expected.size()) + "\r\n"));
  EXPECT_TRUE(Got.substr(Header.size()) == Expected) << Got.substr(Header.size(), 300);
  // The file can be removed only now, because its content is read during the upload and not when
  // it is added.
  std::remove(Path.c_str());

  // A boundary of its own each time.
  EXPECT_NE(pxnet::TMultipartForm().Boundary(), pxnet::TMultipartForm().Boundary());
}

TEST(HttpRequest, ContinueWaitsForInterimReplyBeforeTheBody) {
  // The interim reply has a header of its own, so the client must read through to its empty line.
  // Otherwise "X-Interim" would be taken for the start of the final reply.
  ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"), RecvBytes(4),
                      Send("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"), Close()}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  Http.SetStatus100(true);
  pxnet::WriteStrToStream(Http.Document(), "abcd");
  ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/c")));
  EXPECT_EQ(Http.ResultCode(), 201);
  // With the 100-continue step in use, the interim block is gone from the list and just the final
  // reply's lines remain, closed by an empty entry.
  EXPECT_THAT(Lines(Http.Headers()), ElementsAre("HTTP/1.1 201 Created", "Content-Length: 2", ""));
  EXPECT_EQ(Doc(Http), "ok");
  EXPECT_EQ(Http.UploadSize(), 4);
  EXPECT_THAT(Peer.Received(0), EndsWith("Expect: 100-continue\r\n\r\nabcd"));
}

// Without the generated Expect line there is no interim reply to wait for.
TEST(HttpRequest, ChangedExpectSendsTheBodyAtOnce) {
  // The script sends no interim reply and answers once the four bytes are in.
  ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(4),
                      Send("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"), Close()}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  Http.SetStatus100(true);
  // Status100 is still switched on, but the expectation is no longer in the request, so waiting
  // for an answer to it would be pointless.
  Http.DropRequestLine("Expect");
  pxnet::WriteStrToStream(Http.Document(), "abcd");
  ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/c")));
  EXPECT_EQ(Http.ResultCode(), 201);
  EXPECT_THAT(Peer.Received(0), EndsWith("Content-Length: 4\r\n\r\nabcd"));
  EXPECT_THAT(Peer.Received(0), Not(HasSubstr("Expect:")));
}

// A server that ignores the expectation gets the body after the wait, and
// one whose "100 Continue" comes late has it skipped.
TEST(HttpRequest, ContinueWithoutInterimReplySendsTheBodyAfterAWhile) {
  const std::string Created = "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok";
  struct Case {
    const char* Name;
    std::string Reply;
    int WaitMs;
  };
  // A WaitMs of -1 leaves the client's own default in place. In the last case the peer sends its
  // 100 after it has the body, so it arrives in front of the 201 and must be passed over while the
  // final status is being read.
  const Case Cases[] = {
      {"no interim reply, the default wait", Created, -1},
      {"no interim reply, a wait of 200 ms", Created, 200},
      {"an interim reply after the body", "HTTP/1.1 100 Continue\r\n\r\n" + Created, 200},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The reply is held until the four body bytes are there. Receiving a 201 therefore proves that
    // the client went on to send the body without having been told to.
    ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(4), Send(C.Reply), Close()}});
    THTTPClient Http;
    // Each read may take longer than the wait, and ends before the
    // peer gives up waiting for the body.
    Quick(Http, 3000);
    Http.SetProtocol("1.1");
    Http.SetStatus100(true);
    if (C.WaitMs >= 0) Http.SetExpect100Timeout(C.WaitMs);
    pxnet::WriteStrToStream(Http.Document(), "abcd");
    ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/c"))) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.ResultCode(), 201);
    EXPECT_EQ(Doc(Http), "ok");
    EXPECT_EQ(Http.UploadSize(), 4);
    EXPECT_THAT(Peer.Received(0), EndsWith("Expect: 100-continue\r\n\r\nabcd"));
  }
}

// A server that answers an upload early and resets the connection with
// the body unread: its reply is the result, and the connection is not kept.
TEST(HttpRequest, AReplyBeforeTheBodyIsWholeIsReadAfterTheSendFails) {
  // This is 8388608 bytes, and the peer reads no further than the header block. The upload is
  // therefore meant to be unfinished when the connection is reset.
  const std::string Large(8 << 20, 'u');
  const std::vector<std::pair<const char*, std::string>> Replies = {
      {"by length", "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 9\r\n\r\ntoo large"},
      {"chunked", "HTTP/1.1 413 Payload Too Large\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "9\r\ntoo large\r\n0\r\n\r\n"},
  };
  for (const auto& [Name, Reply] : Replies) {
    SCOPED_TRACE(Name);
    // The pause gives the reply time to arrive before the reset, which could otherwise discard it
    // together with the connection.
    ScriptedPeer Peer({{RecvUntil(kEnd), Send(Reply), Sleep(100), Reset()}});
    THTTPClient Http;
    Quick(Http, 3000);
    Http.SetProtocol("1.1");
    Http.Document().Write(Large.data(), static_cast<int64_t>(Large.size()));
    // The upload breaks off, yet the call succeeds, because a complete reply was received. The
    // caller learns of the refusal from the code 413.
    ASSERT_TRUE(Http.HTTPMethod("PUT", Peer.Url("/up"))) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.ResultCode(), 413);
    EXPECT_EQ(Http.ResultString(), "Payload Too Large");
    EXPECT_EQ(Doc(Http), "too large");
    EXPECT_EQ(Http.Sock()->Socket(), pxnet::INVALID_SOCKET) << "the unfinished request's connection";
  }
}

// A final reply in place of "100": its header block, read by the
// 100-continue step, is the reply's header block; the body stays unsent.
TEST(HttpRequest, ContinueRefusedByFinalReplyKeepsItsHeaders) {
  // No step reads a body here: the final status comes in answer to the header block alone, and the
  // client has to take that as its cue not to send one.
  ScriptedPeer Peer({{RecvUntil(kEnd),
                      Send("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 4\r\n"
                           "Set-Cookie: s=1\r\nConnection: close\r\n\r\nnope"),
                      Close()}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  Http.SetStatus100(true);
  pxnet::WriteStrToStream(Http.Document(), "abcd");
  ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/c")));
  EXPECT_EQ(Http.ResultCode(), 417);
  EXPECT_EQ(Http.ResultString(), "Expectation Failed");
  // The 100-continue step has already taken these lines off the connection, so they cannot be read
  // again. They must be carried over, or the body length, the cookie and the close would all be
  // lost.
  EXPECT_THAT(Lines(Http.Headers()), ElementsAre("HTTP/1.1 417 Expectation Failed", "Content-Length: 4",
                                                 "Set-Cookie: s=1", "Connection: close", ""));
  EXPECT_EQ(Doc(Http), "nope");
  EXPECT_THAT(Lines(Http.Cookies()), ElementsAre("s=1"));
  EXPECT_EQ(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  // The request ends with the empty line and no "abcd" behind it, which shows that the body was
  // held back for good.
  EXPECT_THAT(Peer.Received(0), EndsWith("Expect: 100-continue\r\n\r\n"));
}

// ---------------------------------------------------------- response forms

struct ReplyCase {
  std::string Name;
  std::string Method;
  std::vector<std::string> Pieces;  // sent in separate segments
  // When true, the peer stays silent but connected, so the client has to find the end of the reply
  // from its headers. When false, the peer closes, which is the end mark for a body without a
  // length.
  bool Hold;                        // keep the connection open afterwards
  bool Result;
  int Code;
  std::string Document;
  // An empty list means that the header lines are not compared, not that none are expected.
  std::vector<std::string> Headers;  // checked when not empty
};

// Its 26 letters match the chunk size "1a", so the size has to be read as hexadecimal.
const std::string k26 = "abcdefghijklmnopqrstuvwxyz";

TEST(HttpResponse, HeadersChooseHowTheBodyIsRead) {
  // Chunked wins over Content-Length in either order. The length 4294967301 is 2^32 + 5: cut to 32
  // bits it would stop at "hello", but the client goes on to the close and reports failure. The
  // chunk size 80000000 is 2^31, too large for a signed 32-bit number. A trailer behind the last
  // chunk is read but not added to the headers. Interim replies that nobody asked for keep their
  // lines in the list, while the length in the 102 reply has no effect on the final body.
  const std::vector<ReplyCase> Cases = {
      {"content-length stops at the length", "GET",
       {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", "helloEXTRA"}, false, true, 200, "hello", {}},
      {"length without space stops at the length", "GET",
       {"HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\n", "helloEXTRA"}, false, true, 200, "hello", {}},
      {"length beyond 32 bits cut short", "GET",
       {"HTTP/1.0 200 OK\r\nContent-Length: 4294967301\r\n\r\n", "helloEXTRA"}, false, false, 200, "helloEXTRA", {}},
      {"zero length reads nothing", "GET", {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, true, true, 200, "", {}},
      {"negative length reads nothing", "GET", {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"}, true, true, 200, "", {}},
      {"until close", "GET", {"HTTP/1.0 200 OK\r\n\r\n", "ab", "c"}, false, true, 200, "abc", {}},
      {"chunked with extension and a trailer", "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "1a;name=value\r\n" + k26 + "\r\n",
        "5\r\nhello\r\n", "0\r\nX-Trailer: t\r\n\r\n"},
       true, true, 200, k26 + "hello", {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""}},
      {"chunked after content-length", "GET",
       {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
       true, true, 200, "abcd", {}},
      {"chunked before content-length", "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
       true, true, 200, "abcd", {}},
      {"a transfer coding the client does not read", "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 3\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"},
       true, false, 200, "", {}},
      {"chunk size beyond 32 bits is a broken body", "GET",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\nabc"}, false, false, 200, "", {}},
      {"204 reads no body", "GET", {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"}, true, true, 204, "", {}},
      {"304 reads no body", "GET", {"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n"}, true, true, 304, "", {}},
      {"HEAD reads no body", "head", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"}, true, true, 200, "", {}},
      {"LF-only line ends", "GET", {"HTTP/1.0 200 OK\nContent-Length: 2\n\nok"}, true, true, 200, "ok",
       {"HTTP/1.0 200 OK", "Content-Length: 2", ""}},
      {"CR LF split across sends", "GET",
       {"HTTP/1.0 200 OK\r", "\nContent-Length: 2\r", "\n\r", "\nok"}, true, true, 200, "ok",
       {"HTTP/1.0 200 OK", "Content-Length: 2", ""}},
      {"folded headers", "GET",
       {"HTTP/1.0 200 OK\r\nX-Long: a\r\n\tb\r\n  c\r\nContent-Length: 2\r\n\r\nok"}, true, true, 200, "ok",
       {"HTTP/1.0 200 OK", "X-Long: a b c", "Content-Length: 2", ""}},
      {"no status line", "GET", {"hello world\r\n", "more"}, false, false, 0, "", {}},
      {"101 ends the status step", "GET", {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nraw"}, false,
       true, 101, "raw", {}},
      {"102 and 103 are skipped with their header lines", "GET",
       {"HTTP/1.1 102 Processing\r\nContent-Length: 1\r\n\r\n",
        "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nxy"},
       true, true, 200, "xy",
       {"HTTP/1.1 102 Processing", "Content-Length: 1", "", "HTTP/1.1 103 Early Hints", "Link: </a>", "",
        "HTTP/1.1 200 OK", "Content-Length: 2", ""}},
      {"interim 100 replies are skipped", "GET",
       {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\ny"},
       true, true, 200, "y",
       {"HTTP/1.1 100 Continue", "", "HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Content-Length: 1", ""}},
  };
  for (const ReplyCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    PeerScript Script = {RecvUntil(kEnd), SendPieces(C.Pieces, 30)};
    // The hold is far longer than the client's 3000 ms limit, so a client that waited for more
    // data in such a case would fail on time and not hang.
    Script.push_back(C.Hold ? Sleep(kHoldMs) : Close());
    ScriptedPeer Peer({Script});
    THTTPClient Http;
    Quick(Http, 3000);
    EXPECT_EQ(Http.HTTPMethod(C.Method, Peer.Url("/")), C.Result) << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.ResultCode(), C.Code);
    EXPECT_EQ(Doc(Http), C.Document);
    // The position is back at the start for failed replies too, so a partial document can be read
    // in the same way as a whole one.
    EXPECT_EQ(Http.Document().Position(), 0);
    if (!C.Headers.empty()) {
      EXPECT_THAT(Lines(Http.Headers()), ElementsAreArray(C.Headers));
    }
  }
}

TEST(HttpResponse, EachHeaderLineSaysWhatItSaysAboutTheBody) {
  struct Case {
    std::string Line;
    bool UsingProxy;
    // The length found, or -1 when the line gives none. A negative number in the header is passed
    // on as it stands, so "-3" gives -3.
    int Size;
    pxnet::TTransferEncoding Coding;
    std::string MimeType;
    bool ToClose;
    // Defaulted so that only the lines whose coding is refused have to mention it.
    bool CodingRefused = false;
  };
  // A refusal is separate from the coding: "gzip, Chunked" ends in chunked and is recorded as
  // such, but is refused because gzip cannot be undone. "identity" asks for nothing and is not
  // refused. A length that is no number leaves Size at -1. Connection counts without a proxy and
  // Proxy-Connection with one. Names must match whole, so "X-Content-Length" is ignored.
  const Case Cases[] = {
      {"Content-Length: 12", false, 12, pxnet::TE_IDENTITY, "text/html", false},
      {"content-length:   7  ", false, 7, pxnet::TE_IDENTITY, "text/html", false},
      {"Content-Length: -3", false, -3, pxnet::TE_IDENTITY, "text/html", false},
      {"Content-Length: x", false, -1, pxnet::TE_UNKNOWN, "text/html", false},
      {"Content-Length:5", false, 5, pxnet::TE_IDENTITY, "text/html", false},
      {"Content-Length:\t 5\t", false, 5, pxnet::TE_IDENTITY, "text/html", false},
      {"Transfer-Encoding:chunked", false, -1, pxnet::TE_CHUNKED, "text/html", false},
      {"Transfer-Encoding: identity, Chunked", false, -1, pxnet::TE_CHUNKED, "text/html", false},
      {"Transfer-Encoding: gzip, Chunked", false, -1, pxnet::TE_CHUNKED, "text/html", false, true},
      {"Transfer-Encoding: chunked, gzip", false, -1, pxnet::TE_CHUNKED, "text/html", false, true},
      {"Transfer-Encoding: chunked,chunked", false, -1, pxnet::TE_CHUNKED, "text/html", false, true},
      {"Transfer-Encoding: xchunked", false, -1, pxnet::TE_UNKNOWN, "text/html", false, true},
      {"Transfer-Encoding: gzip", false, -1, pxnet::TE_UNKNOWN, "text/html", false, true},
      {"Transfer-Encoding: identity", false, -1, pxnet::TE_UNKNOWN, "text/html", false},
      {"Content-Type:text/plain", false, -1, pxnet::TE_UNKNOWN, "text/plain", false},
      {"Connection:close", false, -1, pxnet::TE_UNKNOWN, "text/html", true},
      {"Content-Type: text/plain; charset=x", false, -1, pxnet::TE_UNKNOWN, "text/plain; charset=x", false},
      {"Connection: Close", false, -1, pxnet::TE_UNKNOWN, "text/html", true},
      {"Connection: close", true, -1, pxnet::TE_UNKNOWN, "text/html", false},
      {"Proxy-Connection: close", true, -1, pxnet::TE_UNKNOWN, "text/html", true},
      {"Proxy-Connection: close", false, -1, pxnet::TE_UNKNOWN, "text/html", false},
      {"X-Content-Length: 4", false, -1, pxnet::TE_UNKNOWN, "text/html", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Line + (C.UsingProxy ? " (proxy)" : ""));
    pxnet::TReplyFraming Framing;
    // Set beforehand so that a line about something else can be seen to leave the type alone.
    Framing.MimeType = "text/html";
    pxnet::InterpretHeaderLine(C.Line, C.UsingProxy, Framing);
    EXPECT_EQ(Framing.Size, C.Size);
    EXPECT_EQ(Framing.TransferEncoding, C.Coding);
    EXPECT_EQ(Framing.MimeType, C.MimeType);
    EXPECT_EQ(Framing.ToClose, C.ToClose);
    EXPECT_EQ(Framing.TransferCodingRefused, C.CodingRefused);
  }
  // A length after chunked leaves the coding chunked.
  pxnet::TReplyFraming Framing;
  // Both lines go into the same record, as they do when a reply is read. The later length is still
  // stored as 9, but it must not turn the coding back into one that goes by length.
  pxnet::InterpretHeaderLine("Transfer-Encoding: chunked", false, Framing);
  pxnet::InterpretHeaderLine("Content-Length: 9", false, Framing);
  EXPECT_EQ(Framing.TransferEncoding, pxnet::TE_CHUNKED);
  EXPECT_EQ(Framing.Size, 9);
}

TEST(HttpResponse, HeadersAreLookedUpByNameWhateverTheirCase) {
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nSet-Cookie: a=1\r\nContent-Type:  text/plain \r\n"
                              "set-cookie: b=2\r\nX-Empty:\r\nContent-Length: 0\r\n\r\n")});
  THTTPClient Http;
  Quick(Http);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Http.HeaderValue("content-type"), "text/plain");
  // All values of a repeated header come back in the order received, whereas HeaderValue gives the
  // first one.
  EXPECT_THAT(Http.HeaderValues("SET-COOKIE"), ElementsAre("a=1", "b=2"));
  EXPECT_EQ(Http.HeaderValue("Set-Cookie"), "a=1");
  EXPECT_EQ(Http.HeaderValue("X-Empty"), "");
  // A header that is absent gives an empty list, unlike X-Empty, which is present with an empty
  // value. The status line shares the list with the headers but is not found as one.
  EXPECT_THAT(Http.HeaderValues("X-None"), ElementsAre());
  EXPECT_THAT(Http.HeaderValues("HTTP/1.0 200 OK"), ElementsAre());
}

TEST(HttpResponse, ReportsTypeAndSizes) {
  ScriptedPeer Peer({Exchange("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=x\r\n"
                              "Content-Length: 4\r\n\r\nabcd")});
  THTTPClient Http;
  Quick(Http);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  // The type is the complete header value including its parameters. A caller interested in
  // "text/plain" alone has to cut it at the semicolon.
  EXPECT_EQ(Http.MimeType(), "text/plain; charset=x");
  EXPECT_EQ(Http.DownloadSize(), 4);
}

TEST(HttpResponse, DownloadSizeOfChunkedBodyIsTheLastChunk) {
  // The chunk sizes "a" and "3" are 10 and 3 bytes. The document holds all 13, but every chunk
  // overwrites the size, so 3 is what remains. Use the document for the total of a chunked reply.
  ScriptedPeer Peer({Exchange("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "a\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n")});
  THTTPClient Http;
  Quick(Http);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Doc(Http), "0123456789abc");
  EXPECT_EQ(Http.DownloadSize(), 3);
}

// -------------------------------------------------------------- failures

TEST(HttpFailure, TruncatedBodyKeepsWhatArrived) {
  const std::string Ten = "0123456789";
  // Both replies promise more than they send: 10 bytes of 100, and 3 bytes of a chunk of 10. The
  // close then ends the read early.
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 100\r\nSet-Cookie: t=1\r\n\r\n" + Ten),
                     Exchange("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabc")});
  THTTPClient Http;
  Quick(Http);
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
  // The call failed, but the status was read before the body broke off. The code alone therefore
  // does not show that a document is complete; the return value does.
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Doc(Http), Ten);
  EXPECT_EQ(Http.Document().Position(), 0);
  EXPECT_EQ(Http.Sock()->LastError(), 10054);
  // Cookies are taken from the header block, which did arrive in full, so the broken body does not
  // cost them.
  EXPECT_THAT(Lines(Http.Cookies()), ElementsAre("t=1"));

  // Without this the partial document of the first reply would be sent as the body of the second
  // request.
  Http.Clear();
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
  EXPECT_EQ(Doc(Http), "abc");
}

TEST(HttpFailure, ShortTimeoutEndsEachStalledStep) {
  struct Case {
    std::string Name;
    std::string Sent;  // then the peer stalls
    int Code;
    std::string Document;
    std::vector<std::string> Headers;
  };
  // Each case stops the peer one step further into the reply, so the time-out strikes a different
  // read. Whatever came before it must still be there: with a length of 10 and three bytes sent,
  // the document is "abc".
  const std::vector<Case> Cases = {
      {"no status line", "", 0, "\r\n", {}},
      // The failed read's empty result closes the block that arrived.
      {"header block breaks off", "HTTP/1.1 200 OK\r\nServer: x\r\n", 200, "",
       {"HTTP/1.1 200 OK", "Server: x", ""}},
      {"body by length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 200, "abc",
       {"HTTP/1.1 200 OK", "Content-Length: 10", ""}},
      {"body until close", "HTTP/1.1 200 OK\r\n\r\nabc", 200, "abc", {"HTTP/1.1 200 OK", ""}},
      {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", 200, "abc",
       {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    PeerScript Script = {RecvUntil(kEnd)};
    // An empty text means that the peer says nothing at all after it has received the request.
    if (!C.Sent.empty()) Script.push_back(Send(C.Sent));
    Script.push_back(Sleep(kHoldMs));
    ScriptedPeer Peer({Script});
    THTTPClient Http;
    Http.SetTimeout(300);
    EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/")));
    // The peer stays connected, so the silence is reported as 10060 and not as the 10054 of a
    // closed connection.
    EXPECT_EQ(Http.Sock()->LastError(), 10060);
    EXPECT_EQ(Http.ResultCode(), C.Code);
    EXPECT_EQ(Doc(Http), C.Document);
    EXPECT_THAT(Lines(Http.Headers()), ElementsAreArray(C.Headers));
  }
}

TEST(HttpFailure, RefusedConnectKeepsTheRequest) {
  pxtest::RefusingPort Port;
  THTTPClient Http;
  Quick(Http);
  pxnet::WriteStrToStream(Http.Document(), "data");
  EXPECT_FALSE(Http.HTTPMethod("POST", Port.Url("/x")));
  // No server answered, so the client supplies the 500 itself. The socket error carries the actual
  // reason.
  EXPECT_EQ(Http.ResultCode(), 500);
  EXPECT_NE(Http.Sock()->LastError(), 0);
  ASSERT_GT(Http.Headers().Count(), 0);
  // With no reply to replace it, the list still holds the request that was composed, from its
  // first line to the empty line at the end.
  EXPECT_EQ(Http.Headers()[0], "POST /x HTTP/1.0");
  EXPECT_EQ(Http.Headers()[Http.Headers().Count() - 1], "");
  // The body is untouched by the failure, so it is still there for another attempt.
  EXPECT_EQ(Doc(Http), "data");
}

// Without a TLS library the handshake cannot start; with one, a peer that
// closes at once ends it. Either way the transaction fails before HTTP.
TEST(HttpFailure, HttpsWhoseHandshakeFailsGives500) {
  ScriptedPeer Peer({{Close()}});
  THTTPClient Http;
  Quick(Http, 2000);
  EXPECT_FALSE(Http.HTTPMethod("GET", "https://" + Peer.Authority() + "/"));
  EXPECT_EQ(Http.ResultCode(), 500);
  // Only the presence of an error is checked, because its number depends on whether a TLS library
  // is there to begin the handshake.
  EXPECT_NE(Http.Sock()->LastError(), 0);
}

// ----------------------------------------------------------- connections

const std::string kOk11 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(HttpConnection, Protocol11ReusesTheConnection) {
  // Both exchanges belong to the script of a single connection. A client that opened a second one
  // would be counted in Accepts and would leave this script waiting.
  ScriptedPeer Peer({{RecvUntil(kEnd), Send(kOk11), RecvUntil(kEnd),
                      Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"), Sleep(kHoldMs)}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
  EXPECT_EQ(Doc(Http), "ok");
  // The reply was framed by its length and asked for no close, so the socket stays open for the
  // next request.
  EXPECT_NE(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
  Http.Clear();  // the last response must not become the next request
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  EXPECT_EQ(Doc(Http), "two");
  EXPECT_EQ(Peer.Accepts(), 1);
  // One connection's record holds both requests directly behind each other, with no stray bytes in
  // between.
  EXPECT_EQ(Peer.Received(0), PlainRequest(Peer, "/1", "1.1") + PlainRequest(Peer, "/2", "1.1"));
}

TEST(HttpConnection, CloseHeaderClosesDependingOnProxyUse) {
  struct Case {
    bool Proxy;
    std::string Header;
    bool Closed;
  };
  // Without a proxy, Connection decides; with one, Proxy-Connection does, and the other header is
  // ignored. "close" is also found inside a list such as "Keep-Alive, Close", whatever its case,
  // but not in an unrelated header.
  const std::vector<Case> Cases = {
      {false, "Connection: close", true},
      {false, "Connection: Keep-Alive, Close", true},
      {false, "Proxy-Connection: close", false},
      {false, "X-Note: close", false},
      {true, "Connection: close", false},
      {true, "Proxy-Connection: close", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Header + (C.Proxy ? " via proxy" : ""));
    // The peer keeps its end open, so an invalid socket afterwards can only result from the
    // client's own decision to close.
    ScriptedPeer Peer(
        {{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\n" + C.Header + "\r\nContent-Length: 2\r\n\r\nok"), Sleep(kHoldMs)}});
    THTTPClient Http;
    Quick(Http);
    Http.SetProtocol("1.1");
    std::string Url = Peer.Url("/");
    if (C.Proxy) {
      Http.SetProxyHost("127.0.0.1");
      Http.SetProxyPort(std::to_string(Peer.Port()));
      // The name is not looked up by the client, because the connection goes to the proxy set
      // above.
      Url = "http://origin.invalid/";
    }
    ASSERT_TRUE(Http.HTTPMethod("GET", Url));
    EXPECT_EQ(Http.Sock()->Socket() == pxnet::INVALID_SOCKET, C.Closed);
  }
}

TEST(HttpConnection, ConnectionCloseMeansANewConnectionNextTime) {
  // Each inner list scripts one accepted connection. The second request can succeed only by
  // opening the second one.
  ScriptedPeer Peer({Exchange("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"),
                     {RecvUntil(kEnd), Send(kOk11), Sleep(kHoldMs)}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
  Http.Clear();  // the last response must not become the next request
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  EXPECT_EQ(Doc(Http), "ok");
  EXPECT_EQ(Peer.Accepts(), 2);
  EXPECT_THAT(Peer.Received(1), StartsWith("GET /2 HTTP/1.1\r\n"));
}

TEST(HttpConnection, KeptConnectionClosedByServerIsReplaced) {
  // The first reply does not announce a close, yet the server closes. The client keeps the socket
  // in good faith and has to discover the loss when it wants to use it again.
  ScriptedPeer Peer({Exchange(kOk11), {RecvUntil(kEnd), Send(kOk11), Sleep(kHoldMs)}});
  THTTPClient Http;
  Quick(Http);
  Http.SetProtocol("1.1");
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
  // Wait (bounded) until the server's close has reached the client.
  ASSERT_TRUE(Http.Sock()->CanRead(5000));
  Http.Clear();  // the last response must not become the next request
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  EXPECT_EQ(Doc(Http), "ok");
  // The second call succeeded without any action by the caller: the dead connection was replaced
  // before the request went out.
  EXPECT_EQ(Peer.Accepts(), 2);
}

// A body that broke off may still be on its way; the next request must not
// read its tail as a reply.
TEST(HttpConnection, FailedTransactionIsNotReused) {
  // The client gives up after 300 ms with five of ten bytes, while "67890" follows after 600 ms.
  // By then the second request is under way, and on the same connection it would find those digits
  // where a status line belongs.
  ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345"), Sleep(600),
                      Send("67890"), Sleep(kHoldMs)},
                     {RecvUntil(kEnd), Send(kOk11), Sleep(kHoldMs)}});
  THTTPClient Http;
  Http.SetTimeout(300);
  Http.SetProtocol("1.1");
  EXPECT_FALSE(Http.HTTPMethod("GET", Peer.Url("/1")));
  EXPECT_EQ(Doc(Http), "12345");
  // The longer limit ensures that a failure of the second request could not be blamed on the short
  // time-out.
  Http.SetTimeout(5000);
  Http.Clear();  // the last response must not become the next request
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Doc(Http), "ok");
  EXPECT_EQ(Peer.Accepts(), 2);
}

// AddResolve connects to its address for the host and port it names; the
// request still names the host.
TEST(HttpConnection, AResolveEntryPicksTheAddressForItsHostAndPort) {
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")});
  const std::string Port = std::to_string(Peer.Port());
  THTTPClient Http;
  Quick(Http);
  Http.AddResolve("Origin.Invalid", Port, "127.0.0.9");  // replaced below
  Http.AddResolve("origin.invalid", Port, "127.0.0.1");
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://ORIGIN.invalid:" + Port + "/r"));
  EXPECT_EQ(Doc(Http), "ok");
  // The entry changes where the client connects, not what it says: the Host line keeps the name in
  // the spelling used in the address.
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nHost: ORIGIN.invalid:" + Port + "\r\n"));
  Http.Clear();
  Http.ClearResolves();
  // Names under "invalid" are reserved and do not resolve, so with the entry gone the connection
  // has nowhere to go. The count of one shows that the earlier address was not remembered.
  EXPECT_FALSE(Http.HTTPMethod("GET", "http://origin.invalid:" + Port + "/r"));
  EXPECT_EQ(Peer.Accepts(), 1);
}

// ------------------------------------------------------------------ cookies

// A cookie without "=" and a Secure one from http are refused; names that
// differ in letter case are two cookies.
TEST(HttpCookies, StoredFromRepliesAndSentWithLaterRequests) {
  // Of the first reply's three cookies just "a=1" is kept. The second reply adds "A=2" beside it,
  // since names are compared with their case, and "e=" with an empty value, which still counts
  // because the "=" is there.
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: flag\r\n"
                              "set-cookie:  b = 2 ; Secure\r\nContent-Length: 0\r\n\r\n"),
                     Exchange("HTTP/1.0 200 OK\r\nSet-Cookie: A=2\r\nSet-Cookie: e=\r\nContent-Length: 0\r\n\r\n"),
                     Exchange("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  THTTPClient Http;
  Quick(Http);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/1")));
  EXPECT_THAT(Lines(Http.Cookies()), ElementsAre("a=1"));
  // The peer's cookies were stored after this request had been sent, so it carries none.
  EXPECT_THAT(Peer.Received(0), Not(HasSubstr("Cookie")));

  Http.Clear();  // the last response must not become the next request
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/2")));
  EXPECT_THAT(Peer.Received(1), HasSubstr("\r\nCookie: a=1\r\n"));
  EXPECT_THAT(Lines(Http.Cookies()), ElementsAre("a=1", "A=2", "e="));

  Http.Clear();  // the last response must not become the next request
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/3")));
  // Everything goes into a single Cookie line, joined by "; " in the order stored.
  EXPECT_THAT(Peer.Received(2), HasSubstr("\r\nCookie: a=1; A=2; e=\r\n"));
}

// A cookie file is read into the list with each cookie's host, sends each
// cookie to its host only, and is written back with what a reply set.
TEST(HttpCookies, CookieFileLoadedScopedAndSavedBack) {
  // The second cookie contains a tab. It can be held for requests, but the file separates its
  // fields by tabs, so it must be missing from the text saved below.
  ScriptedPeer Peer({Exchange("HTTP/1.0 200 OK\r\nSet-Cookie: fresh=new; Path=/\r\n"
                              "Set-Cookie: tabbed=a\tb\r\nContent-Length: 0\r\n\r\n")});
  // Six cookie lines, three of them usable. An expiry of 0 does not count as past, while 1000
  // does; "soon" is no number, and the line with "short" lacks its value. "#HttpOnly_" starts a
  // cookie line even though other lines with "#" are comments. Both kinds of line end are
  // accepted.
  const std::string File =
      "# Netscape HTTP Cookie File\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
      "#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t4102444800\tkeep\tyes\r\n"
      ".other.test\tTRUE\t/\tFALSE\t0\telsewhere\tno\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t1000\told\texpired\n"  // long past
      "127.0.0.1\tFALSE\t/\tFALSE\tsoon\tbad\texpiry\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tshort\n"
      "# a comment\n\n";
  const std::string Path = ::testing::TempDir() + "pxnet_cookie_file_test.txt";
  {
    std::ofstream Out(Path, std::ios::binary);
    Out << File;
  }
  THTTPClient Http;
  Quick(Http);
  ASSERT_TRUE(Http.LoadCookieFile(Path));
  // The cookie of the other host is loaded as well. Host and security are judged for every
  // request, not when the file is read.
  EXPECT_THAT(Lines(Http.Cookies()), ElementsAre("sid=abc", "keep=yes", "elsewhere=no"));
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  // keep is Secure: not over http.
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nCookie: sid=abc\r\n"));

  // Every field kept; the lines of cookies expired, malformed or not
  // fitting the form left out.
  const std::string Saved =
      "# Netscape HTTP Cookie File\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
      "#HttpOnly_127.0.0.1\tFALSE\t/\tTRUE\t4102444800\tkeep\tyes\n"
      ".other.test\tTRUE\t/\tFALSE\t0\telsewhere\tno\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tfresh\tnew\n";
  // The prefix, flags and expiry come back as they were read, and lines now end in LF alone. The
  // cookie from the reply has no expiry, so it is written with 0 and the host that sent it.
  EXPECT_EQ(Http.CookieFileText(), Saved);
  // The file written reads back as the same cookies.
  ASSERT_TRUE(Http.SaveCookieFile(Path));
  // A second client starts with no cookies, so what it reports can have come only from the file.
  THTTPClient Again;
  ASSERT_TRUE(Again.LoadCookieFile(Path));
  EXPECT_EQ(Again.CookieFileText(), Saved);
  std::remove(Path.c_str());
  // The file has just been removed, and the folder in the next line does not exist. Both must be
  // reported through the return value.
  EXPECT_FALSE(Http.LoadCookieFile(Path));
  EXPECT_FALSE(Http.SaveCookieFile(::testing::TempDir() + "no/such/folder/cookies.txt"));
}

// A cookie is its name (letter case kept), domain and path: a later line
// of the file with all three the same replaces an earlier one in its
// place; the caller's own lines stay, and stay out of the file.
TEST(HttpCookies, CookieFileLinesOfOneIdentityKeepTheLast) {
  THTTPClient Http;
  // Lines added by hand have no domain or path. They therefore match none of the file's cookies,
  // not even one of the same name, and they cannot be written to the file.
  Http.Cookies().Add("first=1");
  Http.Cookies().Add("Sid=held");
  // The first and last lines agree in name, domain and path, so "later" takes the place of "one"
  // at the front of the file's cookies. The third differs in domain and letter case and the fourth
  // in path, so both remain cookies of their own. Five lines thus leave four.
  Http.AddCookieFileText(
      "a.test\tFALSE\t/\tFALSE\t0\tsid\tone\n"
      "a.test\tFALSE\t/\tFALSE\t0\tnew\tx\n"
      "b.test\tFALSE\t/\tFALSE\t0\tSID\ttwo\n"
      "a.test\tFALSE\t/p\tFALSE\t0\tsid\tpath\n"
      "a.test\tFALSE\t/\tFALSE\t0\tsid\tlater\n");
  EXPECT_THAT(Lines(Http.Cookies()), ElementsAre("first=1", "Sid=held", "sid=later", "new=x", "SID=two", "sid=path"));
  EXPECT_EQ(Http.CookieFileText(),
            "# Netscape HTTP Cookie File\n"
            "a.test\tFALSE\t/\tFALSE\t0\tsid\tlater\n"
            "a.test\tFALSE\t/\tFALSE\t0\tnew\tx\n"
            "b.test\tFALSE\t/\tFALSE\t0\tSID\ttwo\n"
            "a.test\tFALSE\t/p\tFALSE\t0\tsid\tpath\n");
}

// ------------------------------------------------------------- HttpGetText

TEST(HttpGetText, ErrorPageIsDeliveredAsLines) {
  // The page mixes CR LF with a bare LF and has no line end after its last line. All three must
  // still come out as separate, complete lines.
  const std::string Page = "<html>\r\nmissing\n</html>";
  ScriptedPeer Peer({Exchange("HTTP/1.0 404 Not Found\r\nContent-Length: " + std::to_string(Page.size()) +
                              "\r\n\r\n" + Page)});
  pxnet::TStringList Response;
  // An entry from before the call, which must be gone afterwards: the list is replaced, not
  // extended.
  Response.Add("old");
  // True means that a reply was received, whatever its status. A 404 page is delivered like any
  // other, and this function's result does not tell the two apart.
  EXPECT_TRUE(pxnet::HttpGetText(Peer.Url("/missing"), Response));
  EXPECT_THAT(Lines(Response), ElementsAre("<html>", "missing", "</html>"));
}

TEST(HttpGetText, FailureLeavesTheListAlone) {
  pxtest::RefusingPort Port;
  pxnet::TStringList Response;
  // Here the earlier entry must survive: the list is changed only once there is a document to put
  // into it.
  Response.Add("old");
  EXPECT_FALSE(pxnet::HttpGetText(Port.Url("/"), Response));
  EXPECT_THAT(Lines(Response), ElementsAre("old"));
}

}  // namespace
