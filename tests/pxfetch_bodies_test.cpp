// pxfetch's request bodies and cookies as a server receives them: forms
// (-F), uploads (-T), percent-encoded data (--data-urlencode), ranges (-r),
// cookies from a text or a file and back into a jar (-b, -c), and options
// from a config file (-K); and compressed replies (--compressed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

// The blank line that ends a request's header. Scripts wait for it, and BodyOf and HeaderOf split
// a received request at its first occurrence.
const std::string kEnd = "\r\n\r\n";
// Content-Length matches the two bytes "ok", which the tests then expect on pxfetch's standard
// output.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A server that answers once the request and Body bytes after it are in.
pxtest::PeerScript TakesBody(size_t Body) {
  // Body counts bytes as they travel, so a chunked upload must include its framing: "hello" takes
  // 15 bytes, not 5. Pass 0 for a request without a body.
  return {RecvUntil(kEnd), RecvBytes(Body, 10000), Send(kOk), Close()};
}

// Splits at the first blank line, so a body with blank lines of its own, such as a multipart form,
// comes back whole. Chunk framing is not removed: callers compare the raw bytes. Without a blank
// line the result is empty.
std::string BodyOf(const std::string& Request) {
  const size_t End = Request.find(kEnd);
  return End == std::string::npos ? "" : Request.substr(End + kEnd.size());
}

// The 2 keeps the first line break of kEnd, so the last header line also ends in "\r\n" and
// HeaderValue can find the end of its value.
std::string HeaderOf(const std::string& Request) { return Request.substr(0, Request.find(kEnd) + 2); }

