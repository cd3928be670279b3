// The guide's example programs: the guide quotes each one verbatim, and
// each one, run against servers and proxies on loopback, prints what the
// guide says it prints.
#include <dirent.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compressed_bodies.h"
#include "pxnet/httpclient.h"
#include "connect_proxy.h"
#include "full_backlog_listener.h"
#include "nginx_server.h"
#include "programs.h"
#include "scripted_peer.h"
#include "socks_proxies.h"
#include "tls_fixtures.h"

namespace {

using namespace pxtest::step;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The source folder comes from the build as a string literal and is joined to the rest at compile
// time, so the guide and the examples are read from the same source tree.
const std::string kGuide = PXNET_SOURCE_DIR "/docs/guide.md";
const std::string kExampleSources = PXNET_SOURCE_DIR "/docs/examples";

// Runs the built example Name with Args, with the environment's TLS trust
// settings removed and those of Env ("name=value") set.
pxtest::ProgramRun RunExample(const std::string& Name, const std::vector<std::string>& Args,
                              const std::vector<std::string>& Env = {}, int BoundMs = 30000) {
  // env reads its options first, then name=value settings, then the program, so the order here is
  // fixed. The removals come before Env, and an SSL_CERT_FILE given there survives. Without the
  // removals, a setting on the machine could change which certificates the https examples trust.
  std::vector<std::string> Argv{"/usr/bin/env", "-u", "SSL_CERT_FILE", "-u", "SSL_CERT_DIR"};
  Argv.insert(Argv.end(), Env.begin(), Env.end());
  Argv.push_back(PXNET_GUIDE_EXAMPLES_DIR "/" + Name);
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return pxtest::RunProgram(Argv, BoundMs);
}

// The script of one connection. It answers at the blank line that ends the request's header and
// reads no body, so requests with a body have their own scripts. Several of these in one peer
// serve successive connections in order.
pxtest::PeerScript OneResponse(const std::string& Response) {
  return {RecvUntil("\r\n\r\n"), Send(Response), Close()};
}

const std::string kHello = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; pxnet)\r\n";

// The request lines the client writes itself, for a peer at Authority.
std::string RequestHead(const std::string& RequestLine, const std::string& Authority) {
  // Ends after the User-Agent line without the blank line that closes a header, so a caller can
  // add further fields. A request without any needs just one more "\r\n". The order of the fields
  // matters, as callers compare whole requests.
  return RequestLine + "\r\nHost: " + Authority + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" +
         kAgent;
}

// A newline at the very end adds no empty last line, but empty lines in between are kept:
// "a\n\nb\n" gives "a", "" and "b". QuotesEveryExampleVerbatim needs those to rebuild a block
// exactly.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
  return Result;
}

// A folder that cannot be opened gives an empty set, which the caller checks for. The set also
// sorts the names, as readdir promises no order.
std::set<std::string> ExampleFiles() {
  std::set<std::string> Names;
  if (DIR* D = opendir(kExampleSources.c_str())) {
    while (const dirent* E = readdir(D)) {
      const std::string Name = E->d_name;
      // The length test comes first because Name.size() - 4 is unsigned and would wrap for a short
      // name such as ".".
      if (Name.size() > 4 && Name.substr(Name.size() - 4) == ".cpp") Names.insert(Name);
    }
    closedir(D);
  }
  return Names;
}

}  // namespace

// Each "<!-- example: NAME.cpp -->" line in the guide is followed by a
// ```cpp block that holds docs/examples/NAME.cpp exactly; every example is
// quoted once. scripts/sync-guide-examples.sh rewrites the blocks.
TEST(Guide, QuotesEveryExampleVerbatim) {
  const std::vector<std::string> Guide = Lines(pxtest::ReadFileBytes(kGuide));
  ASSERT_FALSE(Guide.empty()) << kGuide;
  const std::string Marker = "<!-- example: ";
  // A multiset keeps duplicates, so an example quoted twice differs from the list of files at the
  // end; a set would hide it.
  std::multiset<std::string> Quoted;
  for (size_t I = 0; I < Guide.size(); ++I) {
    if (Guide[I].rfind(Marker, 0) != 0) continue;
    // find counts from the start of the line, so the marker's length is taken off to get the
    // length of the name. For "<!-- example: ranges.cpp -->" that is 24 - 14 = 10 characters.
    const std::string Name = Guide[I].substr(Marker.size(), Guide[I].find(" -->") - Marker.size());
    Quoted.insert(Name);
    // Must come before the next check, which reads the line after the marker; the marker could be
    // the last line of the guide.
    ASSERT_LT(I + 1, Guide.size());
    ASSERT_EQ(Guide[I + 1], "```cpp") << Name;
    std::string Block;
    size_t J = I + 2;
    // Lines dropped the newlines, so each is put back. The block therefore matches a file that
    // ends with a newline, and a line of just three backquotes ends it.
    for (; J < Guide.size() && Guide[J] != "```"; ++J) Block += Guide[J] + "\n";
    ASSERT_LT(J, Guide.size()) << Name << ": the block does not end";
    EXPECT_EQ(Block, pxtest::ReadFileBytes(kExampleSources + "/" + Name))
        << Name << " differs from its quote; run scripts/sync-guide-examples.sh";
  }
  const std::set<std::string> Files = ExampleFiles();
  EXPECT_FALSE(Files.empty());
  // One comparison finds three mistakes: an example that no block quotes, a quoted name without a
  // file, and a name quoted twice.
  EXPECT_EQ(std::multiset<std::string>(Files.begin(), Files.end()), Quoted);
}

