// Commands as people paste them (from a browser's developer tools or an
// install guide), run by pxfetch and, where it is installed, by the
// reference client with the same arguments against the same kind of
// loopback server: both must send the same body and header lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "library_tls_server.h"
#include "local_socket_folder.h"
#include "programs.h"
#include "pxnet/codec.h"
#include "pxnet/netmodules.h"
#include "pxnet/textutil.h"
#include "pxnet/tls_library.h"
#include "pxnet/version.h"
#include "pxfetch_runs.h"
#include "scripted_peer.h"
#include "test_sockets.h"
#include "tls_fixtures.h"

namespace {

using namespace pxtest::step;
using ::testing::AnyOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kEnd = "\r\n\r\n";
const char* const kReferenceClient = "/usr/bin/curl";

// The clients a case runs with: pxfetch (false), then the reference client
// (true) where it is installed, unless the case leaves it out.
std::vector<bool> Clients(bool WithReference = true) {
  if (WithReference && access(kReferenceClient, X_OK) == 0) return {false, true};
  return {false};
}

const char* ClientName(bool Reference) { return Reference ? "reference" : "pxfetch"; }

// A command line's words, for a trace.
std::string Words(const std::vector<std::string>& Args) {
  std::string Text;
  for (const std::string& Arg : Args) Text += Arg + " ";
  return Text;
}

std::string Quote(const std::string& Arg) {
  std::string Result = "'";
  for (char C : Arg) Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Result + "'";
}

// Runs Program with Args and Url, standard input read from StdinFile.
pxtest::ProgramRun RunWithInput(const std::vector<std::string>& Program, const std::vector<std::string>& Args,
                                const std::string& Url, const std::string& StdinFile) {
  std::string Command;
  for (const std::string& Word : Program) Command += Quote(Word) + " ";
  for (const std::string& Word : Args) Command += Quote(Word) + " ";
  return pxtest::RunShell(Command + Quote(Url) + " < " + Quote(StdinFile), 30000);
}

struct PastedCase {
  std::vector<std::string> Args;
  std::string Stdin;
  std::string Body;                      // the request body the server must get
  std::vector<std::string> HeaderLines;  // lines the request must hold
  std::vector<std::string> Absent;       // texts the request must not hold
};

// What one program sent for a case; the request as the server got it.
std::string SentBy(const std::vector<std::string>& Program, const PastedCase& C, const std::string& StdinFile) {
  pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), RecvBytes(C.Body.size(), 10000),
                              Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
  const auto Run = RunWithInput(Program, C.Args, Peer.Url("/p"), StdinFile);
  EXPECT_EQ(Run.ExitCode, 0) << Program.back() << ": " << Run.Err;
  EXPECT_EQ(Run.Out, "ok");
  return Peer.Received(0);
}

void ExpectRequest(const std::string& Who, const std::string& Got, const PastedCase& C) {
  SCOPED_TRACE(Who);
  const size_t End = Got.find(kEnd);
  ASSERT_NE(End, std::string::npos) << Got;
  EXPECT_EQ(Got.substr(End + kEnd.size()), C.Body);
  for (const std::string& Line : C.HeaderLines) EXPECT_THAT(Got.substr(0, End + 2), HasSubstr("\r\n" + Line + "\r\n"));
  for (const std::string& Text : C.Absent) EXPECT_THAT(Got, Not(HasSubstr(Text)));
}

TEST(PxfetchPasted, DataRawAndHeadersFromAFile) {
  const std::string Headers = pxtest::TempFile("X-A: 1\r\nX-B: 2\n\n  \nX-C:3\n");
  const std::string Config = pxtest::TempFile("data-raw = \"@cfg\"\n");
  const std::string Input = pxtest::TempFile("X-From-Stdin: yes\n");
  const std::string NoInput = pxtest::TempFile("");
  const std::string Form = "Content-Type: application/x-www-form-urlencoded";
  const PastedCase Cases[] = {
      // A browser's copy of a request: '@' in the data is the data.
      {{"--data-raw", "@not-a-file"}, "", "@not-a-file", {Form}, {}},
      {{"--data-raw", "a=1", "--data-raw", "b=@2"}, "", "a=1&b=@2", {Form}, {}},
      {{"-H", "@" + Headers}, "", "", {"X-A: 1", "X-B: 2", "X-C:3"}, {"\r\n\r\n\r\n", "  \r\n"}},
      {{"-H", "@-"}, "X-From-Stdin: yes\n", "", {"X-From-Stdin: yes"}, {}},
      {{"-K", Config}, "", "@cfg", {Form}, {}},
      // Standard input as it is, its line break kept; -d drops it.
      {{"--data-binary", "@-"}, "X-From-Stdin: yes\n", "X-From-Stdin: yes\n", {Form}, {}},
      {{"-d", "@-"}, "X-From-Stdin: yes\n", "X-From-Stdin: yes", {Form}, {}},
  };
  const bool HaveReference = access(kReferenceClient, X_OK) == 0;
  for (const PastedCase& C : Cases) {
    SCOPED_TRACE(C.Args.front() + " " + C.Args.back());
    const std::string StdinFile = C.Stdin.empty() ? NoInput : Input;
    ExpectRequest("pxfetch", SentBy(pxtest::PxfetchCommand({}, {"-s"}), C, StdinFile), C);
    if (HaveReference) ExpectRequest("reference", SentBy({kReferenceClient, "-s"}, C, StdinFile), C);
  }
  // A header file that cannot be read stops pxfetch before it connects.
  const auto Missing = pxtest::RunPxfetch({"-H", "@" + Headers + ".none", "http://127.0.0.1:9/"});
  EXPECT_EQ(Missing.ExitCode, 2);
  EXPECT_THAT(Missing.Err, HasSubstr("cannot read"));
  for (const auto& F : {Headers, Config, Input, NoInput}) std::remove(F.c_str());
}

// The head's lines in order of their text, the User-Agent line apart and
// the Host line without the port (each run has a server of its own): the
// two clients write the same lines, not always in the same order.
std::vector<std::string> SortedHeadLines(const std::string& Request, std::string& Agent) {
  std::vector<std::string> Lines;
  const size_t End = Request.find(kEnd);
  for (size_t At = 0; At < End;) {
    const size_t LineEnd = Request.find("\r\n", At);
    const std::string Line = Request.substr(At, LineEnd - At);
    if (Line.starts_with("User-Agent: "))
      Agent = Line;
    else if (Line.starts_with("Host: "))
      Lines.push_back(Line.substr(0, Line.rfind(':')));
    else
      Lines.push_back(Line);
    At = LineEnd + 2;
  }
  std::sort(Lines.begin(), Lines.end());
  return Lines;
}