// The value of a header line in a request, empty when there is none.
std::string HeaderValue(const std::string& Request, const std::string& Name) {
  const std::string Header = HeaderOf(Request);
  // The leading line break ties the name to the start of a line: "Encoding" does not match inside
  // "Content-Encoding". The match is case-sensitive and stops at the first such line, so a test
  // for a repeated header has to search the request itself.
  const size_t At = Header.find("\r\n" + Name + ": ");
  if (At == std::string::npos) return "";
  // The 4 skips the "\r\n" before the name and the ": " after it.
  const size_t From = At + Name.size() + 4;
  return Header.substr(From, Header.find("\r\n", From) - From);
}

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, which is written by closing the quotes, adding an escaped quote and opening them again:
// it's becomes 'it'\''s'.
std::string Quote(const std::string& Arg) {
  std::string Result = "'";
  for (char C : Arg) Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

// pxfetch with the body of "printf BODY |" as its standard input.
pxtest::ProgramRun RunPxfetchOnInput(const std::string& Body, const std::vector<std::string>& Args) {
  // Body is printf's format string, so a '%' or a backslash in it would be interpreted and not
  // passed on as it stands. pxfetch comes last in the pipe, which makes its exit status the one
  // the shell reports.
  std::string Command = "printf " + Quote(Body) + " |";
  for (const auto& Arg : pxtest::PxfetchCommand({}, Args)) Command += " " + Quote(Arg);
  return pxtest::RunShell(Command);
}

// Covers each way of giving a form part: plain text, a quoted value with attributes, a file, a
// file under another name and type, and a file's content as plain text. The expected body is
// rebuilt from the boundary found in the request, then compared byte for byte.
TEST(PxfetchBodies, FormPartsGoOutAsMultipart) {
  // The s suffix keeps the NUL byte and what follows it, 12 bytes in all; a plain literal would
  // end at "file". It shows that file parts are not cut at a NUL.
  const std::string File = TempFile("file\0content"s);
  ASSERT_FALSE(File.empty());
  const std::string Text = TempFile("from a file");
  // A part sent with '@' is named after the last segment of its path, and the path of the
  // temporary file is known only at run time.
  const std::string Name = File.substr(File.find_last_of('/') + 1);
  // What must follow each boundary line, in the order of the -F options below. The "inline" part,
  // given with '<', has neither a file name nor a type, unlike the parts given with '@'.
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
  // The boundary is not known before the request arrives, so the body cannot be counted in advance
  // as TakesBody does. The script pauses instead, leaving the body time to arrive before the
  // answer.
  pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Sleep(300), Send(kOk), Close()}});
  // The quotes around x;y keep its ';' from starting an attribute. The unknown attribute "junk"
  // only brings a message: the part is still sent and the exit code stays 0.
  const auto Run = RunPxfetch({"-F", "a=1 2", "-F", "t=\"x;y\";type=text/plain;junk", "-F", "up=@" + File,
                               "-F", "named=@" + File + ";filename=shown.bin;type=image/png", "-F",
                               "inline=<" + Text, Peer.Url("/form")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(Run.Out, "ok");
  EXPECT_THAT(Run.Err, HasSubstr("skipping 'junk'"));
  const std::string Got = Peer.Received(0);
  EXPECT_THAT(Got, StartsWith("POST /form HTTP/1.1\r\n"));
  const std::string Type = HeaderValue(Got, "Content-Type");
  ASSERT_THAT(Type, StartsWith("multipart/form-data; boundary="));
  const std::string Boundary = Type.substr(Type.find('=') + 1);
  std::string Expected;
  // Each part already ends in "\r\n", the line break that must stand before the next boundary. The
  // closing boundary differs by its two trailing dashes.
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
    EXPECT_THAT(Got, StartsWith("PUT /dir/" + Name + " HTTP/1.1\r\n"));
    EXPECT_EQ(HeaderValue(Got, "Content-Length"), "100000");
    // An upload with -T names no content type; HeaderValue gives an empty string for a line that
    // is absent.
    EXPECT_EQ(HeaderValue(Got, "Content-Type"), "");
    // Compared inside EXPECT_TRUE, so a failure does not print two bodies of 100000 bytes.
    EXPECT_TRUE(BodyOf(Got) == Content);
  }
  {
    // One chunk of 5 bytes, then the empty chunk that ends the body. The length of standard input
    // is not known when the header goes out, hence no Content-Length. The address used here does
    // not end in '/', so no name is added to it.
    const std::string Chunked = "5\r\nhello\r\n0\r\n\r\n";
    pxtest::ScriptedPeer Peer({TakesBody(Chunked.size())});
    const auto Run = RunPxfetchOnInput("hello", {"-T", "-", Peer.Url("/in")});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    const std::string Got = Peer.Received(0);
    EXPECT_THAT(Got, StartsWith("PUT /in HTTP/1.1\r\n"));
    EXPECT_EQ(HeaderValue(Got, "Transfer-Encoding"), "chunked");
    EXPECT_EQ(BodyOf(Got), Chunked);
  }
  std::remove(File.c_str());
}