// The guide's table of time limits names every limit's setting once, with
// the default a new client has.
TEST(Guide, TableOfTimeLimitsGivesTheDefaults) {
  pxnet::THTTPClient Http;
  // The keys are the table's cells letter by letter, backquotes included. A limit added to the
  // client goes both here and into the guide's table, or the maps differ.
  const std::map<std::string, int> Defaults = {
      {"`Sock()->SetConnectTimeout`", Http.Sock()->ConnectTimeout()},
      {"`SetTimeout`", Http.Timeout()},
      {"`Sock()->SSL()->SetTimeout`", Http.Sock()->SSL()->Timeout()},
      {"`Sock()->SetSocksTimeout`", Http.Sock()->SocksTimeout()},
      {"`Sock()->SetHTTPTunnelTimeout`", Http.Sock()->HTTPTunnelTimeout()},
      {"`Sock()->SetNonblockSendTimeout`", Http.Sock()->NonblockSendTimeout()},
      {"`SetDeadline`", Http.Deadline()},
      {"`SetExpect100Timeout`", Http.Expect100Timeout()},
      {"`SetKeepAliveTimeout`", Http.KeepAliveTimeout()},
  };
  const std::vector<std::string> Guide = Lines(pxtest::ReadFileBytes(kGuide));
  size_t I = 0;
  while (I < Guide.size() && Guide[I] != "## Every time limit in one table") ++I;
  ASSERT_LT(I, Guide.size()) << "the guide has no table of time limits";
  while (I < Guide.size() && Guide[I].rfind("|---", 0) != 0) ++I;
  std::map<std::string, int> Listed;
  for (++I; I < Guide.size() && Guide[I].rfind("| ", 0) == 0; ++I) {
    // | limit | setting | default | what it bounds |
    std::vector<std::string> Cells;
    // The leading "| " is cut off first; otherwise an empty cell would come first and move the
    // setting and the default one place to the right.
    std::istringstream Row(Guide[I].substr(2));
    for (std::string Cell; std::getline(Row, Cell, '|');) Cells.push_back(Cell);
    ASSERT_GE(Cells.size(), 4u) << Guide[I];
    // Takes off the one space on each side, so " `SetTimeout` " becomes "`SetTimeout`". Wider
    // padding would stay in the key and fail the comparison.
    const std::string Setting = Cells[1].substr(1, Cells[1].size() - 2);
    EXPECT_EQ(Listed.count(Setting), 0u) << Setting << " is listed twice";
    // stoi skips the space before the number and stops at the first character that is no digit, so
    // a unit after the number does no harm. A cell without a number throws and fails the test.
    Listed[Setting] = std::stoi(Cells[2]);
  }
  EXPECT_EQ(Listed, Defaults);
}