// Without options that change it, pxfetch's request head is the reference
// client's: HTTP/1.1, "Accept: */*" (or what -H or --json put in its place),
// no line asking to keep the connection; the User-Agent names each client.
TEST(PxfetchPasted, TheRequestHeadIsTheReferenceClients) {
  const std::string NoInput = pxtest::TempFile("");
  const PastedCase Cases[] = {
      {{}, "", "", {"Accept: */*"}, {}},
      {{"-d", "a=1"}, "", "a=1", {}, {}},
      {{"-X", "PUT", "-d", "x"}, "", "x", {}, {}},
      {{"--json", "{}"}, "", "{}", {"Accept: application/json"}, {}},
      {{"-H", "Accept: text/html"}, "", "", {"Accept: text/html"}, {}},
      {{"-H", "Accept:"}, "", "", {}, {"Accept:"}},
  };
  for (const PastedCase& C : Cases) {
    SCOPED_TRACE(Words(C.Args));
    std::string Agent;
    const std::string Got = SentBy(pxtest::PxfetchCommand({}, {"-s"}), C, NoInput);
    ExpectRequest("pxfetch", Got, C);
    const std::vector<std::string> Lines = SortedHeadLines(Got, Agent);
    EXPECT_EQ(Agent, std::string("User-Agent: pxfetch/") + pxnet::Version());
    EXPECT_THAT(Lines, Each(Not(AnyOf(StartsWith("Keep-Alive:"), StartsWith("Connection:")))));
    if (access(kReferenceClient, X_OK) != 0) continue;
    const std::string Reference = SentBy({kReferenceClient, "-s"}, C, NoInput);
    EXPECT_EQ(SortedHeadLines(Reference, Agent), Lines);
    EXPECT_THAT(Agent, StartsWith("User-Agent: curl/"));
  }
  std::remove(NoInput.c_str());
}

// A -F file part is typed by its file name's extension (the name the
// server is told first, then the file's path), from the same short list
// as the reference client's; a value read from a file by its path.
TEST(PxfetchPasted, FormPartsAreTypedByTheirExtension) {
  namespace fs = std::filesystem;
  const fs::path Folder = fs::path(::testing::TempDir()) / "pxfetch_form_types";
  fs::create_directories(Folder);
  struct Row {
    std::string File;
    std::string Spec;  // after "f=", FILE standing for the file's path
    std::string Type;  // the part's Content-Type, or empty for none
  };
  const Row Rows[] = {
      {"a.txt", "@FILE", "text/plain"},       {"a.HTML", "@FILE", "text/html"},
      {"a.htm", "@FILE", "text/html"},        {"a.css", "@FILE", "application/octet-stream"},
      {"a.json", "@FILE", "application/octet-stream"}, {"a.js", "@FILE", "application/octet-stream"},
      {"a.gif", "@FILE", "image/gif"},        {"a.jpg", "@FILE", "image/jpeg"},
      {"a.JPEG", "@FILE", "image/jpeg"},      {"a.png", "@FILE", "image/png"},
      {"a.svg", "@FILE", "image/svg+xml"},    {"a.pdf", "@FILE", "application/pdf"},
      {"a.xml", "@FILE", "application/xml"},  {"noext", "@FILE", "application/octet-stream"},
      {"noext", "@FILE;filename=shown.png", "image/png"},
      {"a.png", "@FILE;filename=shown.unknown", "image/png"},
      {"a.png", "@FILE;filename=shown.txt", "text/plain"},
      {"a.png", "@FILE;type=x/y", "x/y"},
      {"a.png", "<FILE", "image/png"},        {"a.txt", "<FILE", ""},
      {"noext", "<FILE", ""},
  };
  const std::string NoInput = pxtest::TempFile("");
  for (const Row& R : Rows) {
    const std::string Path = (Folder / R.File).string();
    std::FILE* File = std::fopen(Path.c_str(), "w");
    ASSERT_NE(File, nullptr);
    std::fputs("x", File);
    std::fclose(File);
    const std::string Spec = "f=" + pxnet::ReplaceString(R.Spec, "FILE", Path);
    SCOPED_TRACE(Spec);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({{RecvUntil("--\r\n"), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                  Close()}});
      const std::vector<std::string> Program =
          Reference ? std::vector<std::string>{kReferenceClient} : pxtest::PxfetchCommand({}, {});
      const auto Run = RunWithInput(Program, {"-sS", "-F", Spec}, Peer.Url("/"), NoInput);
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      const std::string Got = Peer.Received(0);
      const size_t Part = Got.find("Content-Disposition: form-data; name=\"f\"");
      ASSERT_NE(Part, std::string::npos) << Got;
      const std::string PartHead = Got.substr(Part, Got.find(kEnd, Part) + 2 - Part);
      if (R.Type.empty()) {
        EXPECT_THAT(PartHead, Not(HasSubstr("Content-Type:")));
      } else {
        EXPECT_THAT(PartHead, HasSubstr("\r\nContent-Type: " + R.Type + "\r\n"));
      }
    }
  }
  std::remove(NoInput.c_str());
  fs::remove_all(Folder);
}

// The exit statuses scripts test for, for addresses and files a user got
// wrong; each row also for the reference client where it is installed,
// unless the row says it differs on purpose.
TEST(PxfetchPasted, ExitStatusesOfMistypedAddressesAndFiles) {
  struct Row {
    std::vector<std::string> Args;
    int Exit;
    bool SameAsReference;
  };
  const pxtest::RefusingPort Refusing;
  const std::string Port = std::to_string(Refusing.Port());
  const Row Rows[] = {
      {{"http://127.0.0.1:70000/"}, 3, true},
      {{"http://127.0.0.1:+80/"}, 3, true},
      {{"http://[::1]:99999/"}, 3, true},
      {{"http://a b/"}, 3, true},
      {{"http://:" + Port + "/"}, 3, true},
      // The reference client takes the path's first segment as the host.
      {{"http:///path"}, 3, false},
      // An empty port is the scheme's own, and leading zeros are allowed.
      {{"http://127.0.0.1:0" + Port + "/"}, 7, true},
      {{"--cacert", "/nonexistent/ca.pem", "https://127.0.0.1:" + Port + "/"}, 77, false},
      {{"--cacert", "/nonexistent/ca.pem", "http://127.0.0.1:" + Port + "/"}, 7, true},
  };
  const bool HaveReference = access(kReferenceClient, X_OK) == 0;
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Args.back());
    std::vector<std::string> Args{"-sS"};
    Args.insert(Args.end(), R.Args.begin(), R.Args.end());
    EXPECT_EQ(pxtest::RunPxfetch(Args).ExitCode, R.Exit);
    if (HaveReference && R.SameAsReference) {
      Args.insert(Args.begin(), kReferenceClient);
      EXPECT_EQ(pxtest::RunProgram(Args).ExitCode, R.Exit) << "reference client";
    }
  }
}

// A server that closes before its status line is whole sent no reply;
// one that resets the connection is a failure to receive.
TEST(PxfetchPasted, AServerThatClosesWithoutReplying) {
  struct Row {
    const char* Name;
    pxtest::PeerScript Script;
    int Exit;
    const char* Message;
  };
  const Row Rows[] = {
      {"closed", {RecvUntil(kEnd), Close()}, 52, "Empty reply from server"},
      {"closed in the status line", {RecvUntil(kEnd), Send("HTTP/1.1 2"), Close()}, 52, "Empty reply from server"},
      {"reset", {RecvUntil(kEnd), Reset()}, 56, "Connection reset by peer"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({R.Script});
      const auto Run = Reference ? pxtest::RunProgram({kReferenceClient, "-sS", Peer.Url("/")})
                                 : pxtest::RunPxfetch({"-sS", Peer.Url("/")});
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_THAT(Run.Err, HasSubstr(R.Message));
      EXPECT_EQ(Run.Out, "");
      EXPECT_EQ(Peer.Accepts(), 1);
    }
  }
}