// A redirect that keeps the body: a file goes again, standard input has
// gone and nothing is sent to the new address in place of it.
TEST(PxfetchBodies, ARedirectSendsAnUploadAgainOnlyWhenItCan) {
  const std::string Content = "hello";
  const std::string Chunked = "5\r\nhello\r\n0\r\n\r\n";
  const std::string File = TempFile(Content);
  // Accepts is the number of connections the peer must have seen: 1 means the redirect was not
  // followed, 2 that the upload went to the new address as well.
  struct Case {
    int Status;
    bool FromStdin;
    int ExitCode;
    int Accepts;
  };
  // 307 and 308 both require the same method and body at the new address, so pxfetch cannot go on
  // with an empty request once standard input is used up; it ends with exit code 65.
  for (const Case& C : {Case{307, true, 65, 1}, Case{308, true, 65, 1}, Case{307, false, 0, 2}}) {
    SCOPED_TRACE(std::to_string(C.Status) + (C.FromStdin ? " after standard input" : " after a file"));
    // The same content has two sizes on the wire: 15 bytes in chunks from standard input, 5 bytes
    // with a Content-Length from the file.
    const size_t Sent = C.FromStdin ? Chunked.size() : Content.size();
    const std::string Redirect = "HTTP/1.1 " + std::to_string(C.Status) +
                                 " Moved\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n";
    // The first script reads the whole body before it redirects, so standard input is used up by
    // then. The second is there in both cases, so a wrongly repeated upload would be accepted and
    // counted.
    pxtest::ScriptedPeer Peer(
        {{RecvUntil(kEnd), RecvBytes(Sent), Send(Redirect), Close()}, TakesBody(Sent)});
    const auto Run = C.FromStdin ? RunPxfetchOnInput(Content, {"-T", "-", "-L", Peer.Url("/up")})
                                 : RunPxfetch({"-T", File, "-L", Peer.Url("/up")});
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_EQ(Peer.Accepts(), C.Accepts);
    if (C.FromStdin) {
      EXPECT_THAT(Run.Err, HasSubstr("pxfetch: necessary data rewind wasn't possible: the body read from "
                                     "standard input cannot be sent again"));
    } else {
      // Waits until the second connection is over, so that the request read below is complete.
      ASSERT_TRUE(Peer.WaitForClosed(1, 5000));
      EXPECT_THAT(Peer.Received(1), StartsWith("PUT /to HTTP/1.1\r\n"));
      EXPECT_EQ(BodyOf(Peer.Received(1)), Content);
    }
  }
  std::remove(File.c_str());
}

// --retry after a busy answer: the body read from standard input cannot
// go again, so no try is made and the busy answer is the outcome.
TEST(PxfetchBodies, NoRetryResendsABodyFromStandardInput) {
  const std::string Chunked = "5\r\nhello\r\n0\r\n\r\n";
  // Retry-After: 0 asks for no delay, so a missing second try comes from the body that cannot be
  // repeated and not from a wait.
  const std::string Busy =
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 4\r\n\r\nbusy";
  for (const bool Fail : {false, true}) {
    SCOPED_TRACE(Fail ? "with -f" : "without -f");
    // The second script would accept a retry, which the count of accepted connections below would
    // then show.
    pxtest::ScriptedPeer Peer(
        {{RecvUntil(kEnd), RecvBytes(Chunked.size()), Send(Busy), Close()}, TakesBody(0)});
    std::vector<std::string> Args = {"--retry", "1", "-T", "-", Peer.Url("/up")};
    if (Fail) Args.insert(Args.begin(), "-f");
    const auto Run = RunPxfetchOnInput("hello", Args);
    // Giving up the retry does not change the outcome: the 503 is handled as without --retry,
    // shown with exit code 0, or with -f held back with exit code 22.
    EXPECT_EQ(Run.ExitCode, Fail ? 22 : 0) << Run.Err;
    EXPECT_EQ(Run.Out, Fail ? "" : "busy");
    EXPECT_EQ(Peer.Accepts(), 1);
    EXPECT_THAT(Run.Err, HasSubstr("pxfetch: warning: no other try: the body read from standard input "
                                   "cannot be sent again"));
  }
}

// A server that refuses an upload after its header and resets the
// connection with the body unread: its answer is shown as any other.
TEST(PxfetchBodies, AnEarlyAnswerToAnUploadIsShown) {
  // 8 MiB, more than socket buffers usually take, so pxfetch is still sending when the answer and
  // the reset arrive.
  const std::string File = TempFile(std::string(8 << 20, 'u'));
  const std::string TooLarge =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 10\r\nConnection: close\r\n\r\ntoo large\n";
  for (const bool Fail : {false, true}) {
    SCOPED_TRACE(Fail ? "with -f" : "without -f");
    // A reset can make the client's system drop data it has received but not yet handed over. The
    // pause lets pxfetch read the answer first.
    pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(TooLarge), Sleep(100), Reset()}});
    std::vector<std::string> Args = {"-T", File, Peer.Url("/up")};
    if (Fail) Args.insert(Args.begin(), "-f");
    const auto Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, Fail ? 22 : 0) << Run.Err;
    EXPECT_EQ(Run.Out, Fail ? "" : "too large\n");
    if (Fail) {
      EXPECT_THAT(Run.Err, HasSubstr("the server answered 413 Payload Too Large"));
    } else {
      // The broken upload must leave no trace: without -f an error about the failed send would
      // show up here.
      EXPECT_EQ(Run.Err, "");
    }
  }
  std::remove(File.c_str());
}

