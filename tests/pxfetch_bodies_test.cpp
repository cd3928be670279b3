// pxfetch's request bodies and cookies as a server receives them: forms
// (-F), uploads (-T), percent-encoded data (--data-urlencode), ranges (-r),
// cookies from a text or a file and back into a jar (-b, -c), and options
// from a config file (-K); and compressed replies (--compressed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compressed_bodies.h"
#include "programs.h"
#include "pxfetch_runs.h"
#include "scripted_peer.h"

namespace {

using namespace std::string_literals;

using namespace pxtest::step;
using pxtest::RunPxfetch;
using pxtest::TempFile;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kEnd = "\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A server that answers once the request and Body bytes after it are in.
pxtest::PeerScript TakesBody(size_t Body) {
  return {RecvUntil(kEnd), RecvBytes(Body, 10000), Send(kOk), Close()};
}

std::string BodyOf(const std::string& Request) {
  const size_t End = Request.find(kEnd);
  return End == std::string::npos ? "" : Request.substr(End + kEnd.size());
}

std::string HeaderOf(const std::string& Request) { return Request.substr(0, Request.find(kEnd) + 2); }

// The value of a header line in a request, empty when there is none.
std::string HeaderValue(const std::string& Request, const std::string& Name) {
  const std::string Header = HeaderOf(Request);
  const size_t At = Header.find("\r\n" + Name + ": ");
  if (At == std::string::npos) return "";
  const size_t From = At + Name.size() + 4;
  return Header.substr(From, Header.find("\r\n", From) - From);
}

std::string Quote(const std::string& Arg) {
  std::string Result = "'";
  for (char C : Arg) Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

TEST(PxfetchBodies, FormPartsGoOutAsMultipart) {
  const std::string File = TempFile("file\0content"s);
  ASSERT_FALSE(File.empty());
  const std::string Text = TempFile("from a file");
  const std::string Name = File.substr(File.find_last_of('/') + 1);
  const std::string PartsAfterBoundary[] = {
      "Content-Disposition: form-data; name=\"a\"\r\n\r\n1 2\r\n",
      "Content-Disposition: form-data; name=\"t\"\r\nContent-Type: text/plain\r\n\r\nx;y\r\n",
      "Content-Disposition: form-data; name=\"up\"; filename=\"" + Name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\nfile\0content\r\n"s,
      "Content-Disposition: form-data; name=\"named\"; filename=\"shown.bin\"\r\n"
      "Content-Type: image/png\r\n\r\nfile\0content\r\n"s,
      "Content-Disposition: form-data; name=\"inline\"\r\n\r\nfrom a file\r\n",
  };
  size_t Length = 0;
  for (const auto& P : PartsAfterBoundary) Length += P.size();
  pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Sleep(300), Send(kOk), Close()}});
  const auto Run = RunPxfetch({"-F", "a=1 2", "-F", "t=\"x;y\";type=text/plain;junk", "-F", "up=@" + File,
                               "-F", "named=@" + File + ";filename=shown.bin;type=image/png", "-F",
                               "inline=<" + Text, Peer.Url("/form")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "ok");
  EXPECT_THAT(Run.Err, HasSubstr("skipping 'junk'"));
  const std::string Got = Peer.Received(0);
  EXPECT_THAT(Got, StartsWith("POST /form HTTP/1.0\r\n"));
  const std::string Type = HeaderValue(Got, "Content-Type");
  ASSERT_THAT(Type, StartsWith("multipart/form-data; boundary="));
  const std::string Boundary = Type.substr(Type.find('=') + 1);
  std::string Expected;
  for (const auto& P : PartsAfterBoundary) Expected += "--" + Boundary + "\r\n" + P;
  Expected += "--" + Boundary + "--\r\n";
  EXPECT_EQ(HeaderValue(Got, "Content-Length"), std::to_string(Expected.size()));
  EXPECT_TRUE(BodyOf(Got) == Expected) << BodyOf(Got);
  std::remove(File.c_str());
  std::remove(Text.c_str());
}