// One command line run by pxfetch and by the reference client against a
// server that answers every request with Reply: the exit status and the
// output both give, and the file Output (when named) as both leave it.
struct SideBySideRow {
  std::vector<std::string> Args;  // before the address
  std::string Reply;
  int Exit;
  std::string Out;
  bool SameAsReference = true;
  std::string Output = "";             // a file the command writes, or empty
  const char* FileContent = nullptr;  // what it holds at the end, or nullptr: no file
  std::string Then = "";              // the reply to later connections, if not Reply
  std::string ErrHas = "";            // a text standard error holds
  int Connections = -1;               // the connections the server saw (-1: any)
};

pxtest::ProgramRun RunOneSide(bool Reference, const SideBySideRow& R, const std::string& Url) {
  std::vector<std::string> Args = R.Args;
  Args.insert(Args.begin(), "-sS");
  Args.push_back(Url);
  if (!Reference) return pxtest::RunPxfetch(Args);
  Args.insert(Args.begin(), kReferenceClient);
  return pxtest::RunProgram(Args);
}

void ExpectSideBySide(const std::vector<SideBySideRow>& Rows) {
  for (const SideBySideRow& R : Rows) {
    SCOPED_TRACE(Words(R.Args));
    for (const bool Reference : Clients(R.SameAsReference)) {
      SCOPED_TRACE(ClientName(Reference));
      if (!R.Output.empty()) std::remove(R.Output.c_str());
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(R.Reply), Close()},
                                 {RecvUntil(kEnd), Send(R.Then.empty() ? R.Reply : R.Then), Close()}});
      const auto Run = RunOneSide(Reference, R, Peer.Url("/dir/file.txt"));
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_EQ(Run.Out, R.Out);
      EXPECT_THAT(Run.Err, HasSubstr(R.ErrHas));
      if (R.Connections >= 0) {
        EXPECT_EQ(Peer.Accepts(), R.Connections);
      }
      if (R.Output.empty()) continue;
      EXPECT_EQ(access(R.Output.c_str(), F_OK) == 0, R.FileContent != nullptr);
      if (R.FileContent != nullptr) {
        EXPECT_EQ(pxtest::ReadFileBytes(R.Output), R.FileContent);
      }
      std::remove(R.Output.c_str());
    }
  }
}

// An international host name is asked for in its ASCII form: --resolve
// entries match that form (one in the name's own letters stands for
// nothing), and the Host line carries it. A name with no ASCII form is a
// malformed address; nothing connects.
TEST(PxfetchPasted, InternationalHostNames) {
  struct Row {
    std::string Host;
    int Exit;
  };
  const Row Rows[] = {
      {"b\u00fccher.test", 0},
      {"B\u00fccher.TEST", 0},
      {"-b\u00fccher.test", 3},
      {"b\u00fc--cher.test", 3},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Host);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
      const std::string Port = std::to_string(Peer.Port());
      const SideBySideRow Side{{"--resolve", "xn--bcher-kva.test:" + Port + ":127.0.0.1", "--resolve",
                                "b\u00fccher.test:" + Port + ":127.0.0.9"},
                               "", R.Exit, ""};
      const auto Run = RunOneSide(Reference, Side, "http://" + R.Host + ":" + Port + "/p");
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_EQ(Run.Out, R.Exit == 0 ? "ok" : "");
      EXPECT_EQ(Peer.Accepts(), R.Exit == 0 ? 1 : 0);
      if (R.Exit == 0) {
        EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nHost: xn--bcher-kva.test:" + Port + "\r\n"));
      } else if (!Reference) {
        EXPECT_THAT(Run.Err, HasSubstr("host name '" + R.Host + "' has no ASCII form: "));
      }
    }
  }
}

// --max-filesize refuses a body announced larger before any of it is
// written; one that grows larger without announcing it is stopped there
// (the reference client of this age lets such a body through).
TEST(PxfetchPasted, MaxFilesize) {
  const std::string Ten = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
  const std::string Unannounced = "HTTP/1.1 200 OK\r\n\r\n0123456789";
  const std::string Chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n012\r\n7\r\n3456789\r\n0\r\n\r\n";
  const std::string Redirect = "HTTP/1.1 301 Moved\r\nLocation: /b\r\nContent-Length: 10\r\n\r\n0123456789";
  const std::string File = ::testing::TempDir() + "pxfetch_max_filesize_out";
  const std::vector<SideBySideRow> Rows = {
      {{"--max-filesize", "5"}, Ten, 63, ""},
      {{"--max-filesize", "9b"}, Ten, 63, ""},
      {{"--max-filesize", "10"}, Ten, 0, "0123456789"},
      {{"--max-filesize", "1K"}, Ten, 0, "0123456789"},
      {{"--max-filesize", "0"}, Ten, 0, "0123456789"},
      {{"--max-filesize", "5", "-o", File}, Ten, 63, "", true, File, nullptr},
      {{"--max-filesize", "5", "-L"}, Redirect, 63, ""},
      {{"--max-filesize", "5", "-o", File}, Unannounced, 63, "", false, File, nullptr},
      {{"--max-filesize", "5", "--http1.1"}, Chunked, 63, "012", false},
      {{"--max-filesize", "10"}, Unannounced, 0, "0123456789"},
      {{"--max-filesize", "x"}, Ten, 2, ""},
      {{"--max-filesize", "-3"}, Ten, 2, ""},
      {{"--max-filesize", "1.5"}, Ten, 2, ""},
      {{"--max-filesize", "1T"}, Ten, 2, ""},
  };
  ExpectSideBySide(Rows);
}