// -H 'Expect: 100-continue' over HTTP/1.1: the body waits for the
// server's word; a refusal in its place keeps it unsent, and silence
// sends it after --expect100-timeout.
TEST(PxfetchBodies, ExpectContinueWaitsForTheServer) {
  const std::string Refused = "HTTP/1.1 417 Expectation Failed\r\nContent-Length: 5\r\n\r\nnope\n";
  struct Case {
    const char* Name;
    pxtest::PeerScript Script;
    std::string Out;
    bool BodySent;
  };
  // The first script never reads a body. The second sends no 100 and answers only after 4 body
  // bytes, so it completes only if pxfetch stops waiting and sends them by itself.
  const Case Cases[] = {
      {"a refusal in place of 100", {RecvUntil(kEnd), Send(Refused), Close()}, "nope\n", false},
      {"no word from the server", TakesBody(4), "ok", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer({C.Script});
    // The short timeout keeps the silent case quick. The long one lets the refusal arrive well
    // before it runs out, so a body sent in that case could not be put down to the timeout.
    const auto Run = RunPxfetch({"--http1.1", "-H", "Expect: 100-continue", "--expect100-timeout",
                                 C.BodySent ? "0.2" : "10", "-d", "abcd", Peer.Url("/c")});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, C.Out);
    // The connection must be over before the request is read, or a body that arrives late would be
    // missed.
    ASSERT_TRUE(Peer.WaitForClosed(0, 5000));
    const std::string Got = Peer.Received(0);
    EXPECT_EQ(HeaderValue(Got, "Expect"), "100-continue");
    // First and last occurrence are the same, so pxfetch adds no Expect line beside the one given
    // with -H.
    EXPECT_EQ(Got.find("Expect:"), Got.rfind("Expect:")) << "one Expect line";
    EXPECT_EQ(BodyOf(Got), C.BodySent ? "abcd" : "");
  }
}

// -T to an address ending in '/': the file's name is one path segment,
// whatever bytes it holds.
TEST(PxfetchBodies, AnUploadedFileNameIsPercentEncodedInTheAddress) {
  // The process id keeps test programs running at the same time apart. mkdir fails on a folder
  // that already exists, which stops the test before it writes anything.
  const std::string Folder = ::testing::TempDir() + "pxfetch_upload_names_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
  // Letters, digits and "-._~" stay; each other byte becomes '%' and two lower-case hex digits. An
  // unescaped '?' or '#' would end the path, and the '%' of "p%25.txt" is escaped too, or a server
  // would decode the name to "p%.txt". The two UTF-8 bytes of é give two escapes.
  const std::pair<std::string, std::string> Names[] = {
      {"a?b.txt", "a%3fb.txt"},         {"h#x.txt", "h%23x.txt"},
      {"p%25.txt", "p%2525.txt"},       {"sp ace.txt", "sp%20ace.txt"},
      {"\xC3\xA9.txt", "%c3%a9.txt"},   {"Az09-._~.txt", "Az09-._~.txt"},
      {"q'(x)!*,;=+&$@:.txt", "q%27%28x%29%21%2a%2c%3b%3d%2b%26%24%40%3a.txt"},
  };
  for (const auto& [Name, Segment] : Names) {
    SCOPED_TRACE(Name);
    const std::string Path = Folder + "/" + Name;
    // The temporary stream is closed at the end of this statement, so the byte is in the file
    // before pxfetch opens it.
    std::ofstream(Path, std::ios::binary) << "x";
    pxtest::ScriptedPeer Peer({TakesBody(1)});
    const auto Run = RunPxfetch({"-T", Path, Peer.Url("/dir/")});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_THAT(Peer.Received(0), StartsWith("PUT /dir/" + Segment + " HTTP/1.1\r\n"));
    std::remove(Path.c_str());
  }
  rmdir(Folder.c_str());
}

