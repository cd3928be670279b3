// pxfetch end to end: the built binary against a scripted peer on loopback,
// and through real SOCKS proxies.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "full_backlog_listener.h"
#include "nginx_server.h"
#include "pxnet/httpclient.h"
#include "pxnet/version.h"
#include "programs.h"
#include "pxfetch_runs.h"
#include "scripted_peer.h"
#include "socks_proxies.h"
#include "tls_fixtures.h"

namespace {

using namespace pxtest::step;
using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using ToolRun = pxtest::ProgramRun;
using pxtest::RunPxfetch;
using pxtest::RunPxfetchWithEnv;
using pxtest::TempFile;
using pxtest::PxfetchCommand;

pxtest::PeerScript OneResponse(const std::string& Response) {
  return {RecvUntil("\r\n\r\n"), Send(Response), Close()};
}

const std::string kHello = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Runs pxfetch with Args and the address of a peer that answers kHello; the
// request the peer received ("" when the run failed). Authority, when
// given, receives the peer's host and port.
std::string RequestSentFor(const std::vector<std::string>& Args, std::string* Authority = nullptr) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  std::vector<std::string> Argv = Args;
  Argv.push_back(Peer.Url("/f"));
  const ToolRun Run = RunPxfetch(Argv);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  if (Authority) *Authority = Peer.Authority();
  if (!Peer.WaitForClosed(0, 5000)) {
    ADD_FAILURE() << "the peer's connection did not end";
    return "";
  }
  return Peer.Received(0);
}

// Without options pxfetch asks as command-line clients do (HTTP/1.1, any
// type, its own name); the library's client keeps its own defaults.
TEST(Pxfetch, WithoutOptionsSendsTheCommandLineDefaultsAndPrintsTheBody) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  pxnet::TStringList Lines;
  ASSERT_TRUE(pxnet::HttpGetText(Peer.Url("/p?q=1"), Lines));

  const ToolRun Run = RunPxfetch({Peer.Url("/p?q=1")});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "hello");
  EXPECT_EQ(Run.Err, "");
  ASSERT_TRUE(Peer.WaitForClosed(1, 5000));
  EXPECT_THAT(Peer.Received(0), StartsWith("GET /p?q=1 HTTP/1.0\r\n"));
  EXPECT_EQ(Peer.Received(1), "GET /p?q=1 HTTP/1.1\r\nHost: " + Peer.Authority() + "\r\nUser-Agent: pxfetch/" +
                                  pxnet::Version() + "\r\nAccept: */*\r\n\r\n");
}

TEST(Pxfetch, IncludeWritesStatusLineAndHeadersBeforeTheBody) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  const ToolRun Run = RunPxfetch({"-i", Peer.Url("/")});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, kHello);
}

TEST(Pxfetch, ErrorStatusStillCompletesWithItsBody) {
  pxtest::ScriptedPeer Peer(
      {OneResponse("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno such x")});
  const ToolRun Run = RunPxfetch({Peer.Url("/x")});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Out, "no such x");
  EXPECT_EQ(Run.Err, "");
}

// The second address comes from a file with blank lines and CR LF line
// ends; both requests carry the extra header, and both bodies land in the
// output file in order.
TEST(Pxfetch, Http11FetchesSeveralAddressesOverOneConnection) {
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                              Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"),
                              RecvUntil("\r\n\r\n"),
                              Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"), Close()}});
  const std::string UrlList = TempFile("\r\n" + Peer.Url("/b") + "\r\n\n  \n");
  const std::string Output = TempFile("stale");
  ASSERT_FALSE(UrlList.empty());
  ASSERT_FALSE(Output.empty());

  const ToolRun Run = RunPxfetch({"--http1.1", "-H", "X-Trace: 7", "-o", Output,
                                  Peer.Url("/a"), "--urls-from", UrlList});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "");
  EXPECT_EQ(pxtest::ReadFileBytes(Output), "onetwo");
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_EQ(Peer.Accepts(), 1);
  const std::string Requests = Peer.Received(0);
  EXPECT_THAT(Requests, StartsWith("GET /a HTTP/1.1\r\n"));
  const auto Second = Requests.find("GET /b HTTP/1.1\r\n");
  ASSERT_NE(Second, std::string::npos);
  EXPECT_THAT(Requests.substr(0, Second), HasSubstr("\r\nX-Trace: 7\r\n"));
  EXPECT_THAT(Requests.substr(Second), HasSubstr("\r\nX-Trace: 7\r\n"));
  std::remove(UrlList.c_str());
  std::remove(Output.c_str());
}

// A server answering in HTTP/1.0 keeps the connection only when it says
// so; otherwise the next address gets a connection of its own, even while
// the server has not closed the last one yet.
TEST(Pxfetch, AnHttp10ReplyEndsItsConnectionUnlessItKeepsIt) {
  struct Row {
    const char* Name;
    std::string Reply;
    int Connections;
  };
  const Row Rows[] = {
      {"closes", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 2},
      {"keeps", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", 1},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    // The first connection answers once and then only waits, as a server
    // about to close does; a second request on it would get no answer.
    const pxtest::PeerScript Lingering = {RecvUntil("\r\n\r\n"), Send(R.Reply), Sleep(3000), Close()};
    const pxtest::PeerScript Kept = {RecvUntil("\r\n\r\n"), Send(R.Reply), RecvUntil("\r\n\r\n"),
                                     Send(R.Reply), Close()};
    pxtest::ScriptedPeer Peer({R.Connections == 2 ? Lingering : Kept, Lingering});
    const ToolRun Run = RunPxfetch({"-sS", Peer.Url("/a"), Peer.Url("/b")});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "okok");
    EXPECT_EQ(Peer.Accepts(), R.Connections);
  }
}

TEST(Pxfetch, RequestBodyAndCredentialsGoOnTheWire) {
  const std::string BodyFile = TempFile("\x01\r\nraw\0"s);
  ASSERT_FALSE(BodyFile.empty());
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Expected;
  };
  const Case Cases[] = {
      {{"-d", "a=1", "-d", "b=2"},
       {"POST /f HTTP/1.1\r\n", "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
        "\r\nContent-Length: 7\r\n", "\r\n\r\na=1&b=2"}},
      {{"-X", "PUT", "-H", "Content-Type: application/octet-stream", "--data-binary",
        "@" + BodyFile},
       {"PUT /f HTTP/1.1\r\n", "\r\nContent-Type: application/octet-stream\r\n",
        "\r\nContent-Length: 7\r\n", "\r\n\r\n\x01\r\nraw\0"s}},
      {{"-u", "user:p@ss", "-H", "User-Agent: probe/1"},
       {"GET /f HTTP/1.1\r\n", "\r\nAuthorization: Basic dXNlcjpwQHNz\r\n",
        "\r\nUser-Agent: probe/1\r\n"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args[1]);
    const std::string Request = RequestSentFor(C.Args);
    EXPECT_THAT(Request, StartsWith(C.Expected[0]));
    for (size_t i = 1; i < C.Expected.size(); ++i) EXPECT_THAT(Request, HasSubstr(C.Expected[i]));
    // Headers the library composes itself are not sent twice.
    EXPECT_EQ(Request.find("Content-Type:"), Request.rfind("Content-Type:"));
    EXPECT_EQ(Request.find("User-Agent:"), Request.rfind("User-Agent:"));
  }
  std::remove(BodyFile.c_str());
}