// -# draws the bar as the reference client does, as wide as COLUMNS says
// (79 columns without it): the whole body is one line of '#' and 100.0%.
// -s and --no-progress-meter draw nothing; the latter still tells errors.
TEST(PxfetchPasted, ProgressBar) {
  struct Row {
    std::string Columns;
    std::vector<std::string> Args;
    std::string Err;
    std::string Out;
  };
  const std::string File = ::testing::TempDir() + "pxfetch_progress_bar_out";
  const std::string Whole = std::string(72, '#') + " 100.0%\n";
  const Row Rows[] = {
      {"COLUMNS=79", {"-#", "-o", File}, "\r" + Whole, ""},
      {"COLUMNS=nonsense", {"--progress-bar", "-o", File}, "\r" + Whole, ""},
      {"COLUMNS=40", {"-#"}, "\r" + std::string(33, '#') + " 100.0%\n", "0123456789"},
      {"COLUMNS=79", {"-#", "-s", "-o", File}, "", ""},
      {"COLUMNS=79", {"-#", "--no-progress-meter", "-o", File}, "", ""},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Columns + " " + Words(R.Args));
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer(
          {{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789"), Close()}});
      std::vector<std::string> Args = R.Args;
      Args.push_back(Peer.Url("/"));
      Args.insert(Args.begin(), {"/usr/bin/env", R.Columns, kReferenceClient});
      const auto Run = Reference ? pxtest::RunProgram(Args)
                                 : pxtest::RunPxfetchWithEnv({R.Columns}, {Args.begin() + 3, Args.end()});
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      EXPECT_EQ(Run.Err, R.Err);
      EXPECT_EQ(Run.Out, R.Out);
      if (R.Out.empty()) {
        EXPECT_EQ(pxtest::ReadFileBytes(File), "0123456789");
      }
      std::remove(File.c_str());
    }
  }
  const pxtest::RefusingPort Refusing;
  const auto Refused = pxtest::RunPxfetch({"--no-progress-meter", "-o", File, Refusing.Url("/")});
  EXPECT_EQ(Refused.ExitCode, 7);
  EXPECT_THAT(Refused.Err, HasSubstr("could not connect"));
}

// --create-dirs makes the folders -o names, for owner and group only;
// without it, or with a file in the way, the output cannot be created.
TEST(PxfetchPasted, CreateDirs) {
  namespace fs = std::filesystem;
  const fs::path Base = fs::path(::testing::TempDir()) / "pxfetch_create_dirs";
  const std::string Deep = (Base / "a" / "b" / "out").string();
  const std::string Blocked = (Base / "file" / "x" / "out").string();
  struct Row {
    std::vector<std::string> Args;
    int Exit;
    std::string Made;  // the file written, or empty
  };
  const Row Rows[] = {
      {{"--create-dirs", "-o", Deep}, 0, Deep},
      {{"-o", Deep}, 23, ""},
      {{"--create-dirs", "-o", Blocked}, 23, ""},
      {{"--create-dirs", "-o", (Base / "a" / ".." / "c" / "out").string()}, 0, (Base / "c" / "out").string()},
  };
  // The mask most systems start with, so that the folders' own mode shows.
  const mode_t Mask = umask(022);
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Args.back());
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      fs::remove_all(Base);
      fs::create_directories(Base);
      std::FILE* InTheWay = std::fopen((Base / "file").c_str(), "w");
      ASSERT_NE(InTheWay, nullptr);
      std::fclose(InTheWay);
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
      const SideBySideRow Side{R.Args, "", R.Exit, ""};
      const auto Run = RunOneSide(Reference, Side, Peer.Url("/"));
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      if (R.Made.empty()) {
        EXPECT_FALSE(fs::exists(Base / "a"));
        EXPECT_FALSE(fs::exists(Base / "file" / "x"));
        continue;
      }
      EXPECT_EQ(pxtest::ReadFileBytes(R.Made), "ok");
      for (fs::path Folder = fs::path(R.Made).parent_path(); Folder != Base; Folder = Folder.parent_path())
        EXPECT_EQ(fs::status(Folder).permissions() & (fs::perms::group_write | fs::perms::others_all),
                  fs::perms::none) << Folder;
    }
  }
  umask(Mask);
  fs::remove_all(Base);
}

// --proto and --proto-redir: the schemes allowed, from a list of names
// each after +, - or =; a scheme not allowed is refused before anything
// is sent, a redirect to one before it is followed.
TEST(PxfetchPasted, AllowedProtocols) {
  const std::string Plain = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  const std::string Redirect =
      "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string Disabled = "Protocol \"http\" not supported or disabled";
  auto Refused = [&](std::vector<std::string> Args) {
    return SideBySideRow{std::move(Args), Plain, 1, "", true, "", nullptr, "", Disabled, 0};
  };
  auto Allowed = [&](std::vector<std::string> Args) { return SideBySideRow{std::move(Args), Plain, 0, "ok"}; };
  auto Redirected = [&](std::vector<std::string> Args, bool Followed) {
    return SideBySideRow{std::move(Args), Redirect, Followed ? 0 : 1, Followed ? "ok" : "", true, "", nullptr,
                         Plain, Followed ? "" : Disabled, Followed ? 2 : 1};
  };
  ExpectSideBySide({
      Refused({"--proto", "=https"}),
      Refused({"--proto", "-all,https"}),
      Refused({"--proto", "-http"}),
      Refused({"--proto", "=foo"}),
      Refused({"--proto", "-all,ftp"}),
      Refused({"--proto", "http,=ftps"}),
      Allowed({"--proto", "=http"}),
      Allowed({"--proto", "+http"}),
      Allowed({"--proto", "-all,+http"}),
      Allowed({"--proto", "all"}),
      Allowed({"--proto", "foo,http"}),
      Allowed({"--proto", "=HTTP"}),
      Allowed({"--proto", ",,http"}),
      {{"--proto", "="}, Plain, 2, ""},
      {{"--proto", "http,*"}, Plain, 2, ""},
      Redirected({"-L", "--proto-redir", "=https"}, false),
      Redirected({"-L", "--proto-redir", "-http"}, false),
      Redirected({"-L", "--proto-redir", "-all"}, false),
      Redirected({"-L", "--proto-redir", "=http"}, true),
      Redirected({"-L", "--proto", "-all,http", "--proto-redir", "all"}, true),
  });
  // Names no client knows are told (the reference client tells them
  // only without -s).
  pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(Plain), Close()}});
  const auto Run = pxtest::RunPxfetch({"--proto", "=foo,http", Peer.Url("/")});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_THAT(Run.Err, HasSubstr("unrecognized protocol 'foo'"));
}

// The credentials a .netrc text gives for the host asked: the first entry
// that applies (its machine, or default), macros passed over, quoted
// words whole; -u wins over the file.
TEST(PxfetchPasted, NetrcCredentials) {
  struct Row {
    std::string Netrc;
    std::string Credentials;  // "login:password", or empty for none sent
    std::vector<std::string> Args = {};
  };
  const std::string Alice = "machine 127.0.0.1 login alice password secret\n";
  const Row Rows[] = {
      {Alice, "alice:secret"},
      {"machine other.test login bob password x\n" + Alice, "alice:secret"},
      {"machine other.test login bob password x\n", ""},
      {"machine other.test login bob password x\ndefault login anyone password d\n", "anyone:d"},
      {Alice + "default login anyone password d\n", "alice:secret"},
      {"macdef init\nmachine 127.0.0.1 login evil password bad\n\n" + Alice, "alice:secret"},
      {"machine 127.0.0.1\n  login alice\n  account acct\n  password secret\n", "alice:secret"},
      {"machine 127.0.0.1 login \"al ice\" password \"se\\\"cret\"\n", "al ice:se\"cret"},
      {Alice, "u:p", {"-u", "u:p"}},
      {Alice, "alice:secret", {"--netrc-optional"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Netrc);
    const std::string File = pxtest::TempFile(R.Netrc);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
      std::vector<std::string> Args = R.Args;
      Args.insert(Args.end(), {"--netrc-file", File});
      const auto Run = RunOneSide(Reference, {Args, "", 0, ""}, Peer.Url("/"));
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      const std::string Got = Peer.Received(0);
      if (R.Credentials.empty()) {
        EXPECT_THAT(Got, Not(HasSubstr("Authorization:")));
      } else {
        EXPECT_THAT(Got, HasSubstr("\r\nAuthorization: Basic " + pxnet::EncodeBase64(R.Credentials) + "\r\n"));
      }
    }
    std::remove(File.c_str());
  }
}