// The session's example prints each hop and the final reply, over one
// kept connection, with the line it was given in place of the library's.
TEST(GuideExamples, RequestAndReply) {
  // One script with two exchanges, so both requests have to come over the same connection. The
  // redirect's "Content-Length: 0" tells the client that the response is over and the connection
  // free for /new.
  pxtest::ScriptedPeer Peer(
      {{RecvUntil("\r\n\r\n"), Send("HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n"),
        RecvUntil("\r\n\r\n"),
        Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"), Close()}});
  const pxtest::ProgramRun Run = RunExample("request_and_reply", {Peer.Url("/old"), "User-Agent=probe/2"});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "302 " + Peer.Url("/old") + " -> " + Peer.Url("/new") +
                         "\n200 OK (text/plain, 5 bytes, 1 redirects)\nhello");
  EXPECT_EQ(Peer.Accepts(), 1);
  const std::string Sent = Peer.Received(0);
  EXPECT_THAT(Sent, StartsWith("GET /old HTTP/1.1\r\nHost: " + Peer.Authority() + "\r\n"));
  EXPECT_THAT(Sent, HasSubstr("\r\nGET /new HTTP/1.1\r\n"));
  EXPECT_THAT(Sent, HasSubstr("\r\nUser-Agent: probe/2\r\n"));
  EXPECT_THAT(Sent, HasSubstr("\r\nAccept: text/html\r\n"));
  // The library's own agent line contains "pxnet", so its absence shows that the given line
  // replaced it and was not sent beside it.
  EXPECT_THAT(Sent, Not(HasSubstr("pxnet")));

  // A header name cannot contain a space. The example answers with exit code 2, apart from the 1
  // it gives in other tests for failed transfers.
  const pxtest::ProgramRun Refused = RunExample("request_and_reply", {Peer.Url("/"), "Bad Name=1"});
  EXPECT_EQ(Refused.ExitCode, 2);
  EXPECT_EQ(Refused.Err, "not a header line: Bad Name=1\n");
}

TEST(GuideExamples, GetWithTimeLimits) {
  pxtest::ScriptedPeer Hello({OneResponse(kHello)});
  // Forty bytes, a quarter of a second apart: no single wait is long.
  pxtest::ScriptedPeer Trickle({{RecvUntil("\r\n\r\n"),
                                 Send("HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n"),
                                 SendPieces(std::vector<std::string>(40, "x"), 250), Close()}});
  // With its queue of waiting connections full, this listener leaves a new connection unanswered,
  // so the last case runs into the limit on connecting and not into a refusal.
  pxtest::FullBacklogListener Listener;
  ASSERT_TRUE(Listener.Full) << "the listener's backlog did not fill";
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Out, Err;
  };
  const Case Cases[] = {
      {{Hello.Url("/")}, 0, "200 OK\nhello", ""},
      {{Trickle.Url("/"), "1"}, 1, "", "error 10060: Connection timed out\n"},
      {{"http://127.0.0.1:" + std::to_string(Listener.Port) + "/"}, 1, "",
       "error 10060: Connection timed out\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    // Trickle takes about ten seconds in all, 40 pieces at 250 ms. A client that ignored its limit
    // would still finish within this bound and fail on the exit code and the output.
    const pxtest::ProgramRun Run = RunExample("get_with_time_limits", C.Args, {}, 20000);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    EXPECT_EQ(Run.Err, C.Err);
  }
}

TEST(GuideExamples, PostJson) {
  const std::string Json = R"({"name":"pxnet"})";
  // The peer reads the body too before it answers, here 16 bytes. If it answered at the end of the
  // header, it could close while the body was still on its way.
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), RecvBytes(Json.size()),
                              Send("HTTP/1.0 201 Created\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 8\r\n\r\n{\"id\":7}"),
                              Close()}});
  const pxtest::ProgramRun Run = RunExample("post_json", {Peer.Url("/items"), Json});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "201 application/json\n{\"id\":7}");
  // Waits until connection 0 is over, so that Received holds the whole request before it is
  // compared.
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  // The complete request, field order included: the lines the client writes itself, then the type,
  // the length and the example's own Accept line.
  EXPECT_EQ(Peer.Received(0), RequestHead("POST /items HTTP/1.0", Peer.Authority()) +
                                  "Content-Type: application/json\r\nContent-Length: " +
                                  std::to_string(Json.size()) +
                                  "\r\nAccept: application/json\r\n\r\n" + Json);
}

// The second request carries nothing of the first response, and both go
// over one connection.
TEST(GuideExamples, ReuseAndKeepAlive) {
  pxtest::ScriptedPeer Peer(
      {{RecvUntil("\r\n\r\n"),
        Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\none"),
        RecvUntil("\r\n\r\n"), Send("HTTP/1.1 404 Not Found\r\nContent-Length: 6\r\n\r\nnot it"),
        Close()}});
  const pxtest::ProgramRun Run =
      RunExample("reuse_and_keep_alive", {Peer.Url("/a"), Peer.Url("/b")});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  // A 404 is a finished transfer for this example: it prints the status and the six bytes of "not
  // it", and the program still ends with 0.
  EXPECT_EQ(Run.Out, Peer.Url("/a") + ": 200, 3 bytes\n" + Peer.Url("/b") + ": 404, 6 bytes\n");
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_EQ(Peer.Accepts(), 1);
  // The second request is spelled out in full like the first, so any field carried over from the
  // first exchange would make the texts differ.
  EXPECT_EQ(Peer.Received(0), RequestHead("GET /a HTTP/1.1", Peer.Authority()) + "\r\n" +
                                  RequestHead("GET /b HTTP/1.1", Peer.Authority()) + "\r\n");
}