// A file goes with its length, standard input in chunks over HTTP/1.1; an
// address that ends in '/' gets the file's name.
TEST(PxfetchBodies, UploadsAFileOrStandardInputWithPut) {
  const std::string Content(100000, 'u');
  const std::string File = TempFile(Content);
  const std::string Name = File.substr(File.find_last_of('/') + 1);
  {
    pxtest::ScriptedPeer Peer({TakesBody(Content.size())});
    const auto Run = RunPxfetch({"-T", File, Peer.Url("/dir/")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    const std::string Got = Peer.Received(0);
    EXPECT_THAT(Got, StartsWith("PUT /dir/" + Name + " HTTP/1.0\r\n"));
    EXPECT_EQ(HeaderValue(Got, "Content-Length"), "100000");
    EXPECT_EQ(HeaderValue(Got, "Content-Type"), "");
    EXPECT_TRUE(BodyOf(Got) == Content);
  }
  {
    const std::string Chunked = "5\r\nhello\r\n0\r\n\r\n";
    pxtest::ScriptedPeer Peer({TakesBody(Chunked.size())});
    std::string Command = "printf hello |";
    for (const auto& Arg : pxtest::PxfetchCommand({}, {"-T", "-", Peer.Url("/in")}))
      Command += " " + Quote(Arg);
    const auto Run = pxtest::RunShell(Command);
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    const std::string Got = Peer.Received(0);
    EXPECT_THAT(Got, StartsWith("PUT /in HTTP/1.1\r\n"));
    EXPECT_EQ(HeaderValue(Got, "Transfer-Encoding"), "chunked");
    EXPECT_EQ(BodyOf(Got), Chunked);
  }
  std::remove(File.c_str());
}

TEST(PxfetchBodies, UrlEncodedDataAndRanges) {
  const std::string File = TempFile("a&b=c");
  struct Case {
    std::vector<std::string> Args;
    std::string Path;
    std::string Body;
  };
  const Case Cases[] = {
      {{"--data-urlencode", "a b&c", "--data-urlencode", "name=x y=z", "--data-urlencode",
        "=é", "--data-urlencode", "f@" + File},
       "/p", "a+b%26c&name=x+y%3Dz&%C3%A9&f=a%26b%3Dc"},
      // A '=' comes first: "x@y" is a name, not a file to read.
      {{"--data-urlencode", "x@y=z", "--data-urlencode", "@" + File, "--data-urlencode",
        "n=a=b"},
       "/p", "x@y=z&a%26b%3Dc&n=a%3Db"},
      {{"-G", "--data-urlencode", "q=1 2", "-d", "r=3"}, "/p?q=1+2&r=3", ""},
  };
  for (const Case& C : Cases) {
    pxtest::ScriptedPeer Peer({TakesBody(C.Body.size())});
    std::vector<std::string> Args = C.Args;
    Args.push_back(Peer.Url("/p"));
    const auto Run = RunPxfetch(Args);
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    const std::string Got = Peer.Received(0);
    EXPECT_THAT(Got, HasSubstr(" " + C.Path + " HTTP/1.0\r\n"));
    EXPECT_EQ(BodyOf(Got), C.Body);
  }
  for (const std::string Range : {"0-99", "100-", "-500", "0-9,20-29", "5000000000-"}) {
    pxtest::ScriptedPeer Peer({TakesBody(0)});
    const auto Run = RunPxfetch({"-r", Range, Peer.Url("/")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(HeaderValue(Peer.Received(0), "Range"), "bytes=" + Range);
  }
  std::remove(File.c_str());
}

// Cookies given as text go to the address given; cookies from a file go
// to their hosts; the jar gets those and the ones the server set.
TEST(PxfetchBodies, CookiesFromTextAndFileBackIntoAJar) {
  pxtest::ScriptedPeer Peer(
      {{RecvUntil(kEnd), Send("HTTP/1.0 200 OK\r\nSet-Cookie: new=1\r\nContent-Length: 0\r\n\r\n"),
        Close()}});
  const std::string In = TempFile(
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\tyes\n"
      "other.test\tFALSE\t/\tFALSE\t0\tforeign\tno\n");
  const std::string Jar = ::testing::TempDir() + "pxfetch_cookie_jar.txt";
  const auto Run = RunPxfetch({"-b", In, "-b", "given=1; also=2", "-c", Jar, Peer.Url("/")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const std::string Got = Peer.Received(0);
  EXPECT_THAT(Got, HasSubstr("\r\nCookie: kept=yes\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nCookie: given=1; also=2\r\n"));
  EXPECT_THAT(Got, Not(HasSubstr("foreign")));
  EXPECT_EQ(pxtest::ReadFileBytes(Jar),
            "# Netscape HTTP Cookie File\n"
            "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\tyes\n"
            "other.test\tFALSE\t/\tFALSE\t0\tforeign\tno\n"
            "127.0.0.1\tFALSE\t/\tFALSE\t0\tnew\t1\n");
  // -b with a file that does not exist starts with no cookies.
  pxtest::ScriptedPeer Again({{RecvUntil(kEnd), Send(kOk), Close()}});
  EXPECT_EQ(RunPxfetch({"-b", Jar + ".none", Again.Url("/")}).ExitCode, 0);
  EXPECT_THAT(Again.Received(0), Not(HasSubstr("Cookie")));
  std::remove(In.c_str());
  std::remove(Jar.c_str());
}

// -K reads options a line each, with the config syntax other clients
// use: names without dashes, '=' or ':', quoted values, comments, and
// another -K inside.
TEST(PxfetchBodies, ConfigFileOptions) {
  pxtest::ScriptedPeer Peer({TakesBody(8)});
  const std::string Inner = TempFile("header = \"X-Inner: 1\"\n");
  const std::string Config = TempFile(
      "# a comment\n"
      "  silent\n"
      "--header \"X-Quoted: a \\\"b\\\"\\tc\"\n"
      "-H X-Short:2\n"
      "data-binary = 'single'\n"
      "config: " + Inner + "\r\n"
      "url = " + Peer.Url("/from-config") + "\n");
  const auto Run = RunPxfetch({"-K", Config});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const std::string Got = Peer.Received(0);
  EXPECT_THAT(Got, StartsWith("POST /from-config HTTP/1.0\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nX-Quoted: a \"b\"\tc\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nX-Short:2\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nX-Inner: 1\r\n"));
  EXPECT_EQ(BodyOf(Got), "'single'");

  const std::string Broken = TempFile("header = \"X-Open: 1\n");
  const auto Bad = RunPxfetch({"-K", Broken, Peer.Url("/")});
  EXPECT_EQ(Bad.ExitCode, 2);
  EXPECT_THAT(Bad.Err, HasSubstr("config line 1: a quote that does not end"));
  const std::string Loop = TempFile("");
  { std::ofstream(Loop) << "config " << Loop << "\n"; }
  EXPECT_EQ(RunPxfetch({"-K", Loop, Peer.Url("/")}).ExitCode, 2);
  for (const auto& F : {Inner, Config, Broken, Loop}) std::remove(F.c_str());
}

TEST(PxfetchBodies, ResolveConnectsToTheAddressGiven) {
  pxtest::ScriptedPeer Peer({TakesBody(0)});
  const std::string Port = std::to_string(Peer.Port());
  const auto Run = RunPxfetch({"--resolve", "named.invalid:" + Port + ":127.0.0.1,127.0.0.2",
                               "http://named.invalid:" + Port + "/n"});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(HeaderValue(Peer.Received(0), "Host"), "named.invalid:" + Port);
  EXPECT_EQ(RunPxfetch({"--resolve", "named.invalid:x:127.0.0.1", Peer.Url("/")}).ExitCode, 2);
}

// curl's --compressed: the request asks for deflate or gzip, the body is
// written decoded, and one that does not decode is exit 61.
TEST(PxfetchBodies, CompressedWritesTheBodyDecoded) {
  const std::string Plain = "decoded text, decoded text, decoded text\n";
  const std::string Gzip = pxtest::Compress(Plain, pxtest::Compression::Gzip);
  const auto Reply = [](const std::string& Coding, const std::string& Body) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + Coding + "\r\nContent-Length: " +
           std::to_string(Body.size()) + "\r\n\r\n" + Body;
  };
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Coding, Body;
    int ExitCode;
    std::string Out;
    const char* AcceptEncoding;
    const char* Message = "";
  };
  const std::vector<Case> Cases = {
      {"decoded", {"--compressed"}, "gzip", Gzip, 0, Plain, "deflate, gzip"},
      {"without the option", {}, "gzip", Gzip, 0, Gzip, ""},
      {"-H replaces the line", {"--compressed", "-H", "Accept-Encoding: gzip"}, "gzip", Gzip, 0, Plain, "gzip"},
      {"corrupt", {"--compressed"}, "gzip", "not gzip at all", 61, "", "deflate, gzip",
       "error 10041: The compressed body is corrupt"},
      {"another coding", {"--compressed"}, "br", Gzip, 61, "", "deflate, gzip",
       "error 10041: The body's content encoding is not one the client decodes"},
      {"another coding, not asked to decode", {}, "br", Gzip, 0, Gzip, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(Reply(C.Coding, C.Body)), Close()}});
    std::vector<std::string> Args = C.Args;
    Args.push_back(Peer.Url("/"));
    const pxtest::ProgramRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_TRUE(Run.Out == C.Out) << Run.Out.size() << " bytes written";
    EXPECT_EQ(HeaderValue(Peer.Received(0), "Accept-Encoding"), C.AcceptEncoding);
    EXPECT_THAT(Run.Err, HasSubstr(C.Message));
  }
}

// -C continues a file where it ends (or at the offset given) when the
// server sends that part, leaves it as it is when the server says it is
// whole, and fails with 33 when the server sends something else.
TEST(PxfetchBodies, ContinueAtResumesAFile) {
  const auto Reply = [](const std::string& Head, const std::string& Body) {
    return pxtest::PeerScript{RecvUntil(kEnd), Send(Head + "\r\n\r\n" + Body), Close()};
  };
  struct Case {
    const char* What;
    std::string Before;  // the file's content; "none" when there is no file
    std::vector<std::string> Args;
    pxtest::PeerScript Script;
    std::string Range;  // the Range header sent, "" for none
    int ExitCode;
    std::string After;
  };
  const Case Cases[] = {
      {"the rest", "01234", {"-C", "-"},
       Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5", "56789"),
       "bytes=5-", 0, "0123456789"},
      {"an offset given", "012", {"-C", "3"},
       Reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-4/5\r\nContent-Length: 2", "34"),
       "bytes=3-", 0, "01234"},
      {"already whole", "0123456789", {"-C", "-"},
       Reply("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\nContent-Length: 0", ""),
       "bytes=10-", 0, "0123456789"},
      {"the server sends it all", "01234", {"-C", "-"},
       Reply("HTTP/1.1 200 OK\r\nContent-Length: 10", "0123456789"), "bytes=5-", 33, "01234"},
      {"no file yet", "none", {"-C", "-"}, Reply("HTTP/1.1 200 OK\r\nContent-Length: 3", "abc"), "",
       0, "abc"},
  };
  const std::string File = ::testing::TempDir() + "pxfetch_resume.bin";
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::remove(File.c_str());
    if (C.Before != "none") std::ofstream(File, std::ios::binary) << C.Before;
    pxtest::ScriptedPeer Peer({C.Script});
    std::vector<std::string> Args = C.Args;
    Args.insert(Args.end(), {"-o", File, Peer.Url("/file")});
    const auto Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(HeaderValue(Peer.Received(0), "Range"), C.Range);
    EXPECT_EQ(pxtest::ReadFileBytes(File), C.After);
  }
  std::remove(File.c_str());
  EXPECT_EQ(RunPxfetch({"-C", "-", "http://127.0.0.1:9/"}).ExitCode, 2);
}

TEST(PxfetchBodies, RefusedBeforeSending) {
  pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(kOk), Close()}});
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    std::string Message;
  };
  const Case Cases[] = {
      {{"-d", "x", "-F", "a=b"}, 2, "only one of -d"},
      {{"-T", "/no/such/file", Peer.Url("/")}, 26, "cannot read '/no/such/file'"},
      {{"-F", "up=@/no/such/file", Peer.Url("/")}, 26, "cannot read '/no/such/file'"},
      {{"-F", "novalue"}, 2, "-F needs NAME=VALUE"},
      {{"-r", "abc"}, 2, "-r needs a byte range"},
  };
  for (const Case& C : Cases) {
    std::vector<std::string> Args = C.Args;
    if (C.Exit == 2) Args.push_back(Peer.Url("/"));
    const auto Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.Exit) << Args[0] << " " << Args[1];
    EXPECT_THAT(Run.Err, HasSubstr(C.Message));
  }
  EXPECT_EQ(Peer.Accepts(), 0);
}

}  // namespace