// A redirect to another host takes that host's entry of the file, never
// the first host's.
TEST(PxfetchPasted, NetrcCredentialsStayWithTheirHost) {
  const std::string File = pxtest::TempFile("machine 127.0.0.1 login alice password secret\n");
  for (const bool Reference : Clients()) {
    SCOPED_TRACE(ClientName(Reference));
    pxtest::ScriptedPeer Target({{RecvUntil(kEnd), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
    pxtest::ScriptedPeer First({{RecvUntil(kEnd),
                                 Send("HTTP/1.1 302 Found\r\nLocation: http://localhost:" +
                                      std::to_string(Target.Port()) + "/b\r\nContent-Length: 0\r\n\r\n"),
                                 Close()}});
    const auto Run = RunOneSide(Reference, {{"-L", "--netrc-file", File}, "", 0, ""}, First.Url("/"));
    EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "ok");
    EXPECT_THAT(First.Received(0), HasSubstr("Authorization: Basic " + pxnet::EncodeBase64("alice:secret")));
    EXPECT_THAT(Target.Received(0), Not(HasSubstr("Authorization:")));
  }
  std::remove(File.c_str());
}

// -O -J: the file is named as the reply's Content-Disposition says, never
// with a folder part or a leading dot, and an existing file is kept (exit
// 23). The reference client of this age reads no filename*= and keeps
// leading dots.
TEST(PxfetchPasted, RemoteHeaderName) {
  namespace fs = std::filesystem;
  struct Row {
    std::string Disposition;
    std::string File;  // the one file the folder holds afterwards
    bool SameAsReference = true;
  };
  const Row Rows[] = {
      {"attachment; filename=\"report.pdf\"", "report.pdf"},
      {"attachment; filename=plain.txt; size=2", "plain.txt"},
      {"attachment; filename=\"../../up.txt\"", "up.txt"},
      {"attachment; filename=/etc/abs.txt", "abs.txt"},
      {"attachment; filename=\"a\\\\b.txt\"", "b.txt"},
      {"attachment; filename=\"dir/\"", "file.txt"},
      {"inline", "file.txt"},
      {"attachment; filename=\".hidden\"", "hidden", false},
      {"attachment; filename*=UTF-8''na%C3%AFve.txt", "na\xC3\xAFve.txt", false},
      {"attachment; filename=\"plain.txt\"; filename*=UTF-8''better.txt", "better.txt", false},
  };
  const fs::path Folder = fs::path(::testing::TempDir()) / "pxfetch_remote_header_name";
  auto Run = [&](bool Reference, const std::string& Disposition) {
    pxtest::ScriptedPeer Peer({{RecvUntil(kEnd),
                                Send("HTTP/1.1 200 OK\r\nContent-Disposition: " + Disposition +
                                     "\r\nContent-Length: 2\r\n\r\nok"),
                                Close()}});
    const std::vector<std::string> Program =
        Reference ? std::vector<std::string>{kReferenceClient} : pxtest::PxfetchCommand({}, {});
    std::string Command = "cd " + Quote(Folder.string()) + " && ";
    for (const std::string& Word : Program) Command += Quote(Word) + " ";
    return pxtest::RunShell(Command + "-sS -O -J " + Quote(Peer.Url("/dir/file.txt")), 30000);
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Disposition);
    for (const bool Reference : Clients(R.SameAsReference)) {
      SCOPED_TRACE(ClientName(Reference));
      fs::remove_all(Folder);
      fs::create_directories(Folder);
      const auto Done = Run(Reference, R.Disposition);
      EXPECT_EQ(Done.ExitCode, 0) << Done.Err;
      std::vector<std::string> Made;
      for (const auto& Entry : fs::directory_iterator(Folder)) Made.push_back(Entry.path().filename().string());
      EXPECT_EQ(Made, std::vector<std::string>{R.File});
      EXPECT_EQ(pxtest::ReadFileBytes((Folder / R.File).string()), "ok");
    }
  }
  for (const bool Reference : Clients()) {
    SCOPED_TRACE(ClientName(Reference));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    std::FILE* Existing = std::fopen((Folder / "report.pdf").c_str(), "w");
    ASSERT_NE(Existing, nullptr);
    std::fputs("mine", Existing);
    std::fclose(Existing);
    EXPECT_EQ(Run(Reference, "attachment; filename=report.pdf").ExitCode, 23);
    EXPECT_EQ(pxtest::ReadFileBytes((Folder / "report.pdf").string()), "mine");
  }
  fs::remove_all(Folder);
}

// -w @FILE reads the format from a file (its line breaks dropped, "@-"
// standard input; one that cannot be read writes nothing), and %{json}
// writes the variables as one object, texts escaped, "none" as null.
TEST(PxfetchPasted, WriteOutFromAFileAndAsJson) {
  const std::string Format = pxtest::TempFile("%{http_code}\n\\n-%{size_download}\n");
  const std::string NoInput = pxtest::TempFile("");
  const std::string Reply = "HTTP/1.1 200 OK\r\nContent-Type: te\"xt\r\nContent-Length: 2\r\n\r\nok";
  struct Row {
    std::string Format;
    std::string StdinFile;
    std::vector<std::string> Has;  // texts the output holds (all of it when one without a '{')
  };
  const Row Rows[] = {
      {"@" + Format, NoInput, {"200\n-2"}},
      {"@-", Format, {"200\n-2"}},
      {"@" + Format + ".none", NoInput, {""}},
      {"%{json}", NoInput,
       {"{\"", "\"content_type\":\"te\\\"xt\"", "\"errormsg\":null", "\"exitcode\":0", "\"http_code\":200",
        "\"num_redirects\":0", "\"remote_ip\":\"127.0.0.1\"", "\"size_download\":2", "\"size_upload\":0",
        "\"response_code\":200", "\"url_effective\":\"http://127.0.0.1:"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Format);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(Reply), Close()}});
      const auto Program = Reference ? std::vector<std::string>{kReferenceClient} : pxtest::PxfetchCommand({}, {});
      const auto Run = RunWithInput(Program, {"-sS", "-o", "/dev/null", "-w", R.Format}, Peer.Url("/"), R.StdinFile);
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      if (R.Has.size() == 1 && R.Has[0].find('{') == std::string::npos) {
        EXPECT_EQ(Run.Out, R.Has[0]);
        continue;
      }
      for (const std::string& Text : R.Has) EXPECT_THAT(Run.Out, HasSubstr(Text));
      EXPECT_EQ(Run.Out.back(), '}');
    }
  }
  for (const auto& F : {Format, NoInput}) std::remove(F.c_str());
}