// Each kind of failure that can be provoked on loopback, with its exit
// status and its whole message; nothing reaches standard output.
TEST(PxfetchFailures, EachKindHasItsExitCodeAndMessage) {
  pxtest::RefusingPort Refusing;
  ASSERT_NE(Refusing.Port(), 0);
  pxtest::ScriptedPeer CutLength(
      {OneResponse("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n0123456789")});
  pxtest::ScriptedPeer CutChunked(
      {OneResponse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc")});
  pxtest::ScriptedPeer ResetEarly({{RecvUntil("\r\n\r\n"), Reset()}});
  pxtest::ScriptedPeer Silent({{RecvUntil("\r\n\r\n"), Sleep(3000), Close()}});
  pxtest::ScriptedPeer NotFound(
      {OneResponse("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno such x")});
  pxtest::ScriptedPeer NotTls({{Send("HTTP/1.0 400 Bad Request\r\n\r\n"), Close()}});
  const std::string NoFolder = ::testing::TempDir() + "pxfetch_no_such_folder/out";
  const std::string RefusedPort = std::to_string(Refusing.Port());
  // How a failure names the peer it happened with.
  const auto At = [](const pxtest::ScriptedPeer& P) {
    return "127.0.0.1 port " + std::to_string(P.Port());
  };
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
    std::string Out = {};  // what arrived before the failure
  };
  const Case Cases[] = {
      {{Refusing.Url("/")}, 7,
       "pxfetch: error 10061: could not connect to 127.0.0.1 port " + RefusedPort +
           ": Connection refused\n"},
      {{"http://pxfetch-test.invalid/"}, 6,
       "pxfetch: error 11001: could not resolve host pxfetch-test.invalid: Host not found\n"},
      {{CutLength.Url("/")}, 18,
       "pxfetch: error 10054: transfer closed with 4990 bytes remaining (" + At(CutLength) + ")\n",
       "0123456789"},
      {{"--http1.1", CutChunked.Url("/")}, 18,
       "pxfetch: error 10054: transfer closed with outstanding read data remaining (" +
           At(CutChunked) + ")\n",
       "abc"},
      {{"-v", ResetEarly.Url("/")}, 56,
       "*   Trying " + ResetEarly.Authority() + "...\n* Connected to 127.0.0.1 (127.0.0.1) port " +
           std::to_string(ResetEarly.Port()) + " (#0)\n"
           "> GET / HTTP/1.1\r\n> Host: " + ResetEarly.Authority() +
           "\r\n> User-Agent: pxfetch/" + std::string(pxnet::Version()) +
           "\r\n> Accept: */*\r\n> \r\n* Closing connection 0\n"
           "pxfetch: error 10054: Connection reset by peer (" + At(ResetEarly) + ")\n"},
      {{"-v", Refusing.Url("/")}, 7,
       "*   Trying 127.0.0.1:" + RefusedPort + "...\n* connect to 127.0.0.1 port " + RefusedPort +
           " failed: Connection refused\n"
           "pxfetch: error 10061: could not connect to 127.0.0.1 port " + RefusedPort +
           ": Connection refused\n"},
      {{"--timeout", "300", Silent.Url("/")}, 28,
       "pxfetch: error 10060: Connection timed out (" + At(Silent) + ")\n"},
      {{"-f", NotFound.Url("/")}, 22, "pxfetch: the server answered 404 Not Found\n"},
      {{"--fail", "-i", NotFound.Url("/")}, 22,
       "pxfetch: the server answered 404 Not Found\n"},
      {{"https://" + NotTls.Authority() + "/"}, 35, ""},
      {{"-o", NoFolder, NotFound.Url("/")}, 23,
       "pxfetch: cannot open '" + NoFolder + "': No such file or directory\n"},
      {{"-o", "/dev/full", NotFound.Url("/")}, 23,
       "pxfetch: cannot write '/dev/full': No space left on device\n"},
      // -s hides the message, -S brings it back; the exit status stays.
      {{"-s", Refusing.Url("/")}, 7, ""},
      {{"-sS", Refusing.Url("/")}, 7,
       "pxfetch: error 10061: could not connect to 127.0.0.1 port " + RefusedPort +
           ": Connection refused\n"},
      {{"-s", "-f", NotFound.Url("/")}, 22, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args.back());
    const ToolRun Run = RunPxfetch(C.Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    if (C.ExitCode == 35) {
      EXPECT_THAT(Run.Err, StartsWith("pxfetch: error 10091: "));
    } else {
      EXPECT_EQ(Run.Err, C.Err);
    }
  }
}

TEST(PxfetchFailures, CertificateNotVerifiedIs60) {
  if (auto Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  pxtest::OpenSslServer Server(Tls.ServerCert(), Tls.ServerKey());
  Server.AddFile("page.txt", "secret");
  ASSERT_TRUE(Server.Start()) << Server.Error();
  const ToolRun Refused = RunPxfetch({Server.Url("localhost", "/page.txt")});
  EXPECT_EQ(Refused.ExitCode, 60) << Refused.Err;
  EXPECT_THAT(Refused.Err, StartsWith("pxfetch: error 10091: certificate verify failed: "));
  EXPECT_EQ(Refused.Out, "");
  const ToolRun Trusted =
      RunPxfetch({"--timeout", "0", "--cacert", Tls.CaFile(), Server.Url("localhost", "/page.txt")});
  EXPECT_EQ(Trusted.ExitCode, 0) << Trusted.Err;
  EXPECT_EQ(Trusted.Out, "secret");
}

// Bytes of a server or a proxy inside pxfetch's own messages are shown
// escaped: control bytes, C1 controls and bytes that are not UTF-8 as
// \xHH, a backslash as \\, printable UTF-8 as it is; a Location's scheme
// is checked before anything of it is shown. The -v dump and the -i
// output stay the bytes that arrived.
TEST(PxfetchFailures, PeerBytesInMessagesAreShownEscaped) {
  const std::string Reason = "Not\x1b]0;owned\x07 F\\x1bound \xc3\xa9 \xc2\x9b[2J\xff";
  const std::string Shown = "Not\\x1b]0;owned\\x07 F\\\\x1bound \xc3\xa9 \\xc2\\x9b[2J\\xff";
  const std::string NotFound = "HTTP/1.0 404 " + Reason + "\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    std::string Name;
    std::vector<std::string> Args;  // "PEER" stands for the peer's authority
    std::string Url;                // "": the peer's
    std::string Response;
    int ExitCode;
    std::string Err;  // all of standard error; with -v, its end
    std::string Out;
  };
  const Case Cases[] = {
      {"a reason phrase", {"-f"}, "", NotFound, 22,
       "pxfetch: the server answered 404 " + Shown + "\n", ""},
      {"a proxy's refusal", {"-x", "PEER"}, "https://pxfetch-test.invalid/",
       "HTTP/1.1 403 " + Reason + "\r\n\r\n", 56,
       "pxfetch: error 10091: proxy refused the tunnel: HTTP/1.1 403 " + Shown +
           " (pxfetch-test.invalid port 443, through proxy PEER)\n",
       ""},
      {"a Location with control bytes in its scheme", {"-L"}, "",
       "HTTP/1.0 302 Found\r\nLocation: ht\x1b[2Jtp://x/\r\n\r\n", 1,
       "pxfetch: redirect refused: address contains a space or control byte\n", ""},
      {"-v dumps the reply as it came", {"-v", "-f"}, "", NotFound, 22,
       "< HTTP/1.0 404 " + Reason + "\r\n< Content-Length: 0\r\n< \r\n* Closing connection 0\n"
       "pxfetch: the server answered 404 " + Shown + "\n", ""},
      {"-i writes the reply as it came", {"-i"}, "",
       "HTTP/1.0 200 " + Reason + "\r\nContent-Length: 2\r\n\r\nok", 0, "",
       "HTTP/1.0 200 " + Reason + "\r\nContent-Length: 2\r\n\r\nok"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer({OneResponse(C.Response)});
    std::vector<std::string> Args;
    for (const std::string& A : C.Args) Args.push_back(A == "PEER" ? Peer.Authority() : A);
    Args.push_back(C.Url.empty() ? Peer.Url("/") : C.Url);
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    if (C.Args[0] == "-v") {
      EXPECT_THAT(Run.Err, ::testing::EndsWith(C.Err));
    } else {
      EXPECT_EQ(Run.Err, pxnet::ReplaceString(C.Err, "PEER", Peer.Authority()));
      EXPECT_EQ(Run.Err.find_first_of("\x1b\x07"), std::string::npos);
    }
  }
}

// The output file is made only when a response is written: a failed
// transfer leaves an existing file as it was.
TEST(PxfetchFailures, AFailedTransferLeavesTheOutputFileUntouched) {
  pxtest::ScriptedPeer Hello({OneResponse(kHello)});
  pxtest::RefusingPort Refusing;
  pxtest::ScriptedPeer NotFound(
      {OneResponse("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nno such x")});
  const std::string Output = TempFile("keep me");
  ASSERT_FALSE(Output.empty());
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"-o", Output, Refusing.Url("/")},
        std::vector<std::string>{"-f", "-o", Output, NotFound.Url("/")}}) {
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_NE(Run.ExitCode, 0);
    EXPECT_EQ(pxtest::ReadFileBytes(Output), "keep me") << Args.back();
  }
  // A completed transfer replaces it; -w still goes to standard output.
  const ToolRun Run = RunPxfetch({"-o", Output, "-w", "%{http_code}", Hello.Url("/")});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "200");
  EXPECT_EQ(pxtest::ReadFileBytes(Output), "hello");
  std::remove(Output.c_str());
}

TEST(Pxfetch, LineBreakingBytesAreRefusedBeforeConnecting) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  const std::string NulList = TempFile(Peer.Url("/a\0b"s) + "\n");
  ASSERT_FALSE(NulList.empty());
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  };
  const Case Cases[] = {
      {{Peer.Url("/a\rb")}, "pxfetch: address contains a line break or NUL byte\n"},
      {{Peer.Url("/a\nHost: x")}, "pxfetch: address contains a line break or NUL byte\n"},
      {{"--urls-from", NulList}, "pxfetch: address contains a line break or NUL byte\n"},
      {{"-X", "GET / HTTP/1.0\r\nX:", Peer.Url("/")},
       "pxfetch: method contains a line break or NUL byte\n"},
      {{"-H", "X-A: 1\r\nX-B: 2", Peer.Url("/")},
       "pxfetch: header contains a line break or NUL byte\n"},
      {{"-H", "Host: a\r\nX-B: 2", Peer.Url("/")},
       "pxfetch: header contains a line break or NUL byte\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Err);
    const ToolRun Run = RunPxfetch(C.Args);
    EXPECT_GT(Run.ExitCode, 0);
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, C.Err);
  }
  EXPECT_FALSE(Peer.WaitForReceived(0, 1, 200));
  EXPECT_EQ(Peer.Accepts(), 0);
  std::remove(NulList.c_str());
}

// Only http and https are spoken; anything else, and an address or method
// with a space or control byte, is refused before a connection is made.
TEST(Pxfetch, OtherSchemesAndSpacesAreRefusedBeforeConnecting) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  const std::string A = Peer.Authority();
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  };
  const Case Cases[] = {
      {{"htp://" + A + "/"}, 1, "pxfetch: unsupported scheme \"htp\"\n"},
      {{"gopher://" + A + "/"}, 1, "pxfetch: unsupported scheme \"gopher\"\n"},
      {{"file:///etc/passwd"}, 1, "pxfetch: unsupported scheme \"file\"\n"},
      {{"ftp://" + A + "/"}, 1, "pxfetch: unsupported scheme \"ftp\"\n"},
      {{"://" + A + "/"}, 1, "pxfetch: unsupported scheme \"\"\n"},
      {{Peer.Url("/a b")}, 3, "pxfetch: address contains a space or control byte\n"},
      {{Peer.Url("/a\tb")}, 3, "pxfetch: address contains a space or control byte\n"},
      {{"-X", "GET /x", Peer.Url("/")}, 2,
       "pxfetch: method contains a space or control byte\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    const ToolRun Run = RunPxfetch(C.Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode);
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, C.Err);
  }
  EXPECT_EQ(Peer.Accepts(), 0);
}

// The fragment stays with pxfetch: the request line carries the path and
// query only, also when a "#" hides another authority; a bare host name
// and a scheme in any letter case are http.
TEST(Pxfetch, FragmentIsNotSentAndABareHostIsHttp) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  pxtest::ScriptedPeer Other({OneResponse(kHello)});
  const std::string A = Peer.Authority();
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {Peer.Url("/p?q=1#frag"), "GET /p?q=1 HTTP/1.1\r\n"},
      {"http://" + A + "#@" + Other.Authority() + "/", "GET / HTTP/1.1\r\n"},
      {A + "/bare#x y", "GET /bare HTTP/1.1\r\n"},
      {"HTTP://" + A + "/upper", "GET /upper HTTP/1.1\r\n"},
  };
  int Index = 0;
  for (const auto& [Url, RequestLine] : Cases) {
    SCOPED_TRACE(Url);
    const ToolRun Run = RunPxfetch({Url});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "hello");
    ASSERT_TRUE(Peer.WaitForClosed(Index, 5000));
    EXPECT_EQ(Peer.Received(Index), RequestLine + "Host: " + A + "\r\nUser-Agent: pxfetch/" +
                                        pxnet::Version() + "\r\nAccept: */*\r\n\r\n");
    ++Index;
  }
  EXPECT_EQ(Other.Accepts(), 0);
}

}  // namespace

TEST(Pxfetch, LimitRateTakesByteRatesAndRefusesOthers) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  for (const std::string Rate : {"100K", "2000", "1.5M"}) {
    const ToolRun Run = RunPxfetch({"--limit-rate", Rate, Peer.Url("/")});
    EXPECT_EQ(Run.ExitCode, 0) << Rate << ": " << Run.Err;
    EXPECT_EQ(Run.Out, "hello") << Rate;
  }
  for (const std::string Rate : {"0", "-5", "fast", "10X"}) {
    const ToolRun Run = RunPxfetch({"--limit-rate", Rate, Peer.Url("/")});
    EXPECT_EQ(Run.ExitCode, 2) << Rate;
    EXPECT_THAT(Run.Err, HasSubstr("--limit-rate")) << Rate;
  }
}

// A connect that would hang and a reply that trickles for 5 s both end
// with a time-out well before either would; bad values are usage errors.
TEST(Pxfetch, ConnectTimeoutAndMaxTimeEndSlowTransfers) {
  pxtest::FullBacklogListener Listener;
  ASSERT_TRUE(Listener.Full) << "the listener's backlog did not fill";
  pxtest::ScriptedPeer Trickle(
      {{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\nContent-Length: 20\r\n\r\n"),
        SendPieces(std::vector<std::string>(20, "x"), 250), Close()}});
  const std::vector<std::vector<std::string>> Slow = {
      {"--connect-timeout", "0.5", "http://127.0.0.1:" + std::to_string(Listener.Port) + "/"},
      {"--timeout", "2000", "-m", "0.5", Trickle.Url("/")},
      {"--timeout=2000", "--max-time=1", Trickle.Url("/")},
  };
  for (const auto& Args : Slow) {
    const auto T0 = std::chrono::steady_clock::now();
    const ToolRun Run = RunPxfetch(Args);
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - T0)
                        .count();
    EXPECT_EQ(Run.ExitCode, 28) << Args[1];  // a time-out
    EXPECT_THAT(Run.Err, HasSubstr("pxfetch: error 10060:")) << Args[1];
    EXPECT_LT(Ms, 3500) << Args[1];
  }
  for (const std::string Bad : {"-1", "x", ".", "1e3", "99999999"}) {
    const ToolRun Run = RunPxfetch({"-m", Bad, Trickle.Url("/")});
    EXPECT_EQ(Run.ExitCode, 2) << Bad;
    EXPECT_THAT(Run.Err, HasSubstr("--max-time needs a number of seconds")) << Bad;
  }
}