TEST(PxfetchBodies, UrlEncodedDataAndRanges) {
  const std::string File = TempFile("a&b=c");
  struct Case {
    std::vector<std::string> Args;
    std::string Path;
    std::string Body;
  };
  // Only the part after the first '=' is encoded: "name=x y=z" gives name=x+y%3Dz. Text without
  // '=' is encoded whole, a leading '=' is dropped, and '@' takes the content from a file, with or
  // without a name before it. The pieces are joined with '&'; -G moves them to the query and
  // leaves the body empty.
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
    // The space in front and the version behind make this an exact match of path and query,
    // whatever the method.
    EXPECT_THAT(Got, HasSubstr(" " + C.Path + " HTTP/1.1\r\n"));
    EXPECT_EQ(BodyOf(Got), C.Body);
  }
  // The range goes into the header as given. 5000000000 does not fit in 32 bits, so it would come
  // out changed if it passed through a number of that size.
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
  // The tab-separated fields are host, whether subdomains match, path, whether the cookie is
  // Secure, expiry, name and value. Expiry 0 marks a session cookie. The file lacks the usual
  // first line and must be read all the same.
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
  // Cookies read from the file come first, including the one for a host that was not contacted,
  // then the one the server set. The cookies given as text are not saved.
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
  // The 8 bytes are 'single' with its quotes: only double quotes delimit a value in the config
  // file, so the single ones are part of the data.
  pxtest::ScriptedPeer Peer({TakesBody(8)});
  const std::string Inner = TempFile("header = \"X-Inner: 1\"\n");
  // Each line tries another way of writing an option: indented, with dashes, short, with '=', with
  // ':'. Inside double quotes \" and \t are escapes. The line naming the inner file ends in
  // "\r\n", and the file would not be found if the "\r" stayed in its name.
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
  EXPECT_THAT(Got, StartsWith("POST /from-config HTTP/1.1\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nX-Quoted: a \"b\"\tc\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nX-Short:2\r\n"));
  EXPECT_THAT(Got, HasSubstr("\r\nX-Inner: 1\r\n"));
  EXPECT_EQ(BodyOf(Got), "'single'");

  const std::string Broken = TempFile("header = \"X-Open: 1\n");
  const auto Bad = RunPxfetch({"-K", Broken, Peer.Url("/")});
  EXPECT_EQ(Bad.ExitCode, 2);
  EXPECT_THAT(Bad.Err, HasSubstr("config line 1: a quote that does not end"));
  // The file is created empty to get its name, then made to include itself. pxfetch must end with
  // exit code 2 and not go on reading for ever.
  const std::string Loop = TempFile("");
  { std::ofstream(Loop) << "config " << Loop << "\n"; }
  EXPECT_EQ(RunPxfetch({"-K", Loop, Peer.Url("/")}).ExitCode, 2);
  for (const auto& F : {Inner, Config, Broken, Loop}) std::remove(F.c_str());
}

TEST(PxfetchBodies, ResolveConnectsToTheAddressGiven) {
  pxtest::ScriptedPeer Peer({TakesBody(0)});
  const std::string Port = std::to_string(Peer.Port());
  // Names under .invalid never resolve in DNS, so the run can succeed only with the address given
  // here. The name still goes into the Host header. An entry whose port is not a number is refused
  // with exit code 2.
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
    // HasSubstr of an empty string matches any text, so a case without a message checks nothing on
    // standard error.
    const char* Message = "";
  };
  // Decoding depends on the option and on the Content-Encoding line, not on the bytes: a gzip body
  // labelled "br" fails with 61, and without --compressed the gzip bytes are written as they came.
  // A replaced Accept-Encoding line does not switch decoding off.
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