// --speed-limit and --speed-time: a body slower than the limit over the
// whole time fails with exit 28, whether it trickles or stalls.
TEST(PxfetchPasted, SpeedLimit) {
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    pxtest::PeerScript Script;
    int Exit;
  };
  const std::string Head = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n";
  const std::vector<std::string> Trickle(20, "x");
  const Row Rows[] = {
      {"stalls", {"--speed-limit", "1000", "--speed-time", "1"},
       {RecvUntil(kEnd), Send(Head + "xx"), Sleep(4000), Send(std::string(18, 'x')), Close()}, 28},
      {"trickles", {"-Y", "1000", "-y", "1"}, {RecvUntil(kEnd), Send(Head), SendPieces(Trickle, 200), Close()}, 28},
      {"fast enough", {"--speed-limit", "1", "--speed-time", "1"},
       {RecvUntil(kEnd), Send(Head + std::string(20, 'x')), Close()}, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({R.Script});
      const auto Run = RunOneSide(Reference, {R.Args, "", R.Exit, ""}, Peer.Url("/"));
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
    }
  }
}

// -z sends the time condition of a date in any of HTTP's forms (or of a
// file's time), '-' asking for an unmodified body; neither a date nor a
// file sends none. -R gives the file the reply's Last-Modified time.
TEST(PxfetchPasted, TimeConditionAndRemoteTime) {
  namespace fs = std::filesystem;
  const int64_t When = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  const std::string Stamp = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::string Dated = pxtest::TempFile("");
  fs::last_write_time(Dated, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds(When)}));
  const std::string Output = ::testing::TempDir() + "pxfetch_remote_time_out";
  struct Row {
    std::vector<std::string> Args;
    std::string Line;  // the condition's line, or empty for none
  };
  const Row Rows[] = {
      {{"-z", Stamp}, "If-Modified-Since: " + Stamp},
      {{"-z", "-" + Stamp}, "If-Unmodified-Since: " + Stamp},
      {{"--time-cond", "Sunday, 06-Nov-94 08:49:37 GMT"}, "If-Modified-Since: " + Stamp},
      {{"-z", "Sun Nov  6 08:49:37 1994"}, "If-Modified-Since: " + Stamp},
      {{"-z", "06 Nov 1994 09:49:37 +0100"}, "If-Modified-Since: " + Stamp},
      {{"-z", "6 Nov 1994"}, "If-Modified-Since: Sun, 06 Nov 1994 00:00:00 GMT"},
      {{"-z", Dated}, "If-Modified-Since: " + Stamp},
      {{"-z", Dated + ".none"}, ""},
      {{"-R", "-o", Output}, ""},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Args.back());
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd),
                                  Send("HTTP/1.1 200 OK\r\nLast-Modified: " + Stamp + "\r\nContent-Length: 2\r\n\r\nok"),
                                  Close()}});
      const auto Run = RunOneSide(Reference, {R.Args, "", 0, ""}, Peer.Url("/"));
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      const std::string Got = Peer.Received(0);
      if (R.Line.empty()) {
        EXPECT_THAT(Got, Not(HasSubstr("-Since:")));
      } else {
        EXPECT_THAT(Got, HasSubstr("\r\n" + R.Line + "\r\n"));
      }
      if (R.Args.front() != "-R") continue;
      const auto Time = std::chrono::file_clock::to_sys(fs::last_write_time(Output));
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(Time.time_since_epoch()).count(), When);
      std::remove(Output.c_str());
    }
  }
  std::remove(Dated.c_str());
}

// Runs Args (options and addresses) with the environment's proxy
// variables cleared and those of Env set.
pxtest::ProgramRun RunWithEnv(bool Reference, const std::vector<std::string>& Env,
                              const std::vector<std::string>& Args) {
  std::vector<std::string> Words = Args;
  Words.insert(Words.begin(), "-sS");
  if (!Reference) return pxtest::RunPxfetchWithEnv(Env, Words);
  std::vector<std::string> Command = pxtest::PxfetchCommand(Env, Words);
  Command[Command.size() - Words.size() - 1] = kReferenceClient;
  return pxtest::RunProgram(Command);
}

// --unix-socket and --abstract-unix-socket: the connection goes to the
// local socket, never to a proxy, and the requests still name the
// address's host; a connection is kept for the next address of the same
// host. Each way the connect fails gives the exit status both clients
// give.
TEST(PxfetchPasted, UnixSocket) {
  const pxtest::LocalSocketFolder Folder;
  const std::string Path = Folder.Path("http.sock");
  const std::string Name = pxtest::AbstractSocketName("http");
  const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const pxtest::PeerScript Script = {RecvUntil(kEnd), Send(Ok), RecvUntil(kEnd, 10000), Send(Ok), Close()};
  std::FILE* Plain = std::fopen(Folder.Path("plain").c_str(), "w");
  ASSERT_NE(Plain, nullptr);
  std::fclose(Plain);
  const int Deaf = pxtest::sock::BindLocal(Folder.Path("deaf.sock"), false);
  ASSERT_GE(Deaf, 0);
  struct Row {
    const char* Name;
    std::vector<std::string> Args;  // options and addresses
    int Exit;
    std::string Out;
    int Connections;                // the connections the server saw
    std::vector<std::string> Sent;  // what they carried, each part in order
    std::vector<std::string> Env = {};
  };
  const std::string A = "GET /a HTTP/1.1\r\nHost: example.test\r\n";
  const std::string B = "GET /b HTTP/1.1\r\nHost: example.test\r\n";
  const std::string UrlA = "http://example.test/a", UrlB = "http://example.test/b";
  const std::vector<std::string> Local = {"--http1.1", "--unix-socket", Path};
  auto With = [&](std::vector<std::string> Before, std::vector<std::string> After) {
    Before.insert(Before.end(), After.begin(), After.end());
    return Before;
  };
  const Row Rows[] = {
      {"path", With(Local, {UrlA}), 0, "ok", 1, {A}},
      {"abstract name", {"--http1.1", "--abstract-unix-socket", Name, UrlA}, 0, "ok", 1, {A}},
      {"kept for the same host", With(Local, {UrlA, UrlB}), 0, "okok", 1, {A, B}},
      {"new for another host", With(Local, {UrlA, "http://other.test:81/b"}), 0, "okok", 2,
       {A, "GET /b HTTP/1.1\r\nHost: other.test:81\r\n"}},
      {"no HTTP proxy", With({"-x", "http://127.0.0.1:9"}, With(Local, {UrlA})), 0, "ok", 1, {A}},
      {"no SOCKS proxy", With({"--socks5", "127.0.0.1:9"}, With(Local, {UrlA})), 0, "ok", 1, {A}},
      {"no proxy of the environment", With(Local, {UrlA}), 0, "ok", 1, {A}, {"http_proxy=http://127.0.0.1:9"}},
      {"the peer's address", With({"-w", "|%{remote_ip}|%{remote_port}"}, With(Local, {UrlA})), 0,
       "ok|" + Path + "|80", 1, {A}},
      {"an abstract peer's address", {"-w", "|%{remote_ip}|%{remote_port}", "--abstract-unix-socket", Name, UrlA},
       0, "ok||80", 1, {}},
      {"missing", {"--unix-socket", Folder.Path("missing.sock"), UrlA}, 7, "", 0, {}},
      {"a file", {"--unix-socket", Folder.Path("plain"), UrlA}, 7, "", 0, {}},
      {"a folder", {"--unix-socket", Folder.Path(""), UrlA}, 7, "", 0, {}},
      {"refused", {"--unix-socket", Folder.Path("deaf.sock"), UrlA}, 7, "", 0, {}},
      {"an abstract name refused", {"--abstract-unix-socket", Name + "-unused", UrlA}, 7, "", 0, {}},
      {"too long", {"--unix-socket", Folder.Path(std::string(120, 'x')), UrlA}, 6, "", 0, {}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::ScriptedPeer AtPath({Script}, {.LocalPath = Path});
      pxtest::ScriptedPeer AtName({Script}, {.LocalPath = Name, .LocalAbstract = true});
      const auto Run = RunWithEnv(Reference, R.Env, R.Args);
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_EQ(Run.Out, R.Out);
      EXPECT_EQ(AtPath.Accepts() + AtName.Accepts(), R.Connections);
      std::string Sent;
      for (int I = 0; I < R.Connections; ++I) Sent += AtPath.Received(I) + AtName.Received(I);
      size_t From = 0;
      for (const std::string& Part : R.Sent) {
        From = Sent.find(Part, From);
        EXPECT_NE(From, std::string::npos) << Part << " in " << Sent;
      }
    }
  }
  pxtest::sock::Close(Deaf);
}