// Each limit against peers that stall or drip in every phase it covers:
// --connect-timeout through a proxy's negotiation and the TLS handshake,
// --timeout for a proxy's replies, -m for the bandwidth limiter's pacing
// and for a chain of redirects as one budget.
TEST(Pxfetch, EveryLimitHoldsOnEveryPhase) {
  const pxtest::PeerScript Silent = {Sleep(8000)};
  pxtest::ScriptedPeer SilentSocks({Silent});
  pxtest::ScriptedPeer SilentConnectProxy({{RecvUntil("\r\n\r\n"), Sleep(8000)}});
  pxtest::ScriptedPeer SilentTls({Silent});
  const std::string Body(200000, 'b');
  pxtest::ScriptedPeer Bulk({OneResponse("HTTP/1.0 200 OK\r\nContent-Length: " +
                                         std::to_string(Body.size()) + "\r\n\r\n" + Body)});
  // Every hop answers after 700 ms: within any limit of one hop, not of
  // the whole chain.
  pxtest::ScriptedPeer SlowHops({{RecvUntil("\r\n\r\n"), Sleep(700),
                                  Send("HTTP/1.0 302 Found\r\nLocation: /next\r\n\r\n"), Close()}});
  const std::string Socks = "127.0.0.1:" + std::to_string(SilentSocks.Port());
  const std::string ConnectProxy = SilentConnectProxy.Url("");
  struct Case {
    const char* What;
    std::vector<std::string> Args;
  };
  const Case Cases[] = {
      {"connect limit, silent SOCKS5 proxy",
       {"--connect-timeout", "0.8", "--socks5", Socks, "http://127.0.0.1:9/"}},
      {"connect limit, silent SOCKS4 proxy",
       {"--connect-timeout", "0.8", "--socks4", Socks, "http://127.0.0.1:9/"}},
      {"connect limit, silent CONNECT proxy",
       {"--connect-timeout", "0.8", "-x", ConnectProxy, "https://127.0.0.1:9/"}},
      {"connect limit, silent TLS server",
       {"--connect-timeout", "0.8", "https://" + SilentTls.Authority() + "/"}},
      {"per-read limit, silent SOCKS5 proxy",
       {"--timeout", "800", "--socks5", Socks, "http://127.0.0.1:9/"}},
      {"per-read limit, silent CONNECT proxy",
       {"--timeout", "800", "-x", ConnectProxy, "https://127.0.0.1:9/"}},
      {"max time, paced body", {"-m", "0.8", "--limit-rate", "10K", "-o", "/dev/null", Bulk.Url("/")}},
      {"max time, slow redirects", {"-m", "1.5", "-L", SlowHops.Url("/")}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const auto T0 = std::chrono::steady_clock::now();
    const ToolRun Run = RunPxfetch(C.Args);
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - T0)
                        .count();
    EXPECT_EQ(Run.ExitCode, 28) << Run.Err;
    EXPECT_THAT(Run.Err, HasSubstr("pxfetch: error 10060:"));
    EXPECT_LT(Ms, 4000);
  }
}

namespace {

// Bytes from hexadecimal pairs, spaces ignored.
std::string Hex(const std::string& Text) {
  std::string Result;
  for (size_t I = 0; I + 1 < Text.size();) {
    if (Text[I] == ' ') {
      ++I;
      continue;
    }
    Result += static_cast<char>(std::stoi(Text.substr(I, 2), nullptr, 16));
    I += 2;
  }
  return Result;
}

const std::string kSocks5Granted = Hex("05 00 00 01 7F 00 00 01 04 D2");
const std::string kSocks4Granted = Hex("00 5A 04 D2 7F 00 00 01");

}  // namespace

TEST(PxfetchProxies, EachProxyOptionSpeaksItsProtocol) {
  const std::string Url = "http://localhost:8080/p";
  const std::string ByAddress5 = Hex("05 01 00 01 7F 00 00 01 1F 90");
  const std::string ByName5 = Hex("05 01 00 03 09") + "localhost" + Hex("1F 90");
  struct Case {
    std::vector<std::string> Options;  // "PROXY" stands for the proxy's address
    std::string Replies;               // the proxy's answers before the HTTP response
    std::string Sent;                  // what reaches the proxy before the request line
  };
  const Case Cases[] = {
      {{"--socks5", "PROXY"}, Hex("05 00") + kSocks5Granted, Hex("05 01 00") + ByAddress5},
      {{"--socks5-hostname", "PROXY"}, Hex("05 00") + kSocks5Granted, Hex("05 01 00") + ByName5},
      {{"--socks4", "PROXY"}, kSocks4Granted, Hex("04 01 1F 90 7F 00 00 01 00")},
      {{"--socks4a", "PROXY"}, kSocks4Granted,
       Hex("04 01 1F 90 00 00 00 01 00") + "localhost" + Hex("00")},
      {{"-x", "socks5://PROXY"}, Hex("05 00") + kSocks5Granted, Hex("05 01 00") + ByAddress5},
      {{"--proxy=socks5h://PROXY"}, Hex("05 00") + kSocks5Granted, Hex("05 01 00") + ByName5},
      {{"-x", "SOCKS4://PROXY"}, kSocks4Granted, Hex("04 01 1F 90 7F 00 00 01 00")},
      {{"-x", "socks4a://id@PROXY"}, kSocks4Granted,
       Hex("04 01 1F 90 00 00 00 01") + "id" + Hex("00") + "localhost" + Hex("00")},
      {{"-x", "socks5h://us%40r:p%3Aw@PROXY"}, Hex("05 02 01 00") + kSocks5Granted,
       Hex("05 02 02 00") + Hex("01 04") + "us@r" + Hex("03") + "p:w" + ByName5},
      {{"--proxy-user", "u:pw", "--socks5-hostname", "x:y@PROXY"},
       Hex("05 02 01 00") + kSocks5Granted,
       Hex("05 02 02 00") + Hex("01 01") + "u" + Hex("02") + "pw" + ByName5},
  };
  for (const Case& C : Cases) {
    pxtest::ScriptedPeer Proxy({{Send(C.Replies + kHello), Close()}});
    std::vector<std::string> Args;
    for (const std::string& O : C.Options)
      Args.push_back(pxnet::ReplaceString(O, "PROXY", Proxy.Authority()));
    Args.push_back(Url);
    SCOPED_TRACE(Args[0] + " " + Args[1]);
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "hello");
    ASSERT_TRUE(Proxy.WaitForClosed(0, 5000));
    EXPECT_THAT(Proxy.Received(0), StartsWith(C.Sent + "GET /p HTTP/1.1\r\n"));
  }
}

TEST(PxfetchProxies, HttpProxyWithCredentialsInItsAddress) {
  pxtest::ScriptedPeer Proxy({OneResponse(kHello)});
  const ToolRun Run =
      RunPxfetch({"-x", "http://u:pw@" + Proxy.Authority(), "http://example.com/p"});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "hello");
  ASSERT_TRUE(Proxy.WaitForClosed(0, 5000));
  EXPECT_THAT(Proxy.Received(0), StartsWith("GET http://example.com:80/p HTTP/1.1\r\n"));
  EXPECT_THAT(Proxy.Received(0), HasSubstr("\r\nProxy-Authorization: Basic dTpwdw==\r\n"));
}

TEST(PxfetchProxies, ASocksProxyWithoutAPortIsOnPort1080) {
  // A listener of the test's own on 127.0.0.1:1080 refuses every method.
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(Fd, 0);
  const int One = 1;
  setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addr.sin_port = htons(1080);
  if (bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 || listen(Fd, 4) != 0) {
    close(Fd);
    GTEST_SKIP() << "127.0.0.1:1080 is taken on this machine";
  }
  std::string Greeting;
  std::thread Proxy([&] {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, 10000) <= 0) return;
    const int Conn = accept(Fd, nullptr, nullptr);
    if (Conn < 0) return;
    pollfd C{Conn, POLLIN, 0};
    char Buffer[16];
    if (poll(&C, 1, 10000) > 0) {
      const ssize_t N = recv(Conn, Buffer, sizeof Buffer, 0);
      if (N > 0) Greeting.assign(Buffer, static_cast<size_t>(N));
    }
    send(Conn, "\x05\xFF", 2, MSG_NOSIGNAL);
    close(Conn);
  });
  const ToolRun Run = RunPxfetch({"--socks5", "127.0.0.1", "http://localhost/"});
  Proxy.join();
  close(Fd);
  EXPECT_EQ(Greeting, Hex("05 01 00"));
  EXPECT_EQ(Run.ExitCode, 56);
  EXPECT_EQ(Run.Err,
            "pxfetch: error 10091: Network subsystem is unusable (localhost port 80, through SOCKS "
            "proxy 127.0.0.1:1080)\n");
}

TEST(PxfetchProxies, BadProxyAddressesAreUsageErrors) {
  for (const std::vector<std::string>& Args : std::vector<std::vector<std::string>>{
           {"-x", "ftp://127.0.0.1:21"}, {"--socks5", "127.0.0.1:0"}, {"--socks4", ":1080"}}) {
    const ToolRun Run = RunPxfetch({Args[0], Args[1], "http://localhost/"});
    EXPECT_EQ(Run.ExitCode, 2) << Args[1];
    EXPECT_THAT(Run.Err, StartsWith("pxfetch: ")) << Args[1];
  }
}