TEST(GuideExamples, DownloadToFile) {
  if (auto Why = pxtest::NginxServer::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  std::string Body;
  // Rising numbers instead of one repeated letter: a piece lost, doubled or out of place changes
  // the text, even where the length stays the same.
  for (int I = 0; Body.size() < 3000000; ++I) Body += std::to_string(I) + "\n";
  pxtest::NginxServer Nginx;
  Nginx.AddFile("big.txt", Body);
  ASSERT_TRUE(Nginx.Start()) << Nginx.Error();
  const std::string File = ::testing::TempDir() + "guide_download.txt";
  // Removes what an earlier run may have left, so the comparison below cannot pass on an old copy.
  std::remove(File.c_str());

  const pxtest::ProgramRun Run = RunExample("download_to_file", {Nginx.Url("/big.txt"), File});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200, " + std::to_string(Body.size()) + " bytes written\n");
  // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both texts of three million
  // bytes on a failure.
  EXPECT_TRUE(pxtest::ReadFileBytes(File) == Body);

  // A refused connection leaves the file as it was; a file that cannot
  // take the body stops the transfer.
  const pxtest::RefusingPort Refusing;
  // The same file is used again. Had the example emptied it before it had a response, the earlier
  // body would be gone.
  const pxtest::ProgramRun Refused = RunExample("download_to_file", {Refusing.Url("/"), File});
  EXPECT_EQ(Refused.ExitCode, 1);
  EXPECT_EQ(Refused.Err, "error 10061: Connection refused\n");
  EXPECT_TRUE(pxtest::ReadFileBytes(File) == Body);
  // On Linux /dev/full can be opened, but writes to it fail as on a full disk. The error therefore
  // shows up while the body is being written, not when the file is opened.
  const pxtest::ProgramRun Full = RunExample("download_to_file", {Nginx.Url("/big.txt"), "/dev/full"});
  EXPECT_EQ(Full.ExitCode, 1);
  EXPECT_EQ(Full.Err, "cannot write /dev/full\n");
  std::remove(File.c_str());
}

TEST(GuideExamples, CompressedGet) {
  const std::string Plain = "a body that came compressed\n";
  const std::string Gzip = pxtest::Compress(Plain, pxtest::Compression::Gzip);
  // Content-Length counts the bytes as sent, here the compressed ones, while the example prints
  // the size after unpacking. That is why the expected output uses Plain.size().
  const auto Reply = [](const std::string& Body) {
    return "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(Body.size()) +
           "\r\n\r\n" + Body;
  };
  // The first connection gets a real gzip body, the second plain text under the same gzip label,
  // so the two runs below must stay in this order.
  pxtest::ScriptedPeer Peer({OneResponse(Reply(Gzip)), OneResponse(Reply("not gzip"))});
  const pxtest::ProgramRun Run = RunExample("compressed_get", {Peer.Url("/")});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200 gzip, " + std::to_string(Plain.size()) + " bytes\n" + Plain);
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nAccept-Encoding: deflate, gzip\r\n"));
  const pxtest::ProgramRun Corrupt = RunExample("compressed_get", {Peer.Url("/")});
  EXPECT_EQ(Corrupt.ExitCode, 1);
  EXPECT_EQ(Corrupt.Err, "error 10041: The compressed body is corrupt\n");
}

TEST(GuideExamples, ProgressAndStop) {
  const std::string Long = "HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'x');
  // The cuts count the header too. It is 43 bytes long, so the first piece brings 99957 bytes of
  // the body and the second takes the total to 199957.
  const std::vector<std::string> Pieces = {Long.substr(0, 100000), Long.substr(100000, 100000),
                                           Long.substr(200000)};
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), SendPieces(Pieces, 50), Close()}});
  // This bound lies above the 300000 bytes of the body, so the callback never stops the transfer.
  const pxtest::ProgramRun Whole = RunExample("progress_and_stop", {Peer.Url("/"), "1000000"});
  EXPECT_EQ(Whole.ExitCode, 0) << Whole.Err;
  EXPECT_EQ(Whole.Out, "300000 of 300000 bytes\n");
  const pxtest::ProgramRun Stopped = RunExample("progress_and_stop", {Peer.Url("/"), "150000"});
  EXPECT_EQ(Stopped.ExitCode, 1);
  // The bound of 150000 is passed somewhere inside the second piece, but how many bytes have
  // arrived by then depends on how the network splits them. The count is therefore left open.
  EXPECT_THAT(Stopped.Out, ::testing::MatchesRegex("[0-9]+ of 300000 bytes\n"));
  EXPECT_EQ(Stopped.Err, "error 10053: The transfer was stopped by the progress callback\n");
  // The one script serves both runs, so the stopped transfer is the connection with index 1.
  EXPECT_TRUE(Peer.WaitForClosed(1, 5000));
}

TEST(GuideExamples, HttpsWithACaFileOrTheSystemStore) {
  if (auto Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  pxtest::OpenSslServer Server(Tls.ServerCert(), Tls.ServerKey());
  Server.AddFile("page.txt", "secret");
  ASSERT_TRUE(Server.Start()) << Server.Error();
  const std::string Url = Server.Url("localhost", "/page.txt");
  struct Case {
    std::vector<std::string> Args, Env;
  };
  // The CA file given; the system's store, where SSL_CERT_FILE adds the CA.
  for (const Case& C : {Case{{Url, Tls.CaFile()}, {}},
                        Case{{Url}, {"SSL_CERT_FILE=" + Tls.CaFile()}}}) {
    SCOPED_TRACE(C.Args.size() == 2 ? "CA file" : "system store");
    const pxtest::ProgramRun Run = RunExample("https_get", C.Args, C.Env);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "200\nsecret");
  }
  // No CA file is given and RunExample has removed SSL_CERT_FILE, so nothing on this run makes the
  // test's own CA known.
  const pxtest::ProgramRun Untrusted = RunExample("https_get", {Url});
  EXPECT_EQ(Untrusted.ExitCode, 1);
  // What follows the colon is the reason for the failed check, whose wording can vary, so the
  // comparison stops before it.
  EXPECT_THAT(Untrusted.Err, StartsWith("error 10091: certificate verify failed: "));
  EXPECT_EQ(Untrusted.Out, "");
}