// https through a local socket: the TLS server name and the certificate
// check are the address's host's.
TEST(PxfetchPasted, UnixSocketWithTls) {
  if (auto Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  const pxtest::LocalSocketFolder Folder;
  // The server prints where it listens, and quits when the path is
  // longer than the 31 bytes it has room for.
  const std::string Path = Folder.Path("s");
  pxtest::OpenSslServer Server({Tls.ServerCert(), Tls.ServerKey(), "", "", "", {}, Path});
  Server.AddFile("page.html", "<p>hi</p>");
  ASSERT_TRUE(Server.Start()) << Server.Error();
  struct Row {
    std::string Url;
    int Exit;
    std::string Out;
  };
  const Row Rows[] = {{"https://localhost/page.html", 0, "<p>hi</p>"}, {"https://other.test/page.html", 60, ""}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Url);
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      const auto Run = RunWithEnv(Reference, {}, {"--cacert", Tls.CaFile(), "--unix-socket", Path, R.Url});
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_EQ(Run.Out, R.Out);
    }
  }
}

// A reader that goes away early makes pxfetch stop with exit 23, not die
// of SIGPIPE.
TEST(PxfetchPasted, AReaderThatGoesAwayIsAWriteError) {
  const std::string Body(4 << 20, 'x');
  pxtest::ScriptedPeer Peer({{RecvUntil(kEnd),
                              Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n"),
                              Send(Body), Close()}});
  const std::string Status = ::testing::TempDir() + "pxfetch_pipe_status";
  std::string Command = "(";
  for (const std::string& Word : pxtest::PxfetchCommand({}, {"-s", Peer.Url("/big")})) Command += Quote(Word) + " ";
  Command += "; echo $? > " + Quote(Status) + ") | head -c 10 > /dev/null";
  const auto Run = pxtest::RunShell(Command, 30000);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(pxtest::ReadFileBytes(Status), "23\n");
  std::remove(Status.c_str());
}

// A command line over TLS with the test CA trusted, run by each client
// against one `openssl s_server` with the options Server: the exit status,
// the page when it succeeds, a text standard error holds.
struct TlsRow {
  std::vector<std::string> Args;
  int Exit;
  std::string ErrHas = "";
};

void ExpectOverTls(const std::vector<std::string>& Server, const std::vector<TlsRow>& Rows) {
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  pxtest::OpenSslServer Peer({Tls.ServerCert(), Tls.ServerKey(), "", "", "", Server});
  Peer.AddFile("page.html", "over TLS\n");
  ASSERT_TRUE(Peer.Start()) << Peer.Error();
  for (const TlsRow& R : Rows) {
    SCOPED_TRACE(Words(Server) + "/ " + Words(R.Args));
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      std::vector<std::string> Args = {"--cacert", Tls.CaFile()};
      Args.insert(Args.end(), R.Args.begin(), R.Args.end());
      const auto Run = RunOneSide(Reference, {Args, "", R.Exit, ""}, Peer.Url("localhost", "/page.html"));
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_EQ(Run.Out, R.Exit == 0 ? "over TLS\n" : "");
      EXPECT_THAT(Run.Err, HasSubstr(R.ErrHas));
    }
  }
}

// Why TLS cannot be tried here, or false with the material made before
// any server starts.
bool NoTls(std::string& Why) {
  Why = pxtest::TlsMaterial::Unavailable();
  pxnet::EnsureNetModules();
  if (Why.empty() && !pxnet::IsSSLloaded()) Why = "the OpenSSL libraries cannot be loaded here";
  if (Why.empty()) pxtest::TestTls();
  return !Why.empty();
}

// --tlsv1.x sets the lowest TLS version, --tls-max the highest: a server
// of TLS 1.2 only refuses a client that asks for 1.3, one of 1.3 only a
// client that stops at 1.2, and every other pairing agrees on a version.
TEST(PxfetchPasted, TlsVersionBounds) {
  if (std::string Why; NoTls(Why)) GTEST_SKIP() << Why;
  const std::string NoCommonVersion = "alert protocol version";
  ExpectOverTls({"-tls1_2"}, {
                                 {{"--tlsv1.3"}, 35, NoCommonVersion},
                                 {{"--tlsv1.3", "--tls-max", "1.3"}, 35, NoCommonVersion},
                                 {{"--tls-max", "1.1"}, 35, NoCommonVersion},
                                 {{"--tlsv1.3", "--tls-max", "1.2"}, 35},
                                 {{"--tlsv1.2"}, 0},
                                 {{"--tls-max", "1.2"}, 0},
                                 {{"--tlsv1.2", "--tls-max", "1.3"}, 0},
                                 {{"--tls-max", "default"}, 0},
                                 {{"-1"}, 0},
                                 {{"--tlsv1"}, 0},
                                 {{"--tlsv1.0"}, 0},
                                 {{"--tlsv1.1"}, 0},
                                 {{"--tls-max", "1.4"}, 2},
                             });
  ExpectOverTls({"-tls1_3"}, {
                                 {{"--tls-max", "1.2"}, 35, NoCommonVersion},
                                 {{"--tlsv1.2", "--tls-max", "1.2"}, 35, NoCommonVersion},
                                 {{"--tlsv1.3"}, 0},
                                 {{"--tlsv1.2"}, 0},
                                 {{"--tls-max", "1.3"}, 0},
                             });
}