TEST(PxfetchProxies, RealProxies) {
  if (auto Why = pxtest::NginxServer::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  if (auto Why = pxtest::DanteProxy::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  if (auto Why = pxtest::MicrosocksProxy::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  if (auto Why = pxtest::SshSocksForward::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  pxtest::NginxServer Nginx;
  Nginx.AddFile("page.txt", "through a real proxy\n");
  ASSERT_TRUE(Nginx.Start()) << Nginx.Error();
  pxtest::DanteProxy Dante;
  ASSERT_TRUE(Dante.Start()) << Dante.Error();
  pxtest::MicrosocksProxy Micro;
  ASSERT_TRUE(Micro.Start("pxuser", "pxsecret")) << Micro.Error();
  pxtest::SshSocksForward Ssh;
  ASSERT_TRUE(Ssh.Start()) << Ssh.Error();
  const auto At = [](int Port) { return "127.0.0.1:" + std::to_string(Port); };
  const pxtest::RefusingPort Closed;
  struct Case {
    std::vector<std::string> Options;
    int ExitCode;
    std::string Err;  // the start of standard error
  };
  const Case Cases[] = {
      {{"--socks5", At(Dante.Port())}, 0, ""},
      {{"--socks5-hostname", At(Dante.Port())}, 0, ""},
      {{"--socks4", At(Dante.Port())}, 0, ""},
      {{"--socks4a", At(Ssh.Port())}, 0, ""},
      {{"-x", "socks4a://" + At(Ssh.Port())}, 0, ""},
      {{"-x", "socks5h://pxuser:pxsecret@" + At(Micro.Port())}, 0, ""},
      {{"-x", "socks5://" + At(Micro.Port()), "--proxy-user", "pxuser:pxsecret"}, 0, ""},
      {{"-x", "socks5://" + At(Micro.Port()), "--proxy-user", "pxuser:wrong"}, 56,
       "pxfetch: error 10091: "},
      // dante refuses 4a host names, with reply code 91.
      {{"--socks4a", At(Dante.Port())}, 56,
       "pxfetch: error 10091: Network subsystem is unusable (localhost port " +
           std::to_string(Nginx.Port()) + ", through SOCKS proxy 127.0.0.1:" +
           std::to_string(Dante.Port()) + " refused with reply code 91)\n"},
      {{"--socks5", At(Closed.Port())}, 7, "pxfetch: error 10061: "},
  };
  for (const Case& C : Cases) {
    std::vector<std::string> Args = C.Options;
    Args.push_back("http://localhost:" + std::to_string(Nginx.Port()) + "/page.txt");
    SCOPED_TRACE(Args[0] + " " + Args[1]);
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_THAT(Run.Err, StartsWith(C.Err));
    if (C.ExitCode == 0) {
      EXPECT_EQ(Run.Out, "through a real proxy\n");
      EXPECT_EQ(Run.Err, "");
    }
  }
}

namespace {

const std::string kAccept = "Accept: */*\r\n";

// The request a default pxfetch run sends, with Middle among the generated
// lines and Extra after them and the Accept line; "HOST" stands for the
// peer's authority.
std::string DefaultHead(const std::string& RequestLine, const std::string& Middle = "",
                        const std::string& Extra = "", const std::string& Accept = kAccept) {
  return RequestLine + "\r\nHost: HOST\r\n" + Middle + Accept + Extra + "\r\n";
}
const std::string kAgent = "User-Agent: pxfetch/" + std::string(pxnet::Version()) + "\r\n";

}  // namespace

// What each request option puts on the wire, byte for byte.
TEST(PxfetchOptions, RequestOptionsSendExactlyThisRequest) {
  const std::string FormFile = TempFile("a=1\r\nb=2\n");
  const std::string JsonFile = TempFile("{\"k\":\n1}");
  ASSERT_FALSE(FormFile.empty());
  ASSERT_FALSE(JsonFile.empty());
  struct Case {
    std::vector<std::string> Args;
    std::string Request;
  };
  const std::string Form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const Case Cases[] = {
      {{"-A", "probe/2"}, DefaultHead("GET /f HTTP/1.1", "User-Agent: probe/2\r\n")},
      {{"--user-agent="}, DefaultHead("GET /f HTTP/1.1")},
      {{"-H", "User-Agent:"}, DefaultHead("GET /f HTTP/1.1")},
      {{"-H", "X-Gone:"}, DefaultHead("GET /f HTTP/1.1", kAgent)},
      {{"-e", "http://from/"}, DefaultHead("GET /f HTTP/1.1", kAgent, "Referer: http://from/\r\n")},
      {{"-H", "Connection: close"},
       "GET /f HTTP/1.1\r\nHost: HOST\r\nConnection: close\r\n" + kAgent + kAccept + "\r\n"},
      {{"-u", "u:p", "-H", "Authorization: Bearer t"},
       DefaultHead("GET /f HTTP/1.1", kAgent, "Authorization: Bearer t\r\n")},
      {{"-u", "u:p", "-H", "Authorization:"}, DefaultHead("GET /f HTTP/1.1", kAgent)},
      {{"-d", "@" + FormFile},
       DefaultHead("POST /f HTTP/1.1", kAgent + Form + "Content-Length: 6\r\n") + "a=1b=2"},
      {{"-H", "Content-Type:", "-d", "x=1"},
       DefaultHead("POST /f HTTP/1.1", kAgent + "Content-Length: 3\r\n") + "x=1"},
      {{"--json", "{\"a\":1}"},
       DefaultHead("POST /f HTTP/1.1",
                   kAgent + "Content-Type: application/json\r\nContent-Length: 7\r\n", "",
                   "Accept: application/json\r\n") +
           "{\"a\":1}"},
      {{"--json", "@" + JsonFile, "--json", "[]"},
       DefaultHead("POST /f HTTP/1.1",
                   kAgent + "Content-Type: application/json\r\nContent-Length: 10\r\n", "",
                   "Accept: application/json\r\n") +
           "{\"k\":\n1}[]"},
      {{"-G", "-d", "a=1", "-d", "b=2"}, DefaultHead("GET /f?a=1&b=2 HTTP/1.1", kAgent)},
      {{"-I"}, DefaultHead("HEAD /f HTTP/1.1", kAgent)},
      {{"-sSfXPUT", "-d", "z"},
       DefaultHead("PUT /f HTTP/1.1", kAgent + Form + "Content-Length: 1\r\n") + "z"},
      // -H takes the place of a line the client writes itself, or removes it.
      {{"-H", "Host: example.com"},
       "GET /f HTTP/1.1\r\nHost: example.com\r\n" + kAgent + kAccept + "\r\n"},
      {{"-H", "Host:"},
       "GET /f HTTP/1.1\r\n" + kAgent + kAccept + "\r\n"},
      {{"-H", "keep-alive: 5", "-H", "Connection: Upgrade"},
       "GET /f HTTP/1.1\r\nHost: HOST\r\nkeep-alive: 5\r\nConnection: Upgrade\r\n" + kAgent + kAccept + "\r\n"},
      {{"-H", "Connection:", "-H", "Keep-Alive:"}, DefaultHead("GET /f HTTP/1.1", kAgent)},
      // HTTP/1.0 asks to keep the connection; an Accept of one's own, or
      // none, takes the place of the default one (--json's too).
      {{"-0"},
       "GET /f HTTP/1.0\r\nHost: HOST\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" + kAgent + kAccept +
           "\r\n"},
      {{"-H", "accept: text/html"}, DefaultHead("GET /f HTTP/1.1", kAgent, "accept: text/html\r\n", "")},
      {{"-H", "Accept:"}, DefaultHead("GET /f HTTP/1.1", kAgent, "", "")},
      {{"--json", "{}", "-H", "Accept: a/b"},
       DefaultHead("POST /f HTTP/1.1", kAgent + "Content-Type: application/json\r\nContent-Length: 2\r\n",
                   "Accept: a/b\r\n", "") +
           "{}"},
      {{"-H", "Content-Length: 0"}, DefaultHead("GET /f HTTP/1.1", kAgent + "Content-Length: 0\r\n")},
      {{"-d", "x=1", "-H", "Content-Length:"}, DefaultHead("POST /f HTTP/1.1", kAgent + Form) + "x=1"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args.back());
    std::string Authority;
    const std::string Request = RequestSentFor(C.Args, &Authority);
    EXPECT_EQ(Request, pxnet::ReplaceString(C.Request, "HOST", Authority));
  }
  // -G joins a query already in the address.
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  const ToolRun Run = RunPxfetch({"--get", "--data=a=1", Peer.Url("/f?x=0")});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
  EXPECT_THAT(Peer.Received(0), StartsWith("GET /f?x=0&a=1 HTTP/1.1\r\n"));
  std::remove(FormFile.c_str());
  std::remove(JsonFile.c_str());
}

// What each output option writes, to standard output and standard error.
TEST(PxfetchOptions, OutputOptionsWriteExactlyThis) {
  const std::string Response = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
    std::string Err;
  };
  const Case Cases[] = {
      {{"-o", "-"}, "hello", ""},
      {{"-w", "%{http_code} %{size_download} %{url_effective}%%\\n"},
       "hello200 5 URL%\n", ""},
      {{"-w", "[%{nope}]"}, "hello[%{nope}]", ""},
      {{"-I"}, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", ""},
      {{"-v"}, "hello",
       "*   Trying HOST...\n* Connected to 127.0.0.1 (127.0.0.1) port PORT (#0)\n"
       "> GET /v HTTP/1.1\r\n> Host: HOST\r\n> User-Agent: pxfetch/" + std::string(pxnet::Version()) +
           "\r\n> Accept: */*\r\n> \r\n* HTTP 1.0, assume close after body\n"
       "< HTTP/1.0 200 OK\r\n< Content-Length: 5\r\n< \r\n{ [5 bytes data]\n* Closing connection 0\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    pxtest::ScriptedPeer Peer({OneResponse(Response)});
    std::vector<std::string> Args = C.Args;
    Args.push_back(Peer.Url("/v"));
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, pxnet::ReplaceString(C.Out, "URL", Peer.Url("/v")));
    EXPECT_EQ(Run.Err, pxnet::ReplaceString(pxnet::ReplaceString(C.Err, "HOST", Peer.Authority()), "PORT",
                                            std::to_string(Peer.Port())));
  }
}

// -O names the file after the last path segment, in the current folder.
TEST(PxfetchOptions, RemoteNameWritesToAFileNamedAfterThePath) {
  pxtest::ScriptedPeer Peer({OneResponse(kHello)});
  char Dir[] = "/tmp/pxfetch_O_XXXXXX";
  ASSERT_NE(mkdtemp(Dir), nullptr);
  const ToolRun Run = pxtest::RunShell(std::string("cd ") + Dir + " && " PXNET_TOOLS_DIR
                                       "/pxfetch -O '" + Peer.Url("/dir/page.txt?q=1") + "'");
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "");
  const std::string Saved = std::string(Dir) + "/page.txt";
  EXPECT_EQ(pxtest::ReadFileBytes(Saved), "hello");
  std::remove(Saved.c_str());
  const ToolRun NoName = pxtest::RunShell(std::string("cd ") + Dir + " && " PXNET_TOOLS_DIR
                                          "/pxfetch -O '" + Peer.Url("/") + "'");
  EXPECT_EQ(NoName.ExitCode, 23);
  EXPECT_EQ(NoName.Err, "pxfetch: no file name in the path of " + Peer.Url("/") + "\n");
  rmdir(Dir);
}

// --timeout 0 waits as long as the server needs instead of failing at once.
TEST(PxfetchOptions, TimeoutZeroMeansNoLimit) {
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Sleep(300), Send(kHello), Close()}});
  const ToolRun Run = RunPxfetch({"--timeout", "0", Peer.Url("/")});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "hello");
}

TEST(PxfetchOptions, VersionNamesTheLibraryAndTls) {
  for (const std::string Option : {"-V", "--version"}) {
    const ToolRun Run = RunPxfetch({Option});
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_THAT(Run.Out, StartsWith("pxfetch " PXNET_VERSION_STRING " (pxnet " +
                                    std::string(pxnet::Version()) + ")\nTLS: "));
    EXPECT_EQ(Run.Out.back(), '\n');
  }
}

namespace {

pxtest::PeerScript Redirect(int Status, const std::string& Location) {
  return OneResponse("HTTP/1.0 " + std::to_string(Status) + " Moved\r\nLocation: " + Location +
                     "\r\nContent-Length: 4\r\n\r\nmove");
}
const std::string kDone = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone";

}  // namespace