// What --compressed decodes: not the body of a redirect -L follows, not
// the body of an error status -f refuses (exit 22 decides first), and a
// body that compresses like a bomb only in part, whole.
TEST(PxfetchBodies, CompressedLeavesAloneWhatNoOneReads) {
  const std::string Plain = "decoded text, decoded text, decoded text\n";
  const std::string Gzip = pxtest::Compress(Plain, pxtest::Compression::Gzip);
  const std::string Large = pxtest::ZerosThenNoise();
  const std::string LargeGzip = pxtest::Compress(Large, pxtest::Compression::Gzip);
  // More is put into the header as it stands, so each line in it must bring its own "\r\n".
  const auto Reply = [](const std::string& Status, const std::string& More, const std::string& Body) {
    return pxtest::PeerScript{RecvUntil(kEnd),
                              Send("HTTP/1.1 " + Status + "\r\nContent-Encoding: gzip\r\n" + More +
                                   "Content-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body),
                              Close()};
  };
  struct Case {
    const char* Name;
    std::vector<pxtest::PeerScript> Scripts;
    std::vector<std::string> Args;
    int ExitCode;
    // Refers to one of the strings declared before Cases, which spares a copy of the large one.
    const std::string& Out;
  };
  const std::string None;
  // The bodies that are no gzip are still labelled as gzip, so decoding either of them would end
  // in exit code 61. Getting 0 and 22 shows that they were left alone.
  const Case Cases[] = {
      {"-L and a redirect whose body is no gzip",
       {Reply("302 Found", "Location: /b\r\n", "not gzip at all"), Reply("200 OK", "", Gzip)},
       {"-L", "--compressed"}, 0, Plain},
      {"-f and an error status whose body is no gzip", {Reply("404 Not Found", "", "not gzip at all")},
       {"-f", "--compressed"}, 22, None},
      {"zeros, then bytes that do not compress", {Reply("200 OK", "", LargeGzip)}, {"--compressed"}, 0, Large},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    pxtest::ScriptedPeer Peer(C.Scripts);
    std::vector<std::string> Args = C.Args;
    Args.push_back(Peer.Url("/"));
    const pxtest::ProgramRun Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.ExitCode) << Run.Err;
    EXPECT_TRUE(Run.Out == C.Out) << Run.Out.size() << " bytes written";
  }
}

// -C continues a file where it ends (or at the offset given) when the
// server sends that part, leaves it as it is when the server says it is
// whole, and fails with 33 when the server sends something else.
TEST(PxfetchBodies, ContinueAtResumesAFile) {
  // Head comes without its last line break; the blank line is added here.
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
  // With "-C -" the offset is the file's size: 5 bytes ask for "bytes=5-". A 416 that gives a
  // total of 10 for a file of 10 bytes counts as success. A 200 with the whole content gives 33
  // and leaves the file untouched, since appending it would repeat the start. Without a file no
  // Range is sent.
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
    // The cases share one path, so what the last one left must go first; otherwise "no file yet"
    // would find a file to continue.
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
  // Without -o there is no file whose size could give the offset, so this is a usage error.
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
    // The cases that expect exit code 2 leave out the address, and it is added here; those that
    // expect 26 already carry it.
    if (C.Exit == 2) Args.push_back(Peer.Url("/"));
    const auto Run = RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, C.Exit) << Args[0] << " " << Args[1];
    EXPECT_THAT(Run.Err, HasSubstr(C.Message));
  }
  // Checked after all the runs: each refusal came before any connection was made.
  EXPECT_EQ(Peer.Accepts(), 0);
}

}  // namespace