// A server that demands a client certificate takes the one --cert names
// (with its key in the same file or in --key, locked or not) and refuses
// a client without one: in the handshake with TLS 1.2 (35), at the first
// read with TLS 1.3 (56). Only PEM files are read.
TEST(PxfetchPasted, ClientCertificates) {
  if (std::string Why; NoTls(Why)) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  const std::string Cert = Tls.ServerCert(), Key = Tls.ServerKey(), Locked = Tls.ServerKeyEncrypted();
  const std::string Password = pxtest::TlsMaterial::kKeyPassword;
  const std::string Both = pxtest::TempFile(pxtest::ReadFileBytes(Cert) + pxtest::ReadFileBytes(Key));
  const std::string WithColon = Both + ":a\\b";
  std::filesystem::copy_file(Both, WithColon);
  const std::vector<std::string> Demanding = {"-Verify", "1", "-verify_return_error", "-CAfile", Tls.CaFile()};
  std::vector<std::string> Tls12 = Demanding;
  Tls12.push_back("-tls1_2");
  ExpectOverTls(Tls12, {
                           {{}, 35, "alert handshake failure"},
                           {{"--cert", Tls.UnknownCaCert(), "--key", Key}, 35, "alert unknown ca"},
                           {{"--cert", Cert, "--key", Key}, 0},
                       });
  ExpectOverTls(Demanding, {
                               {{}, 56, "certificate required"},
                               {{"--key", Key}, 56, "certificate required"},
                               {{"--cert", Tls.UnknownCaCert(), "--key", Key}, 56, "alert unknown ca"},
                               {{"--cert", Cert, "--key", Key}, 0},
                               {{"--cert", Both}, 0},
                               {{"-E", Cert + ":" + Password, "--key", Locked}, 0},
                               {{"--cert", Cert, "--key", Locked, "--pass", Password}, 0},
                               {{"--pass", Password, "--cert", Both + "\\:a\\\\b:"}, 0},
                               {{"--cert", Cert, "--key", Key, "--cert-type", "pem", "--key-type", "PEM"}, 0},
                               {{"--cert", Cert, "--key", Locked, "--pass", "wrong"}, 58},
                               {{"--cert", Cert + ":wrong", "--key", Locked}, 58},
                               {{"--cert", Cert}, 58},
                               {{"--cert", "/nonexistent/cert.pem"}, 58},
                               {{"--cert", Cert, "--key", Key, "--cert-type", "FOO"}, 58,
                                "not supported file type 'FOO' for certificate"},
                               {{"--cert", Cert, "--key", Key, "--key-type", "FOO"}, 58,
                                "not supported file type for private key"},
                           });
  for (const auto& F : {Both, WithColon}) std::remove(F.c_str());
}

// The key's password shows nowhere: not in -v output, not in the errors
// of a key that does not open with it.
TEST(PxfetchPasted, KeyPasswordNeverShows) {
  if (std::string Why; NoTls(Why)) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  const std::string Right = pxtest::TlsMaterial::kKeyPassword;
  const std::string Wrong = "wrong-key-secret";
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::string Password;
  } Rows[] = {
      {{"--cert", Tls.ServerCert() + ":" + Right, "--key", Tls.ServerKeyEncrypted()}, 0, Right},
      {{"--cert", Tls.ServerCert(), "--key", Tls.ServerKeyEncrypted(), "--pass", Right}, 0, Right},
      {{"--cert", Tls.ServerCert() + ":" + Wrong, "--key", Tls.ServerKeyEncrypted()}, 58, Wrong},
      {{"--cert", Tls.ServerCert(), "--key", Tls.ServerKeyEncrypted(), "--pass", Wrong}, 58, Wrong},
  };
  pxtest::OpenSslServer Peer({Tls.ServerCert(), Tls.ServerKey(), "", "", "", {"-Verify", "1", "-CAfile", Tls.CaFile()}});
  Peer.AddFile("page.html", "over TLS\n");
  ASSERT_TRUE(Peer.Start()) << Peer.Error();
  for (const auto& R : Rows) {
    SCOPED_TRACE(Words(R.Args));
    std::vector<std::string> Args = {"-v", "--cacert", Tls.CaFile()};
    Args.insert(Args.end(), R.Args.begin(), R.Args.end());
    Args.push_back(Peer.Url("localhost", "/page.html"));
    const auto Run = pxtest::RunPxfetch(Args);
    EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
    EXPECT_THAT(Run.Err, HasSubstr(R.Exit == 0 ? "> GET /page.html" : "PrivateKeyFile"));
    EXPECT_THAT(Run.Out + Run.Err, Not(HasSubstr(R.Password)));
  }
}

// --pinnedpubkey takes only a server whose public key is pinned: by the
// base64 SHA-256 digest of its DER form (one of several), or by the key
// itself in a PEM or DER file. Any other is refused (exit 90) before a
// byte of the request goes out, also with -k; an unverified certificate
// is refused first (exit 60).
TEST(PxfetchPasted, PinnedPublicKey) {
  if (std::string Why; NoTls(Why)) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  const std::string Pin = Tls.KeyPin(Tls.ServerCert());
  const std::string Zeros = "sha256//" + pxnet::EncodeBase64(std::string(32, '\0'));
  const std::string Other = Tls.KeyPin(Tls.CaFile());
  const std::string Refused = "public key does not match pinned public key";
  const std::string Ca = Tls.CaFile();
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::string ErrHas = "";
  } Rows[] = {
      {{"--cacert", Ca, "--pinnedpubkey", Pin}, 0},
      {{"--cacert", Ca, "--pinnedpubkey", Zeros}, 90, Refused},
      {{"--cacert", Ca, "--pinnedpubkey", Other}, 90, Refused},
      {{"--cacert", Ca, "--pinnedpubkey", Other + ";" + Pin}, 0},
      {{"--cacert", Ca, "--pinnedpubkey", Pin + ";" + Zeros}, 0},
      {{"--cacert", Ca, "--pinnedpubkey", Zeros + ";" + Other}, 90, Refused},
      {{"--cacert", Ca, "--pinnedpubkey", Pin.substr(0, Pin.size() - 1)}, 90, Refused},
      {{"--cacert", Ca, "--pinnedpubkey", Tls.ServerPublicKey()}, 0},
      {{"--cacert", Ca, "--pinnedpubkey", Tls.ServerPublicKeyDer()}, 0},
      {{"--cacert", Ca, "--pinnedpubkey", Tls.OtherPublicKey()}, 90, Refused},
      {{"--cacert", Ca, "--pinnedpubkey", "/nonexistent/key.pem"}, 90, Refused},
      {{"-k", "--pinnedpubkey", Pin}, 0},
      {{"-k", "--pinnedpubkey", Zeros}, 90, Refused},
      {{"--pinnedpubkey", Pin}, 60},
  };
  const std::string Reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  for (const auto& R : Rows) {
    SCOPED_TRACE(Words(R.Args));
    for (const bool Reference : Clients()) {
      SCOPED_TRACE(ClientName(Reference));
      pxtest::LibraryTlsServer Server(Tls.ServerCert(), Tls.ServerKey(), Reply);
      const auto Run = RunOneSide(Reference, {R.Args, "", R.Exit, ""}, "https://localhost:" + Server.Port() + "/p");
      EXPECT_EQ(Run.ExitCode, R.Exit) << Run.Err;
      EXPECT_EQ(Run.Out, R.Exit == 0 ? "ok" : "");
      EXPECT_THAT(Run.Err, HasSubstr(R.ErrHas));
      EXPECT_EQ(Server.Request().empty(), R.Exit != 0) << Server.Request();
    }
  }
}

}  // namespace