// -L through chains of redirects: each request as it reaches the first
// peer (A) and the second (B), "HOST" standing for that peer's authority
// and "B" in a Location for B's.
TEST(PxfetchRedirects, ChainsAreFollowedAsTheStatusSays) {
  const std::string Form = kAgent + "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string Basic = "Authorization: Basic dTpw\r\n";
  const std::string KeptAgent = kAgent + kAccept + "\r\n";
  struct Case {
    std::string Name;
    std::vector<std::string> Args;
    std::vector<std::pair<int, std::string>> Redirects;  // A's answers before "done"
    int ExitCode;
    std::string Out;
    std::vector<std::string> ToA;
    std::vector<std::string> ToB;
  };
  const Case Cases[] = {
      {"relative", {"-L"}, {{302, "next"}}, 0, "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent), DefaultHead("GET /dir/next HTTP/1.1", kAgent)},
       {}},
      {"dot segments and a query", {"-L"}, {{301, "../up/./x?q=1#frag"}, {302, "?q=2"}}, 0, "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent), DefaultHead("GET /up/x?q=1 HTTP/1.1", kAgent),
        DefaultHead("GET /up/x?q=2 HTTP/1.1", kAgent)},
       {}},
      {"absolute, to another peer", {"--location"}, {{301, "http://B/b"}}, 0, "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent)}, {DefaultHead("GET /b HTTP/1.1", kAgent)}},
      {"scheme-relative", {"-L"}, {{302, "//B/c"}}, 0, "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent)}, {DefaultHead("GET /c HTTP/1.1", kAgent)}},
      {"303 after POST", {"-L", "-d", "x=1"}, {{303, "/r"}}, 0, "done",
       {DefaultHead("POST /dir/start HTTP/1.1", Form + "Content-Length: 3\r\n") + "x=1",
        DefaultHead("GET /r HTTP/1.1", kAgent)},
       {}},
      {"302 after PUT", {"-L", "-X", "PUT", "-d", "x=1"}, {{302, "/r"}}, 0, "done",
       {DefaultHead("PUT /dir/start HTTP/1.1", Form + "Content-Length: 3\r\n") + "x=1",
        DefaultHead("GET /r HTTP/1.1", kAgent)},
       {}},
      {"307 keeps the body", {"-L", "-d", "x=1"}, {{307, "/r"}}, 0, "done",
       {DefaultHead("POST /dir/start HTTP/1.1", Form + "Content-Length: 3\r\n") + "x=1",
        DefaultHead("POST /r HTTP/1.1", Form + "Content-Length: 3\r\n") + "x=1"},
       {}},
      {"308 keeps method and body", {"-L", "-X", "PUT", "-d", "x=1"}, {{308, "http://B/r"}}, 0,
       "done", {DefaultHead("PUT /dir/start HTTP/1.1", Form + "Content-Length: 3\r\n") + "x=1"},
       {DefaultHead("PUT /r HTTP/1.1", Form + "Content-Length: 3\r\n") + "x=1"}},
      {"credentials stay with the first host", {"-L", "-u", "u:p"}, {{302, "/same"}, {302, "http://B/other"}},
       0, "done",
       {"GET /dir/start HTTP/1.1\r\nHost: HOST\r\n" + Basic + KeptAgent,
        "GET /same HTTP/1.1\r\nHost: HOST\r\n" + Basic + KeptAgent},
       {DefaultHead("GET /other HTTP/1.1", kAgent)}},
      {"an Authorization header too", {"-L", "-H", "Authorization: Bearer t"}, {{302, "http://B/o"}},
       0, "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent, "Authorization: Bearer t\r\n")},
       {DefaultHead("GET /o HTTP/1.1", kAgent)}},
      {"a Cookie header too, its name in any letter case",
       {"-L", "-H", "Cookie: s=1", "-H", "cOOKIE : t=2"}, {{302, "/same"}, {302, "http://B/o"}}, 0,
       "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent, "Cookie: s=1\r\ncOOKIE : t=2\r\n"),
        DefaultHead("GET /same HTTP/1.1", kAgent, "Cookie: s=1\r\ncOOKIE : t=2\r\n")},
       {DefaultHead("GET /o HTTP/1.1", kAgent)}},
      {"an Authorization header with a blank before the colon",
       {"-L", "-H", "Authorization : Bearer t"}, {{302, "http://B/o"}}, 0, "done",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent, "Authorization : Bearer t\r\n")},
       {DefaultHead("GET /o HTTP/1.1", kAgent)}},
      {"a Host header too", {"-L", "-H", "Host: h"}, {{302, "/same"}, {302, "http://B/o"}}, 0,
       "done",
       {"GET /dir/start HTTP/1.1\r\nHost: h\r\n" + KeptAgent,
        "GET /same HTTP/1.1\r\nHost: h\r\n" + KeptAgent},
       {DefaultHead("GET /o HTTP/1.1", kAgent)}},
      {"-i writes every answer's headers", {"-L", "-i"}, {{302, "/n"}}, 0,
       "HTTP/1.0 302 Moved\r\nLocation: /n\r\nContent-Length: 4\r\n\r\n" + kDone,
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent), DefaultHead("GET /n HTTP/1.1", kAgent)},
       {}},
      {"without -L the redirect is the answer", {}, {{302, "/n"}}, 0, "move",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent)}, {}},
      {"a loop ends at --max-redirs", {"-L", "--max-redirs", "2"},
       {{302, "/a"}, {302, "/b"}, {302, "/a"}}, 47, "",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent), DefaultHead("GET /a HTTP/1.1", kAgent),
        DefaultHead("GET /b HTTP/1.1", kAgent)},
       {}},
      {"--max-redirs 0", {"-L", "--max-redirs=0"}, {{301, "/a"}}, 47, "",
       {DefaultHead("GET /dir/start HTTP/1.1", kAgent)}, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer B({OneResponse(kDone)});
    std::vector<pxtest::PeerScript> ScriptsA;
    for (const auto& [Status, Location] : C.Redirects)
      ScriptsA.push_back(Redirect(Status, pxnet::ReplaceString(Location, "B/", B.Authority() + "/")));
    ScriptsA.push_back(OneResponse(kDone));
    pxtest::ScriptedPeer A(ScriptsA, {false, pxtest::ScriptedPeer::AfterLast::Refuse});
    std::vector<std::string> Args = C.Args;
    Args.push_back(A.Url("/dir/start"));
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    EXPECT_EQ(Run.Err, C.ExitCode == 47 ? "pxfetch: maximum (" +
                                              std::to_string(C.Redirects.size() - 1) +
                                              ") redirects followed\n"
                                        : "");
    ASSERT_EQ(A.Accepts(), static_cast<int>(C.ToA.size()));
    for (size_t I = 0; I < C.ToA.size(); ++I) {
      ASSERT_TRUE(A.WaitForClosed(static_cast<int>(I), 5000));
      EXPECT_EQ(A.Received(static_cast<int>(I)), pxnet::ReplaceString(C.ToA[I], "HOST", A.Authority()));
    }
    ASSERT_EQ(B.Accepts(), static_cast<int>(C.ToB.size()));
    for (size_t I = 0; I < C.ToB.size(); ++I) {
      ASSERT_TRUE(B.WaitForClosed(static_cast<int>(I), 5000));
      EXPECT_EQ(B.Received(static_cast<int>(I)), pxnet::ReplaceString(C.ToB[I], "HOST", B.Authority()));
    }
  }
}

// Through an HTTP proxy any host name is reachable, so two origins can
// differ in the host alone: a Cookie of -H goes to the scheme, host and
// port of the address given (host names in any letter case), to no other,
// and again once a redirect leads back there.
TEST(PxfetchRedirects, ACookieHeaderGoesOnlyToTheOriginGiven) {
  const std::string Given = "http://a.pxfetch-test.invalid:8080/start";
  struct Case {
    std::string Name;
    std::vector<std::string> Locations;
    // Each request the proxy receives: its start, and whether the cookie
    // went with it.
    std::vector<std::pair<std::string, bool>> Requests;
  };
  const Case Cases[] = {
      {"the same origin", {"/same"},
       {{"GET " + Given, true}, {"GET http://a.pxfetch-test.invalid:8080/same ", true}}},
      {"the host in other letters", {"http://A.PXFETCH-TEST.INVALID:8080/case"},
       {{"GET " + Given, true}, {"GET http://A.PXFETCH-TEST.INVALID:8080/case ", true}}},
      {"another host, the same port", {"http://b.pxfetch-test.invalid:8080/host"},
       {{"GET " + Given, true}, {"GET http://b.pxfetch-test.invalid:8080/host ", false}}},
      {"another host, scheme-relative", {"//b.pxfetch-test.invalid:8080/rel"},
       {{"GET " + Given, true}, {"GET http://b.pxfetch-test.invalid:8080/rel ", false}}},
      {"the same host, another port", {"http://a.pxfetch-test.invalid:8081/port"},
       {{"GET " + Given, true}, {"GET http://a.pxfetch-test.invalid:8081/port ", false}}},
      {"away and back", {"http://b.pxfetch-test.invalid:8080/away", "http://a.pxfetch-test.invalid:8080/back"},
       {{"GET " + Given, true},
        {"GET http://b.pxfetch-test.invalid:8080/away ", false},
        {"GET http://a.pxfetch-test.invalid:8080/back ", true}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<pxtest::PeerScript> Scripts;
    for (const std::string& Location : C.Locations) Scripts.push_back(Redirect(302, Location));
    Scripts.push_back(OneResponse(kDone));
    pxtest::ScriptedPeer Proxy(Scripts, {false, pxtest::ScriptedPeer::AfterLast::Refuse});
    const ToolRun Run =
        RunPxfetch({"-L", "-x", Proxy.Authority(), "-H", "Cookie: session=s3cret", Given});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "done");
    ASSERT_EQ(Proxy.Accepts(), static_cast<int>(C.Requests.size()));
    for (size_t I = 0; I < C.Requests.size(); ++I) {
      ASSERT_TRUE(Proxy.WaitForClosed(static_cast<int>(I), 5000));
      const std::string Request = Proxy.Received(static_cast<int>(I));
      EXPECT_THAT(Request, StartsWith(C.Requests[I].first));
      EXPECT_EQ(Request.find("\r\nCookie: session=s3cret\r\n") != std::string::npos,
                C.Requests[I].second)
          << Request;
    }
  }
}

// A Location is read as RFC 3986 reads it: a scheme is a letter, then
// letters, digits, "+", "-" or ".", then ":". Only http and https (with
// the "//" of an authority) are followed; any other scheme, that of "localhost:PORT/x" among
// them, is refused before a connection is made. A reference without a
// scheme is resolved against the current address. "PORT" and "AUTH" in a
// Location stand for the other peer's (B's) port and authority.
TEST(PxfetchRedirects, ALocationIsReadAsRfc3986ReadsIt) {
  const std::string Refused = "pxfetch: redirect refused: ";
  struct Case {
    std::string Location;
    int ExitCode;
    std::string Err;
    std::string ToA;  // the start of A's second request ("": none)
    bool ToB;         // B is asked for /up
  };
  const Case Cases[] = {
      {"localhost:PORT/x", 1, Refused + "unsupported scheme \"localhost\"\n", "", false},
      {"x:y", 1, Refused + "unsupported scheme \"x\"\n", "", false},
      {"a+b.c-d:/q", 1, Refused + "unsupported scheme \"a+b.c-d\"\n", "", false},
      {"mailto:up@AUTH", 1, Refused + "unsupported scheme \"mailto\"\n", "", false},
      {"ftp://AUTH/up", 1, Refused + "unsupported scheme \"ftp\"\n", "", false},
      {"http:up", 1, Refused + "no host after \"http:\"\n", "", false},
      {"https:/AUTH/up", 1, Refused + "no host after \"https:\"\n", "", false},
      {"HTTP://AUTH/up", 0, "", "", true},
      {"./localhost:PORT/x", 0, "", "GET /dir/localhost:PORT/x HTTP/1.1\r\n", false},
      {"1x:y", 0, "", "GET /dir/1x:y HTTP/1.1\r\n", false},
      {"/p:q", 0, "", "GET /p:q HTTP/1.1\r\n", false},
      {"?q=a:b", 0, "", "GET /dir/start?q=a:b HTTP/1.1\r\n", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Location);
    pxtest::ScriptedPeer B({OneResponse(kDone)});
    const auto Fill = [&](const std::string& Text) {
      return pxnet::ReplaceString(pxnet::ReplaceString(Text, "PORT", std::to_string(B.Port())),
                                  "AUTH", B.Authority());
    };
    pxtest::ScriptedPeer A({Redirect(302, Fill(C.Location)), OneResponse(kDone)},
                           {false, pxtest::ScriptedPeer::AfterLast::Refuse});
    const ToolRun Run = RunPxfetch({"-L", A.Url("/dir/start")});
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Err, C.Err);
    EXPECT_EQ(Run.Out, C.ExitCode == 0 ? "done" : "");
    ASSERT_EQ(A.Accepts(), C.ToA.empty() ? 1 : 2);
    if (!C.ToA.empty()) {
      ASSERT_TRUE(A.WaitForClosed(1, 5000));
      EXPECT_THAT(A.Received(1), StartsWith(Fill(C.ToA)));
    }
    ASSERT_EQ(B.Accepts(), C.ToB ? 1 : 0);
    if (C.ToB) {
      ASSERT_TRUE(B.WaitForClosed(0, 5000));
      EXPECT_THAT(B.Received(0), StartsWith("GET /up HTTP/1.1\r\n"));
    }
  }
}