TEST(GuideExamples, ThroughAnHttpProxy) {
  // The scripted peer plays the proxy and answers by itself; there is no origin server. Names
  // under .test are reserved and not in public DNS, so a client that looked the name up itself
  // would fail.
  pxtest::ScriptedPeer Proxy({OneResponse(kHello)});
  // The proxy, not this machine, looks the host up.
  const pxtest::ProgramRun Run =
      RunExample("through_proxy", {"http://origin.test/p", "http", "127.0.0.1",
                                   std::to_string(Proxy.Port())});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200\nhello");
  ASSERT_TRUE(Proxy.WaitForClosed(0, 5000));
  // A request to an HTTP proxy carries the whole address in its first line, where the direct
  // requests in the other tests carry just the path.
  EXPECT_THAT(Proxy.Received(0), StartsWith("GET http://origin.test:80/p HTTP/1.0\r\n"));
}

TEST(GuideExamples, HttpsThroughAProxysConnectTunnel) {
  if (auto Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  pxtest::OpenSslServer Server(Tls.ServerCert(), Tls.ServerKey());
  Server.AddFile("page.txt", "tunnelled");
  ASSERT_TRUE(Server.Start()) << Server.Error();
  pxtest::ConnectProxy Proxy;
  const pxtest::ProgramRun Run =
      RunExample("through_proxy",
                 {Server.Url("localhost", "/page.txt"), "http", "127.0.0.1",
                  std::to_string(Proxy.Port())},
                 {"SSL_CERT_FILE=" + Tls.CaFile()});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200\ntunnelled");
  // ElementsAre allows one request and no other. The page is asked for inside the tunnel, under
  // TLS, so its path does not show up at the proxy.
  EXPECT_THAT(Proxy.Requests(), ElementsAre("CONNECT localhost:" +
                                            std::to_string(Server.Port()) + " HTTP/1.0"));
}

TEST(GuideExamples, ThroughSocksProxies) {
  if (auto Why = pxtest::DanteProxy::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  pxtest::DanteProxy Dante;
  ASSERT_TRUE(Dante.Start()) << Dante.Error();
  for (const std::string Kind : {"socks5", "socks4"}) {
    SCOPED_TRACE(Kind);
    // A new origin for each kind of proxy, so connection 0 belongs to this round, while the one
    // Dante server serves both.
    pxtest::ScriptedPeer Origin({OneResponse(kHello)});
    const pxtest::ProgramRun Run = RunExample(
        "through_proxy", {Origin.Url("/p"), Kind, "127.0.0.1", std::to_string(Dante.Port())});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err << Dante.Logs();
    EXPECT_EQ(Run.Out, "200\nhello");
    ASSERT_TRUE(Origin.WaitForClosed(0, 5000));
    // Past a SOCKS proxy the origin sees an ordinary request with the bare path, unlike the full
    // address an HTTP proxy is sent.
    EXPECT_THAT(Origin.Received(0), StartsWith("GET /p HTTP/1.0\r\n"));
  }
}

TEST(GuideExamples, CancelFromAnotherThread) {
  // The body stops half-way; the server stays silent; the answer is quick.
  pxtest::ScriptedPeer Stalled({{RecvUntil("\r\n\r\n"),
                                 Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nhalf"),
                                 Sleep(20000)}});
  pxtest::ScriptedPeer Silent({{RecvUntil("\r\n\r\n"), Sleep(20000)}});
  // In its row below, the cancel is due after 20 s, past the 15 s a run may take. The example must
  // therefore end when the transfer does and not wait for the cancelling thread's full delay.
  pxtest::ScriptedPeer Quick({OneResponse(kHello)});
  struct Case {
    std::string Url, CancelAfterMs;
    int ExitCode;
    std::string Out;
  };
  // The transfers would wait 90 s; the bound of each run is 15 s.
  const Case Cases[] = {
      {Stalled.Url("/"), "500", 1, "cancelled: error 10060\n"},
      {Silent.Url("/"), "500", 1, "cancelled: error 10060\n"},
      {Quick.Url("/"), "20000", 0, "200, 5 bytes\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Url);
    // The two silent peers sleep 20 s, longer than this bound, so a run that ends in time was
    // ended by the cancel and not by the server closing.
    const pxtest::ProgramRun Run =
        RunExample("cancel_from_another_thread", {C.Url, C.CancelAfterMs}, {}, 15000);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
  }
}

TEST(GuideExamples, ReadingErrors) {
  const pxtest::RefusingPort Refusing;
  // The peer holds the connection for 6 s without a word. The example's own limit has to strike
  // before that, or the run would end with a closed connection instead of 10060.
  pxtest::ScriptedPeer Silent({{RecvUntil("\r\n\r\n"), Sleep(6000)}});
  // Ten bytes of the promised 5000, then the close. The status line had arrived by then, which is
  // why this row reports ResultCode 200 beside its error.
  pxtest::ScriptedPeer CutShort(
      {OneResponse("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n0123456789")});
  pxtest::ScriptedPeer NotFound(
      {OneResponse("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno such x")});
  pxtest::ScriptedPeer Hello({OneResponse(kHello)});
  struct Case {
    std::string Url;
    int ExitCode;
    std::string Out;
  };
  // The exit code tells the outcomes apart: 1 when the transfer failed, 3 when it finished with a
  // status like 404, 0 when all went well. ResultCode alone would not do, as it is 500 after a
  // refused connection that no server answered.
  const Case Cases[] = {
      {Refusing.Url("/"), 1, "failed: error 10061 (Connection refused), ResultCode 500\n"},
      {Silent.Url("/"), 1, "failed: error 10060 (Connection timed out), ResultCode 0\n"},
      {CutShort.Url("/"), 1,
       "failed: error 10054 (The connection closed before the whole body arrived), ResultCode 200\n"},
      {NotFound.Url("/"), 3, "status 404 Not Found, 9 bytes\n"},
      {Hello.Url("/"), 0, "status 200 OK, 5 bytes\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Url);
    const pxtest::ProgramRun Run = RunExample("reading_errors", {C.Url});
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
  }
}

TEST(GuideExamples, OneObjectPerThread) {
  if (auto Why = pxtest::NginxServer::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  pxtest::NginxServer Nginx;
  // The sizes lie far apart, so the threads need very different times, yet the output is expected
  // in the order of the addresses.
  const std::vector<size_t> Sizes = {1, 1000, 100000, 3000000};
  for (size_t I = 0; I < Sizes.size(); ++I)
    Nginx.AddFile("f" + std::to_string(I), std::string(Sizes[I], static_cast<char>('a' + I)));
  ASSERT_TRUE(Nginx.Start()) << Nginx.Error();
  std::vector<std::string> Urls;
  std::string Expected;
  for (size_t I = 0; I < Sizes.size(); ++I) {
    Urls.push_back(Nginx.Url("/f" + std::to_string(I)));
    Expected += Urls.back() + ": 200, " + std::to_string(Sizes[I]) + " bytes\n";
  }
  const pxtest::RefusingPort Refusing;
  Urls.push_back(Nginx.Url("/missing"));
  // Stops after "404, " because the size of the server's error page is its own affair. The rest of
  // that line, with the refused address after it, is checked by the HasSubstr below.
  Expected += Urls.back() + ": 404, ";
  Urls.push_back(Refusing.Url("/"));
  const pxtest::ProgramRun Run = RunExample("one_object_per_thread", Urls);
  // One refused address does not make the program fail; it gets its own error line and the others
  // are reported as usual.
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_THAT(Run.Out, StartsWith(Expected));
  EXPECT_THAT(Run.Out, HasSubstr(" bytes\n" + Refusing.Url("/") + ": error 10061\n"));
}

namespace {

// Writes Bytes to a fresh file in the test's temporary folder.
std::string TempFile(const std::string& Name, const std::string& Bytes) {
  const std::string Path = ::testing::TempDir() + Name;
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before an example opens it. Binary mode keeps the bytes as given.
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
  return Path;
}

std::string BodyOf(const std::string& Request) {
  // The first blank line ends the header. Later ones belong to the body, as in a multipart form,
  // where each part has a blank line of its own.
  const size_t End = Request.find("\r\n\r\n");
  return End == std::string::npos ? "" : Request.substr(End + 4);
}

}  // namespace

// A chain of two redirects ends at the answer; a loop stops at the bound.
TEST(GuideExamples, FollowRedirects) {
  // The second Location is relative: "c?x=1" is resolved against /b and gives /c?x=1, which the
  // third connection must ask for. HTTP/1.0 with a close after each reply makes every hop a
  // connection of its own.
  pxtest::ScriptedPeer Peer(
      {OneResponse("HTTP/1.0 301 Moved\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"),
       OneResponse("HTTP/1.0 302 Found\r\nLocation: c?x=1\r\nContent-Length: 0\r\n\r\n"),
       OneResponse(kHello)});
  const pxtest::ProgramRun Run = RunExample("follow_redirects", {Peer.Url("/a")});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200 after 2 redirects from " + Peer.Url("/c?x=1") + "\nhello");
  ASSERT_TRUE(Peer.WaitForClosed(2, 5000));
  EXPECT_THAT(Peer.Received(2), StartsWith("GET /c?x=1 HTTP/1.0\r\n"));

  pxtest::ScriptedPeer Loop({OneResponse("HTTP/1.0 302 Found\r\nLocation: /\r\n\r\n")});
  const pxtest::ProgramRun Looped = RunExample("follow_redirects", {Loop.Url("/")});
  EXPECT_EQ(Looped.ExitCode, 1);
  EXPECT_THAT(Looped.Err, StartsWith("error 10062: "));
  EXPECT_THAT(Looped.Err, HasSubstr("(maximum (5) redirects followed)\n"));
  // The first request and the five redirects that were followed; the sixth reply is again a
  // redirect and ends the run.
  EXPECT_EQ(Loop.Accepts(), 6);
}

// The file's bytes arrive as they are, once with their length, once
// chunked.
TEST(GuideExamples, StreamedUpload) {
  std::string Content;
  for (int I = 0; Content.size() < 200000; ++I) Content += std::to_string(I) + ",";
  const std::string File = TempFile("guide_upload.bin", Content);
  const std::string Created = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
  // Reads as many bytes as the file has before answering, so the reply cannot overtake the body.
  pxtest::ScriptedPeer ByLength(
      {{RecvUntil("\r\n\r\n"), RecvBytes(Content.size()), Send(Created), Close()}});
  const pxtest::ProgramRun Run = RunExample("streamed_upload", {ByLength.Url("/f"), File});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "201, " + std::to_string(Content.size()) + " bytes sent\n");
  ASSERT_TRUE(ByLength.WaitForClosed(0, 5000));
  const std::string Sent = ByLength.Received(0);
  EXPECT_THAT(Sent, StartsWith("PUT /f HTTP/1.0\r\n"));
  EXPECT_THAT(Sent, HasSubstr("\r\nContent-Length: " + std::to_string(Content.size()) + "\r\n"));
  EXPECT_TRUE(BodyOf(Sent) == Content);

  // The chunk of size 0 ends the body. The file holds just digits and commas, so this sequence
  // with its line ends cannot occur inside the data.
  pxtest::ScriptedPeer Chunked({{RecvUntil("\r\n0\r\n\r\n"), Send(Created), Close()}});
  const pxtest::ProgramRun ChunkedRun =
      RunExample("streamed_upload", {Chunked.Url("/f"), File, "chunked"});
  EXPECT_EQ(ChunkedRun.ExitCode, 0) << ChunkedRun.Err;
  ASSERT_TRUE(Chunked.WaitForClosed(0, 5000));
  const std::string ChunkedSent = Chunked.Received(0);
  // Chunked bodies exist from HTTP/1.1 on, so the request line differs from the HTTP/1.0 of the
  // upload with a length.
  EXPECT_THAT(ChunkedSent, StartsWith("PUT /f HTTP/1.1\r\n"));
  EXPECT_THAT(ChunkedSent, HasSubstr("\r\nTransfer-Encoding: chunked\r\n"));
  // The chunks joined again are the file.
  std::string Joined, Rest = BodyOf(ChunkedSent);
  while (!Rest.empty()) {
    const size_t LineEnd = Rest.find("\r\n");
    // Sizes are hexadecimal. For "5\r\nhello\r\n0\r\n\r\n" LineEnd is 1 and Size 5: the data
    // starts at 3 and the next size line at 1 + 2 + 5 + 2 = 10.
    const size_t Size = std::stoul(Rest.substr(0, LineEnd), nullptr, 16);
    if (Size == 0) break;
    Joined += Rest.substr(LineEnd + 2, Size);
    Rest = Rest.substr(LineEnd + 2 + Size + 2);
  }
  EXPECT_TRUE(Joined == Content);
}

TEST(GuideExamples, MultipartForm) {
  const std::string File = TempFile("notes.txt", "line one\nline two\n");
  // The first wait ends at the header's blank line, the second at the "--\r\n" that closes the
  // last boundary. With the first alone, the reply would go out before the parts had arrived.
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), RecvUntil("--\r\n"),
                              Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
  const pxtest::ProgramRun Run = RunExample("multipart_form", {Peer.Url("/up"), "My notes", File});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200\nok");
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  const std::string Sent = Peer.Received(0);
  const std::string Marker = "Content-Type: multipart/form-data; boundary=";
  ASSERT_THAT(Sent, HasSubstr(Marker));
  // The client picks the boundary itself, so it is read out of the header, and the expected body
  // is then built around it.
  const size_t At = Sent.find(Marker) + Marker.size();
  const std::string Boundary = Sent.substr(At, Sent.find("\r\n", At) - At);
  // The file's own last newline is followed by the "\r\n" that belongs to the next boundary, hence
  // "\n\r\n". The filename is the bare name, without the temporary folder.
  EXPECT_EQ(BodyOf(Sent), "--" + Boundary +
                              "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nMy notes\r\n"
                              "--" + Boundary +
                              "\r\nContent-Disposition: form-data; name=\"upload\"; "
                              "filename=\"notes.txt\"\r\nContent-Type: text/plain\r\n\r\n"
                              "line one\nline two\n\r\n--" + Boundary + "--\r\n");
}

TEST(GuideExamples, UrlEncoding) {
  // "%3D2" is the end of the encoded form, the "=2" of the last value, so the peer answers once
  // the whole body is there.
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), RecvUntil("%3D2"),
                              Send("HTTP/1.0 204 No Content\r\n\r\n"), Close()}});
  const pxtest::ProgramRun Run = RunExample(
      "url_encoding", {Peer.Url("/search"), "a b&c=d#e", "name=J\xC3\xB6rg M", "sum=1+1=2"});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "204\n");
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  const std::string Sent = Peer.Received(0);
  // The two encodings differ: a space is %20 in the address and + in the form, so a real plus in
  // the form has to become %2B. The first "=" of an argument splits name from value, and the one
  // in "1+1=2" is encoded.
  EXPECT_THAT(Sent, StartsWith("POST /search?q=a%20b%26c%3Dd%23e HTTP/1.0\r\n"));
  EXPECT_THAT(Sent, HasSubstr("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_EQ(BodyOf(Sent), "name=J%C3%B6rg+M&sum=1%2B1%3D2");
}

// The first run saves the cookie the server set; the second sends it.
TEST(GuideExamples, CookieFile) {
  const std::string Jar = ::testing::TempDir() + "guide_cookies.txt";
  // The first run must find no file, or it would not print "no cookies yet" and might send an old
  // cookie.
  std::remove(Jar.c_str());
  pxtest::ScriptedPeer Peer(
      {OneResponse("HTTP/1.0 200 OK\r\nSet-Cookie: session=42; Path=/\r\nContent-Length: 0\r\n\r\n"),
       OneResponse("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  const pxtest::ProgramRun First = RunExample("cookie_file", {Peer.Url("/"), Jar});
  EXPECT_EQ(First.ExitCode, 0) << First.Err;
  EXPECT_EQ(First.Out, "no cookies yet\n200, 1 cookies saved\n");
  // One line with tabs: host, not shared with subdomains, path, not Secure, expiry 0, name, value.
  // A cookie without an expiry is written too, else the second run would have nothing to send.
  EXPECT_THAT(pxtest::ReadFileBytes(Jar), HasSubstr("127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\t42\n"));
  const pxtest::ProgramRun Second = RunExample("cookie_file", {Peer.Url("/"), Jar});
  EXPECT_EQ(Second.ExitCode, 0) << Second.Err;
  EXPECT_EQ(Second.Out, "200, 1 cookies saved\n");
  ASSERT_TRUE(Peer.WaitForClosed(1, 5000));
  EXPECT_THAT(Peer.Received(0), Not(HasSubstr("Cookie:")));
  EXPECT_THAT(Peer.Received(1), HasSubstr("\r\nCookie: session=42\r\n"));
  std::remove(Jar.c_str());
}

TEST(GuideExamples, Ranges) {
  // These positions lie above 4294967295, so a 32-bit number anywhere on the way would change
  // them. The range includes both ends: 5000000000 to 5000000003 is four bytes, "abcd".
  const std::string Part = "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 5000000000-5000000003/"
                           "9000000000\r\nContent-Length: 4\r\n\r\nabcd";
  pxtest::ScriptedPeer Peer({OneResponse(Part), OneResponse(Part)});
  struct Case {
    std::vector<std::string> Range;
    std::string Line;
  };
  // The second case gives no end, so its header stops after the dash. The peer sends the same part
  // to both, and the difference shows in the request alone.
  const Case Cases[] = {{{"5000000000", "5000000003"}, "Range: bytes=5000000000-5000000003"},
                        {{"5000000000"}, "Range: bytes=5000000000-"}};
  // Counts connections along with the cases: each run makes one, so case 0 is read from connection
  // 0 and case 1 from connection 1.
  int Index = 0;
  for (const Case& C : Cases) {
    std::vector<std::string> Args{Peer.Url("/big")};
    Args.insert(Args.end(), C.Range.begin(), C.Range.end());
    const pxtest::ProgramRun Run = RunExample("ranges", Args);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "206 bytes 5000000000-5000000003/9000000000\nabcd");
    ASSERT_TRUE(Peer.WaitForClosed(Index, 5000));
    EXPECT_THAT(Peer.Received(Index), HasSubstr("\r\n" + C.Line + "\r\n"));
    ++Index;
  }
}

// A name that no lookup knows reaches the peer; the request names it.
TEST(GuideExamples, AddResolve) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  const std::string Port = std::to_string(Peer.Port());
  // Names under .invalid are reserved and never resolve, so the run can reach the peer only
  // through the address given as the last argument.
  const pxtest::ProgramRun Run = RunExample(
      "add_resolve", {"http://origin.invalid:" + Port + "/p", "origin.invalid", Port, "127.0.0.1"});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200\nhello");
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_THAT(Peer.Received(0), StartsWith("GET /p HTTP/1.0\r\nHost: origin.invalid:" + Port + "\r\n"));
}