namespace {

// The names in Folder, "." and ".." left out, in order.
std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  if (DIR* D = opendir(Folder.c_str())) {
    while (const dirent* E = readdir(D)) {
      const std::string Name = E->d_name;
      if (Name != "." && Name != "..") Names.push_back(Name);
    }
    closedir(D);
  }
  std::sort(Names.begin(), Names.end());
  return Names;
}

}  // namespace

// With -L, -O names the file after the address given on the command line,
// never after an address a server redirected to: a server does not choose
// the name. "B/" in a Location stands for the other peer.
TEST(PxfetchRedirects, RemoteNameIsThatOfTheAddressGiven) {
  struct Case {
    std::string Name;
    std::string Path;  // of the address given
    std::string Location;
    int ExitCode;
    std::string File;  // the one file made, holding "done" ("": none)
  };
  const Case Cases[] = {
      {"to a hidden file", "/a", "/.bashrc", 0, "a"},
      {"to another folder", "/dir/a", "../../etc/profile", 0, "a"},
      {"to another host", "/a?q=1", "http://B/evil.sh", 0, "a"},
      {"from an address without a name", "/", "/named", 23, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer B({OneResponse(kDone)});
    pxtest::ScriptedPeer A(
        {Redirect(302, pxnet::ReplaceString(C.Location, "B/", B.Authority() + "/")), OneResponse(kDone)});
    std::string Folder = ::testing::TempDir() + "pxfetch_O_XXXXXX";
    ASSERT_NE(mkdtemp(Folder.data()), nullptr);
    // env changes into the folder before it starts pxfetch.
    std::vector<std::string> Command = PxfetchCommand({}, {"-L", "-O", A.Url(C.Path)});
    Command.insert(Command.begin() + 1, {"-C", Folder});
    const ToolRun Run = pxtest::RunProgram(Command);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    const std::vector<std::string> Files = FilesIn(Folder);
    if (C.File.empty()) {
      EXPECT_THAT(Files, ::testing::IsEmpty());
      EXPECT_EQ(Run.Err, "pxfetch: no file name in the path of " + A.Url(C.Path) + "\n");
    } else {
      EXPECT_THAT(Files, ::testing::ElementsAre(C.File));
      EXPECT_EQ(pxtest::ReadFileBytes(Folder + "/" + C.File), "done");
    }
    for (const std::string& Name : Files) std::remove((Folder + "/" + Name).c_str());
    rmdir(Folder.c_str());
  }
}

// The proxy variables, each against a proxy peer (P) and the origin peer
// (O) it would be reached without one; "P" and "O" in a value stand for
// their authorities.
TEST(PxfetchProxies, EnvironmentVariablesChooseTheProxy) {
  const std::string Socks5Reply = Hex("05 00") + kSocks5Granted;
  struct Case {
    std::vector<std::string> Env;
    std::vector<std::string> Args;
    std::string Url;
    bool ProxyReplies;  // else the origin does
    int ExitCode;
    std::string Err;
    std::string ToProxy;  // the start of what reaches the proxy
  };
  const Case Cases[] = {
      {{"http_proxy=http://P"}, {}, "http://pxfetch-test.invalid/p", true, 0, "",
       "GET http://pxfetch-test.invalid:80/p HTTP/1.1\r\n"},
      {{"http_proxy=P"}, {}, "http://O/p", true, 0, "", "GET http://127.0.0.1:"},
      {{"HTTP_PROXY=http://P"}, {}, "http://O/p", false, 0, "", ""},
      {{"ALL_PROXY=http://P"}, {}, "http://O/p", true, 0, "", "GET http://127.0.0.1:"},
      {{"all_proxy=socks5h://P"}, {}, "http://pxfetch-test.invalid/p", true, 0, "",
       Hex("05 01 00 05 01 00 03 14") + "pxfetch-test.invalid" + Hex("00 50") + "GET /p HTTP/1.1\r\n"},
      {{"http_proxy=http://P", "NO_PROXY=127.0.0.1"}, {}, "http://O/p", false, 0, "", ""},
      {{"http_proxy=http://P", "no_proxy=other.invalid, .pxfetch-test.invalid"}, {},
       "http://www.pxfetch-test.invalid/p", false, 6,
       "pxfetch: error 11001: could not resolve host www.pxfetch-test.invalid: Host not found\n", ""},
      {{"http_proxy=http://P", "no_proxy=test.invalid"}, {}, "http://www.pxfetch-test.invalid/p",
       true, 0, "", "GET http://www.pxfetch-test.invalid:80/p HTTP/1.1\r\n"},
      {{"http_proxy=http://P", "no_proxy=*"}, {}, "http://O/p", false, 0, "", ""},
      // "*" is every host only as the whole list; among other names it
      // names no host, and the other names still count.
      {{"http_proxy=http://P", "no_proxy= * "}, {}, "http://O/p", false, 0, "", ""},
      {{"http_proxy=http://P", "no_proxy=other.invalid,*"}, {}, "http://O/p", true, 0, "",
       "GET http://127.0.0.1:"},
      {{"http_proxy=http://P", "NO_PROXY=*, other.invalid"}, {}, "http://O/p", true, 0, "",
       "GET http://127.0.0.1:"},
      {{"http_proxy=http://P", "no_proxy=*,127.0.0.1"}, {}, "http://O/p", false, 0, "", ""},
      {{"http_proxy=http://P"}, {"--noproxy", "other.invalid,*"}, "http://O/p", true, 0, "",
       "GET http://127.0.0.1:"},
      {{"http_proxy=http://P", "NO_PROXY=*"}, {"--noproxy", ""}, "http://O/p", true, 0, "",
       "GET http://127.0.0.1:"},
      {{"http_proxy=http://P"}, {"--noproxy", "localhost,127.0.0.1"}, "http://O/p", false, 0, "", ""},
      {{"http_proxy=http://127.0.0.1:1"}, {"-x", "P"}, "http://O/p", true, 0, "",
       "GET http://127.0.0.1:"},
      {{"http_proxy=http://P"}, {"-x", ""}, "http://O/p", false, 0, "", ""},
      {{"http_proxy=http://P"}, {}, "https://pxfetch-test.invalid/", false, 6,
       "pxfetch: error 11001: could not resolve host pxfetch-test.invalid: Host not found\n", ""},
      {{"https_proxy=http://P"}, {}, "https://pxfetch-test.invalid/", true, 56,
       "pxfetch: error 10091: proxy refused the tunnel: HTTP/1.0 403 Forbidden "
       "(pxfetch-test.invalid port 443, through proxy 127.0.0.1:PROXYPORT)\n",
       "CONNECT pxfetch-test.invalid:443 HTTP/1.0\r\n"},
      {{"HTTPS_PROXY=http://P"}, {}, "https://pxfetch-test.invalid/", true, 56,
       "pxfetch: error 10091: proxy refused the tunnel: HTTP/1.0 403 Forbidden "
       "(pxfetch-test.invalid port 443, through proxy 127.0.0.1:PROXYPORT)\n",
       "CONNECT pxfetch-test.invalid:443 HTTP/1.0\r\n"},
      {{"http_proxy=ftp://P"}, {}, "http://O/p", false, 2,
       "pxfetch: http_proxy: unsupported proxy scheme 'ftp'\n", ""},
  };
  for (const Case& C : Cases) {
    const bool Socks = C.ToProxy.starts_with(Hex("05"));
    const bool Tunnel = C.ToProxy.starts_with("CONNECT");
    pxtest::ScriptedPeer Proxy(
        {Socks ? pxtest::PeerScript{Send(Socks5Reply + kHello), Close()}
               : Tunnel ? OneResponse("HTTP/1.0 403 Forbidden\r\n\r\n")
                        : OneResponse("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nproxy")});
    pxtest::ScriptedPeer Origin({OneResponse(kHello)});
    const auto Fill = [&](const std::string& Text) {
      return pxnet::ReplaceString(
          pxnet::ReplaceString(Text, "//P", "//" + Proxy.Authority()), "//O", "//" + Origin.Authority());
    };
    std::vector<std::string> Env;
    for (const std::string& E : C.Env) {
      std::string Value = Fill(E);
      if (Value.ends_with("=P")) Value = Value.substr(0, Value.size() - 1) + Proxy.Authority();
      Env.push_back(Value);
    }
    std::vector<std::string> Args;
    for (const std::string& A : C.Args) Args.push_back(A == "P" ? Proxy.Authority() : A);
    Args.push_back(Fill(C.Url));
    SCOPED_TRACE(Env[0] + (Env.size() > 1 ? " " + Env[1] : "") + " " + Args.back());
    const ToolRun Run = RunPxfetchWithEnv(Env, Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Err, pxnet::ReplaceString(C.Err, "PROXYPORT", std::to_string(Proxy.Port())));
    if (C.ExitCode == 0) {
      EXPECT_EQ(Run.Out, C.ProxyReplies && !Socks ? "proxy" : "hello");
    }
    EXPECT_EQ(Proxy.Accepts(), C.ProxyReplies ? 1 : 0);
    if (C.ProxyReplies) {
      ASSERT_TRUE(Proxy.WaitForClosed(0, 5000));
      EXPECT_THAT(Proxy.Received(0), StartsWith(C.ToProxy));
    }
    EXPECT_EQ(Origin.Accepts(), !C.ProxyReplies && C.ExitCode == 0 ? 1 : 0);
  }
}

namespace {

enum class Framing { Length, Chunked, UntilClose };

// A response whose head announces Body by Framing, with only the first
// Sent bytes of the body in it.
std::string FramedResponse(Framing How, const std::string& Body, size_t Sent) {
  if (How == Framing::UntilClose) return "HTTP/1.0 200 OK\r\n\r\n" + Body.substr(0, Sent);
  if (How == Framing::Length) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" +
           Body.substr(0, Sent);
  }
  std::string Response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  constexpr size_t kChunk = 1 << 20;
  for (size_t At = 0; At < Body.size(); At += kChunk) {
    const std::string Piece = Body.substr(At, kChunk);
    char Size[16];
    std::snprintf(Size, sizeof Size, "%zx\r\n", Piece.size());
    Response += Size;
    if (At + Piece.size() > Sent) return Response + Piece.substr(0, Sent - At);
    Response += Piece + "\r\n";
  }
  return Response + "0\r\n\r\n";
}

}  // namespace

// A body far larger than pxfetch may hold goes out as it arrives, to a file
// or to standard output, byte for byte; of a transfer cut short, what
// arrived is written and the exit status says it was cut short.
TEST(PxfetchStreaming, BodiesAreWrittenAsTheyArriveInBoundedMemory) {
  constexpr size_t kSize = 64 << 20;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own memory comes to about 32 MiB before any transfer,
  // and what it holds back after a free is not pxfetch's: that is left out.
  constexpr long kMaxPeakRssKiB = 48 << 10;
  const char* Sanitizer = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> Env{"ASAN_OPTIONS=" +
                                     (Sanitizer ? std::string(Sanitizer) + ":" : std::string()) +
                                     "quarantine_size_mb=0"};
#else
  constexpr long kMaxPeakRssKiB = 32 << 10;
  const std::vector<std::string> Env;
#endif
  std::string Body(kSize, '\0');
  for (size_t I = 0; I < kSize; ++I) Body[I] = static_cast<char>((I * 2654435761u) >> 13);
  const std::string Cut = "pxfetch: error 10054: transfer closed with ";
  struct Case {
    const char* Name;
    Framing How;
    bool ToFile;
    size_t Sent;
    int ExitCode;
    std::string Err;
  };
  const Case Cases[] = {
      {"length, to a file", Framing::Length, true, kSize, 0, ""},
      {"length, to standard output", Framing::Length, false, kSize, 0, ""},
      {"chunked, to a file", Framing::Chunked, true, kSize, 0, ""},
      {"until the server closes, to a file", Framing::UntilClose, true, kSize, 0, ""},
      {"length cut short, to a file", Framing::Length, true, kSize / 2 + 12345, 18,
       Cut + std::to_string(kSize / 2 - 12345) + " bytes remaining\n"},
      {"length cut short, to standard output", Framing::Length, false, kSize / 2 + 12345, 18,
       Cut + std::to_string(kSize / 2 - 12345) + " bytes remaining\n"},
      {"chunked cut short, to a file", Framing::Chunked, true, kSize / 2 + 12345, 18,
       Cut + "outstanding read data remaining\n"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer({OneResponse(FramedResponse(C.How, Body, C.Sent))});
    const std::string Output = TempFile("");
    ASSERT_FALSE(Output.empty());
    std::vector<std::string> Args{"--http1.1", Peer.Url("/big")};
    if (C.ToFile) Args.insert(Args.begin(), {"-o", Output});
    const ToolRun Run = pxtest::RunMeasured(PxfetchCommand(Env, Args), 120000);
    EXPECT_EQ(Run.ExitCode, C.ExitCode);
    EXPECT_EQ(Run.Err, pxnet::ReplaceString(C.Err, "\n", " (127.0.0.1 port " +
                                                               std::to_string(Peer.Port()) + ")\n"));
    const std::string Written = C.ToFile ? pxtest::ReadFileBytes(Output) : Run.Out;
    EXPECT_EQ(Written.size(), C.Sent);
    // Not EXPECT_EQ: a difference would print 64 MiB.
    EXPECT_TRUE(Written == Body.substr(0, C.Sent)) << "the bytes written differ";
    EXPECT_GT(Run.PeakRssKiB, 0);
    EXPECT_LT(Run.PeakRssKiB, kMaxPeakRssKiB);
    std::remove(Output.c_str());
  }
}

// To a pipe, each piece of the body is written as it arrives: the reader
// sees the first part while the server still holds back the rest.
TEST(PxfetchStreaming, APipeGetsEachPieceWhileTheTransferGoesOn) {
  std::string Folder = ::testing::TempDir() + "pxfetch_pipe_XXXXXX";
  ASSERT_NE(mkdtemp(Folder.data()), nullptr);
  const std::string Fifo = Folder + "/out";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const int Reader = open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  std::atomic<bool> FirstPartSeen{false};
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                              Send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nfirst-part"),
                              Await([&] { return FirstPartSeen.load(); }), Send("rest-part!"),
                              Close()}});
  std::string Error;
  const pid_t Child = pxtest::SpawnTiedChild(PxfetchCommand({}, {Peer.Url("/")}), "", Fifo, Error);
  ASSERT_GT(Child, 0) << Error;
  // Reads what the pipe holds until Done says so or the bound passes.
  std::string Out;
  const auto ReadUntil = [&](const std::function<bool()>& Done) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char Buffer[256];
    while (!Done() && std::chrono::steady_clock::now() < Deadline) {
      pollfd P{Reader, POLLIN, 0};
      if (poll(&P, 1, 50) <= 0) continue;
      const ssize_t N = read(Reader, Buffer, sizeof Buffer);
      if (N > 0) Out.append(Buffer, static_cast<size_t>(N));
    }
  };
  ReadUntil([&] { return Out.find("first-part") != std::string::npos; });
  EXPECT_EQ(Out, "first-part") << "the first part did not reach the pipe before the rest was sent";
  FirstPartSeen = true;
  ReadUntil([&] { return Out.size() >= 20; });
  EXPECT_EQ(Out, "first-partrest-part!");
  if (!pxtest::ReapWithin(Child, std::chrono::seconds(10)))
    pxtest::StopChild(Child, std::chrono::milliseconds(500));
  close(Reader);
  std::remove(Fifo.c_str());
  rmdir(Folder.c_str());
}

namespace {

// A pseudo-terminal for a child's standard error, Columns wide (0: a width
// the terminal does not know).
class PseudoTerminal {
 public:
  explicit PseudoTerminal(int Columns) {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return;
    const char* Name = ptsname(FMaster);
    if (Name != nullptr) FSlave = open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize Size{};
    Size.ws_row = 24;
    Size.ws_col = static_cast<unsigned short>(Columns);
    if (FSlave >= 0) ioctl(FSlave, TIOCSWINSZ, &Size);
  }
  ~PseudoTerminal() {
    if (FSlave >= 0) close(FSlave);
    if (FMaster >= 0) close(FMaster);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int Slave() const { return FSlave; }
  // What the child wrote; its side closed first, so that the reads end.
  std::string Drain() {
    if (FSlave >= 0) close(FSlave);
    FSlave = -1;
    std::string Text;
    pollfd P{FMaster, POLLIN, 0};
    char Buffer[4096];
    while (poll(&P, 1, 1000) > 0) {
      const ssize_t N = read(FMaster, Buffer, sizeof Buffer);
      if (N <= 0) break;
      Text.append(Buffer, static_cast<size_t>(N));
    }
    return Text;
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
};

}  // namespace

// The progress line on a narrow terminal: body bytes only, of the announced
// length with the share when there is one, redrawn on one line that never
// reaches the terminal's last column, and "done" only after a transfer that
// completed.
TEST(PxfetchProgress, OneLineOfBodyBytesThatFitsTheTerminal) {
  const std::string Body(1000, 'b');
  struct Case {
    const char* Name;
    std::string Response;
    int Columns;          // of the terminal; 0: COLUMNS says
    std::string Env;      // COLUMNS=...
    int ExitCode;
    std::string Final;    // the start of the last line drawn
  };
  const Case Cases[] = {
      {"length", FramedResponse(Framing::Length, Body, 1000), 40, "COLUMNS=100", 0,
       "100%  1000 B of 1000 B  done  "},
      {"length cut short", FramedResponse(Framing::Length, Body, 600), 40, "COLUMNS=100", 18,
       "60%  600 B of 1000 B  "},
      {"chunked", FramedResponse(Framing::Chunked, Body.substr(0, 700), 700), 40, "COLUMNS=100", 0,
       "700 B received  done  "},
      {"width from COLUMNS", FramedResponse(Framing::Length, Body, 1000), 0, "COLUMNS=30", 0,
       "100%  1000 B of 1000 B  done"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer({OneResponse(C.Response)});
    PseudoTerminal Terminal(C.Columns);
    ASSERT_GE(Terminal.Slave(), 0) << "no pseudo-terminal";
    // A long address, so that the line has to be cut.
    const ToolRun Run = RunPxfetchWithEnv(
        {C.Env}, {"--http1.1", "-o", "/dev/null", Peer.Url("/" + std::string(60, 'p'))}, 30000,
        Terminal.Slave());
    EXPECT_EQ(Run.ExitCode, C.ExitCode);
    std::string Shown = Terminal.Drain();
    Shown = Shown.substr(0, Shown.find("pxfetch: error"));
    const size_t Width = static_cast<size_t>(C.Columns > 0 ? C.Columns : 30) - 1;
    std::vector<std::string> Lines;
    size_t From = 0;
    while (From < Shown.size()) {
      size_t To = Shown.find_first_of("\r\n", From);
      if (To == std::string::npos) To = Shown.size();
      std::string Line = pxnet::ReplaceString(Shown.substr(From, To - From), "\x1b[K", "");
      if (!Line.empty()) Lines.push_back(Line);
      From = To + 1;
    }
    ASSERT_FALSE(Lines.empty());
    for (const std::string& Line : Lines) EXPECT_LE(Line.size(), Width) << Line;
    // One line: a line feed ends only the last drawing.
    EXPECT_EQ(Shown.find('\n'), Shown.size() - 1) << Shown;
    EXPECT_THAT(Lines.back(), StartsWith(C.Final));
    if (C.ExitCode != 0) {
      EXPECT_THAT(Lines.back(), Not(HasSubstr("done")));
      EXPECT_THAT(Lines.back(), Not(HasSubstr("100%")));
    }
  }
}

// The progress line names the address fetched, after -L one a server
// named: its bytes show escaped there too.
TEST(PxfetchProgress, AnAddressFromARedirectIsShownEscaped) {
  pxtest::ScriptedPeer Peer({OneResponse("HTTP/1.0 302 Found\r\nLocation: /p\xc2\x9b[2J\\\r\n\r\n"),
                             OneResponse(kHello)});
  PseudoTerminal Terminal(200);
  ASSERT_GE(Terminal.Slave(), 0) << "no pseudo-terminal";
  const ToolRun Run =
      RunPxfetchWithEnv({}, {"-L", "-o", "/dev/null", Peer.Url("/")}, 30000, Terminal.Slave());
  EXPECT_EQ(Run.ExitCode, 0);
  const std::string Shown = Terminal.Drain();
  EXPECT_THAT(Shown, HasSubstr(Peer.Url("/p\\xc2\\x9b[2J\\\\")));
  EXPECT_EQ(Shown.find("\xc2\x9b"), std::string::npos);
}

// -D writes every header block of a chain, before each body when both
// go to standard output or to one file; --fail-with-body fails as -f does and still
// writes the body.
TEST(PxfetchOptions, DumpHeaderAndFailWithBody) {
  const std::string Redirect = "HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 3\r\n\r\nxyz";
  const std::string Missing = "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone";
  const std::string Heads = "HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 3\r\n\r\n"
                            "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\n";
  const std::string Dump = ::testing::TempDir() + "pxfetch_dump_header.txt";
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Out;
    std::string Dumped;  // what -D's file holds
  };
  const Case Cases[] = {
      {{"-L", "-D", Dump}, 0, "gone", Heads},
      {{"-L", "-D", "-"}, 0, Heads + "gone", ""},
      // One file for both, however spelt: each header block, then the body.
      {{"-L", "-D", Dump, "-o", Dump}, 0, "", Heads + "gone"},
      {{"-L", "-D", Dump, "-o", ::testing::TempDir() + "./pxfetch_dump_header.txt"}, 0, "",
       Heads + "gone"},
      {{"-L", "--fail-with-body"}, 22, "gone", ""},
      {{"-L", "-f"}, 22, "", ""},
      {{"-f", "--fail-with-body"}, 2, "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args[1] + " " + C.Args.back());
    std::remove(Dump.c_str());
    pxtest::ScriptedPeer Peer({OneResponse(Redirect), OneResponse(Missing)});
    std::vector<std::string> Args = C.Args;
    Args.push_back(Peer.Url("/a"));
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    if (C.ExitCode == 22) {
      EXPECT_EQ(Run.Err, "pxfetch: the server answered 404 Not Found\n");
    }
    EXPECT_EQ(pxtest::ReadFileBytes(Dump), C.Dumped);
  }
  std::remove(Dump.c_str());
}

// --retry tries transient failures again, writes only the last answer,
// and tells each failure it tries again after as a warning.
TEST(PxfetchOptions, RetryTriesTransientFailuresAgain) {
  const pxtest::PeerScript Busy = OneResponse(
      "HTTP/1.0 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 4\r\n\r\nbusy");
  const pxtest::PeerScript Ok = OneResponse("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const pxtest::PeerScript Silent = {RecvUntil("\r\n\r\n"), Sleep(3000), Close()};
  pxtest::RefusingPort Refusing;
  struct Case {
    const char* What;
    std::vector<pxtest::PeerScript> Scripts;  // empty: the refusing port
    std::vector<std::string> Args;
    int ExitCode;
    std::string Out;
    int Tries;
    std::string Warning;  // "" when no try follows
  };
  const Case Cases[] = {
      {"a busy server, then an answer", {Busy, Ok}, {"--retry", "2"}, 0, "ok", 2,
       "pxfetch: warning: the server answered 503; another try in 0 s, 1 more left\n"},
      {"busy every time", {Busy}, {"--retry", "1"}, 0, "busy", 2, "another try in 0 s, 0 more"},
      {"busy every time with -f", {Busy}, {"--retry", "1", "-f"}, 22, "", 2, "0 more left"},
      {"a time-out, then an answer", {Silent, Ok},
       {"--retry", "1", "--retry-delay", "0.1", "--timeout", "300"}, 0, "ok", 2,
       "pxfetch: warning: Connection timed out (127.0.0.1 port PORT); another try in 1 s, 0 more left\n"},
      {"no try beyond --retry-max-time", {Silent, Ok},
       {"--retry", "3", "--retry-delay", "2", "--retry-max-time", "1", "--timeout", "300"}, 28, "", 1,
       ""},
      {"a refused connect is not transient", {}, {"--retry", "2"}, 7, "", 0, ""},
      {"unless --retry-connrefused", {}, {"--retry", "1", "--retry-connrefused", "--retry-delay", "0.1"},
       7, "", 0, "another try in 1 s, 0 more left"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::unique_ptr<pxtest::ScriptedPeer> Peer;
    if (!C.Scripts.empty()) Peer = std::make_unique<pxtest::ScriptedPeer>(C.Scripts);
    std::vector<std::string> Args = C.Args;
    Args.push_back(Peer ? Peer->Url("/") : Refusing.Url("/"));
    const ToolRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    if (Peer) {
      EXPECT_EQ(Peer->Accepts(), C.Tries);
    }
    const std::string Warning =
        Peer ? pxnet::ReplaceString(C.Warning, "PORT", std::to_string(Peer->Port())) : C.Warning;
    if (Warning.empty()) {
      EXPECT_THAT(Run.Err, Not(HasSubstr("warning")));
    } else {
      EXPECT_THAT(Run.Err, HasSubstr(Warning));
    }
  }
}

// Address patterns stand for each of their values, the first varying
// slowest; #N in -o names a file per address; -g takes them literally.
TEST(PxfetchOptions, AddressPatterns) {
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\n\r\nbody"), Close()}});
  const std::string Folder = ::testing::TempDir() + "pxfetch_glob_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
  const ToolRun Run = RunPxfetch({"-o", Folder + "/#1-#2.txt", Peer.Url("/{a,b}/[1-2]")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  ASSERT_EQ(Peer.Accepts(), 4);
  const char* Paths[] = {"/a/1", "/a/2", "/b/1", "/b/2"};
  for (int I = 0; I < 4; ++I) {
    EXPECT_THAT(Peer.Received(I), StartsWith(std::string("GET ") + Paths[I] + " HTTP/1.1\r\n"));
    const std::string File = Folder + "/" + std::string(Paths[I] + 1, 1) + "-" + (Paths[I] + 3) + ".txt";
    EXPECT_EQ(pxtest::ReadFileBytes(File), "body") << File;
    std::remove(File.c_str());
  }
  rmdir(Folder.c_str());

  struct Case {
    std::string Pattern;
    std::vector<std::string> Paths;
  };
  const Case Cases[] = {
      {"/[08-10]", {"/08", "/09", "/10"}},
      {"/[x-z]", {"/x", "/y", "/z"}},
      {"/[1-9:4]", {"/1", "/5", "/9"}},
      {"/\\[1-2\\]{,s}", {"/[1-2]", "/[1-2]s"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Pattern);
    pxtest::ScriptedPeer Each({{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()}});
    ASSERT_EQ(RunPxfetch({Each.Url(C.Pattern)}).ExitCode, 0);
    ASSERT_EQ(Each.Accepts(), static_cast<int>(C.Paths.size()));
    for (size_t I = 0; I < C.Paths.size(); ++I)
      EXPECT_THAT(Each.Received(static_cast<int>(I)), StartsWith("GET " + C.Paths[I] + " "));
  }
  pxtest::ScriptedPeer Literal({{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()}});
  ASSERT_EQ(RunPxfetch({"-g", Literal.Url("/{a,b}[1-2]")}).ExitCode, 0);
  EXPECT_THAT(Literal.Received(0), StartsWith("GET /{a,b}[1-2] HTTP/1.1\r\n"));
  const ToolRun Bad = RunPxfetch({Peer.Url("/[1-"), Peer.Url("/[3-1]")});
  EXPECT_EQ(Bad.ExitCode, 3);
  EXPECT_THAT(Bad.Err, HasSubstr("no closing ']'"));
  EXPECT_THAT(Bad.Err, HasSubstr("bad range '3-1'"));
}

// Patterns whose bounds or steps reach the 64-bit limit, steps that pass
// the range's end, nested braces and too many addresses are refused with
// exit 3 before anything is fetched; a range at the limit is fetched as
// written.
TEST(PxfetchOptions, AddressPatternsAtTheLimits) {
  struct Refused {
    std::string Pattern;
    std::string Why;
  };
  const Refused Cases[] = {
      {"/[9223372036854775806-9223372036854775807:5]", "bad range"},
      {"/p/[a-z:9223372036854775800]", "bad range"},
      {"/[1-10:100]", "bad range"},
      {"/[4-4:2]", "bad range"},
      {"/[1-3:0]", "bad step"},
      {"/[1-9223372036854775808]", "bad range"},
      {"/{a,{b,c}}", "nested brace"},
      {"/[0-100000]", "too many values"},
      {"/[1-100000]{a,b}", "more than 100000 addresses"},
  };
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\n\r\n"), Close()}});
  for (const Refused& C : Cases) {
    SCOPED_TRACE(C.Pattern);
    const ToolRun Run = RunPxfetch({"-s", "-S", Peer.Url(C.Pattern)}, 10000);
    EXPECT_EQ(Run.ExitCode, 3) << Run.Err;
    EXPECT_THAT(Run.Err, HasSubstr(C.Why));
  }
  EXPECT_EQ(Peer.Accepts(), 0);
  const ToolRun AtLimit =
      RunPxfetch({"-s", "-S", Peer.Url("/[9223372036854775806-9223372036854775807]")}, 10000);
  EXPECT_EQ(AtLimit.ExitCode, 0) << AtLimit.Err;
  ASSERT_EQ(Peer.Accepts(), 2);
  EXPECT_THAT(Peer.Received(0), StartsWith("GET /9223372036854775806 "));
  EXPECT_THAT(Peer.Received(1), StartsWith("GET /9223372036854775807 "));
}

// -w's variables after a redirect chain with a body, and after a failure.
TEST(PxfetchOptions, WriteOutVariables) {
  const std::string Redirect = "HTTP/1.0 307 Temporary Redirect\r\nLocation: /final\r\n\r\n";
  const std::string Final = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                            "Content-Length: 5\r\n\r\nhello";
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), RecvBytes(3), Send(Redirect), Close()},
                             {RecvUntil("\r\n\r\n"), RecvBytes(3), Send(Final), Close()}});
  const ToolRun Run = RunPxfetch(
      {"-L", "-d", "a=1", "-o", "/dev/null", "-w",
       "%{response_code}|%{content_type}|%{num_redirects}|%{size_upload}|%{size_header}|"
       "%{remote_ip}|%{remote_port}|%{url_effective}|%{exitcode}|%{errormsg}|%{size_download}\\n"
       "%{time_connect} %{time_starttransfer} %{time_total} %{speed_download}",
       Peer.Url("/start")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const std::string Fields = Run.Out.substr(0, Run.Out.find('\n'));
  EXPECT_EQ(Fields, "200|text/plain; charset=utf-8|1|3|" +
                        std::to_string(Redirect.size() + Final.size() - 5) + "|127.0.0.1|" +
                        std::to_string(Peer.Port()) + "|" + Peer.Url("/final") + "|0||5");
  double Connect = -1, Start = -1, Total = -1;
  long long Speed = -1;
  ASSERT_EQ(std::sscanf(Run.Out.c_str() + Fields.size() + 1, "%lf %lf %lf %lld", &Connect, &Start,
                        &Total, &Speed),
            4)
      << Run.Out;
  EXPECT_GT(Connect, 0);
  EXPECT_LE(Connect, Start);
  EXPECT_LE(Start, Total);
  EXPECT_GE(Speed, 0);

  pxtest::RefusingPort Refusing;
  const ToolRun Failed = RunPxfetch({"-w", "%{exitcode} %{http_code} [%{errormsg}]", Refusing.Url("/")});
  EXPECT_EQ(Failed.ExitCode, 7);
  EXPECT_EQ(Failed.Out, "7 000 [could not connect to 127.0.0.1 port " +
                            std::to_string(Refusing.Port()) + ": Connection refused]");
}

// -4 and -6 connect over their own version of IP only.
TEST(PxfetchOptions, Ipv4AndIpv6OptionsKeepToTheirVersion) {
  pxtest::ScriptedPeer V4({OneResponse(kHello)});
  pxtest::ScriptedPeer V6({OneResponse(kHello)}, {true, pxtest::ScriptedPeer::AfterLast::RepeatLast});
  struct Case {
    std::string Option;
    const pxtest::ScriptedPeer* Peer;
    bool Reached;
  };
  const Case Cases[] = {
      {"-4", &V4, true}, {"--ipv6", &V6, true}, {"-6", &V4, false}, {"--ipv4", &V6, false},
  };
  int V4Accepts = 0, V6Accepts = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Option + " " + C.Peer->Url("/"));
    const ToolRun Run = RunPxfetch({C.Option, C.Peer->Url("/")});
    if (C.Reached) {
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      EXPECT_EQ(Run.Out, "hello");
    } else {
      EXPECT_NE(Run.ExitCode, 0);
      EXPECT_EQ(Run.Out, "");
    }
    (C.Peer == &V4 ? V4Accepts : V6Accepts) += C.Reached ? 1 : 0;
    EXPECT_EQ(V4.Accepts(), V4Accepts);
    EXPECT_EQ(V6.Accepts(), V6Accepts);
  }
  // localhost is the loopback of either version, also where the hosts
  // file names only one.
  for (const auto& [Option, Peer] : {std::pair{"-4", &V4}, std::pair{"-6", &V6}}) {
    SCOPED_TRACE(std::string(Option) + " localhost");
    const ToolRun Run = RunPxfetch({Option, "http://localhost:" + std::to_string(Peer->Port()) + "/"});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "hello");
  }
}
