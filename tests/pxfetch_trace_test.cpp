// -v, --trace and --trace-ascii side by side with the reference client,
// where it is installed: the same events in the same order, the same
// notes, the reply's bytes dumped alike, and each client's request dumped
// as the server received it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "pxfetch_runs.h"
#include "pxnet/textutil.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

namespace {

using namespace pxtest::step;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kEnd = "\r\n\r\n";
const char* const kReferenceClient = "/usr/bin/curl";

bool HaveReference() { return access(kReferenceClient, X_OK) == 0; }

// Notes only the reference client makes, about its own connection cache.
bool ReferenceOnlyNote(const std::string& Text) {
  return Text.starts_with("Found bundle for host") || Text.starts_with("Can not multiplex");
}

// One event of a trace file: its title line without the time, the rows
// after it, and the bytes they show (with --trace-ascii its text, rows
// joined by LF).
struct Event {
  std::string Title;
  std::string Rows;
  std::string Bytes;
  bool Timed = false;
};

std::string RowBytes(const std::string& Row, bool Hex) {
  const std::string Data = Row.substr(Row.find(": ") + 2);
  if (!Hex) return Data + "\n";
  // At most 16 columns of hex: the text column after them may begin
  // with letters that read as hex ("e: application").
  std::string Bytes;
  for (size_t At = 0; At < 16 * 3 && At + 3 <= Data.size() && Data[At + 2] == ' ' && std::isxdigit(Data[At]);
       At += 3)
    Bytes += static_cast<char>(std::stoi(Data.substr(At, 2), nullptr, 16));
  return Bytes;
}

std::vector<Event> ParseTrace(const std::string& Text, bool Hex) {
  static const std::regex Time("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} ");
  std::vector<Event> Events;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) {
    std::smatch Stamp;
    const bool Timed = std::regex_search(Line, Stamp, Time);
    const std::string Rest = Timed ? Line.substr(Stamp.length()) : Line;
    if (Rest.starts_with("== Info: ") || Rest.starts_with("=> ") || Rest.starts_with("<= ")) {
      Events.push_back({Rest, "", "", Timed});
    } else if (!Events.empty()) {
      Events.back().Rows += Line + "\n";
      Events.back().Bytes += RowBytes(Line, Hex);
    }
  }
  return Events;
}

// A data event's pieces depend on how the reads fell: those of one kind
// in a row count as one.
std::vector<Event> MergeData(const std::vector<Event>& Events) {
  std::vector<Event> Merged;
  for (const Event& E : Events) {
    const bool Data = E.Title.find(" data, ") != std::string::npos;
    if (Data && !Merged.empty() && Merged.back().Title.starts_with(E.Title.substr(0, E.Title.find(',')))) {
      Merged.back().Bytes += E.Bytes;
      continue;
    }
    Merged.push_back(E);
  }
  for (Event& E : Merged) {
    if (E.Title.find(" data, ") == std::string::npos) continue;
    E.Title = E.Title.substr(0, E.Title.find(','));
    E.Rows.clear();
  }
  return Merged;
}

std::string WithoutPort(const std::string& Text, int Port) {
  return pxnet::ReplaceString(Text, std::to_string(Port), "PORT");
}

struct Row {
  const char* Name;
  std::vector<std::string> Args;
  std::string Reply;
  int Requests = 1;  // addresses fetched over one connection
};

// The scripted server: the reply to each request, then it waits for the
// client to close, so that the connection is still open when the client
// decides whether to keep it.
pxtest::PeerScript Serve(const Row& R) {
  pxtest::PeerScript Script;
  for (int I = 0; I < R.Requests; ++I) {
    Script.push_back(RecvUntil(kEnd));
    if (!R.Args.empty() && R.Args.front() == "-d") Script.push_back(RecvBytes(R.Args[1].size()));
    Script.push_back(Send(R.Reply));
  }
  Script.push_back(RecvUntil(kEnd, 10000));
  return Script;
}

struct Side {
  std::vector<Event> Events;
  std::string Err;
  std::string Received;
  int Port = 0;
};

Side RunSide(bool Reference, const Row& R, const std::vector<std::string>& Style) {
  pxtest::ScriptedPeer Peer({Serve(R)});
  // Tests run side by side in processes of their own.
  const std::string File = ::testing::TempDir() + "pxfetch_trace_out_" + std::to_string(getpid());
  std::remove(File.c_str());
  std::vector<std::string> Args = {"-sS", "--http1.1", "-o", "/dev/null"};
  for (const std::string& Word : Style) Args.push_back(Word == "FILE" ? File : Word);
  Args.insert(Args.end(), R.Args.begin(), R.Args.end());
  for (int I = 0; I < R.Requests; ++I) Args.push_back(Peer.Url("/t" + std::to_string(I)));
  if (Reference) Args.insert(Args.begin(), kReferenceClient);
  const auto Run = Reference ? pxtest::RunProgram(Args) : pxtest::RunPxfetch(Args);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  Side S{ParseTrace(pxtest::ReadFileBytes(File), Style.front() == "--trace"), Run.Err, Peer.Received(0),
         Peer.Port()};
  std::remove(File.c_str());
  return S;
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello";

// Every byte value once, then lines of text of several lengths.
std::string BinaryReply() {
  std::string Body;
  for (int Byte = 0; Byte < 256; ++Byte) Body += static_cast<char>(Byte);
  Body += "ab\r\ncd\r\n" + std::string(70, 'x') + "\r\n";
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> Table = {
      {"a reply kept open", {}, kOk},
      {"a body sent", {"-d", "x=1&y=22"}, kOk},
      {"a reply that closes", {}, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"},
      {"an HTTP/1.0 reply", {"--http1.0"}, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {"an interim reply", {}, "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" + kOk},
      {"a chunked body", {},
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"},
      {"a reused connection", {}, kOk, 2},
      {"an error status", {}, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno\n"},
      {"a binary body", {}, BinaryReply()},
  };
  return Table;
}

// The request's header blocks as the server received them, one after the
// other, without their bodies.
std::vector<std::string> RequestHeads(const std::string& Received) {
  std::vector<std::string> Heads;
  for (size_t From = 0, End; (End = Received.find(kEnd, From)) != std::string::npos;) {
    const size_t Start = Received.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", From);
    Heads.push_back(Received.substr(Start, End + kEnd.size() - Start));
    From = End + kEnd.size();
  }
  return Heads;
}

// Each client's trace of the same exchange: the same events in the same
// order and the same notes; the reply's events dumped alike, row for row;
// each request header dumped as the server received it.
TEST(PxfetchTrace, EventsAsTheReferenceClientTracesThem) {
  if (!HaveReference()) GTEST_SKIP() << "no reference client";
  const std::vector<std::vector<std::string>> Styles = {
      {"--trace", "FILE"}, {"--trace-ascii", "FILE"}, {"--trace", "FILE", "--trace-time"}};
  for (const Row& R : Rows()) {
    for (const auto& Style : Styles) {
      SCOPED_TRACE(std::string(R.Name) + " " + Style.front() + (Style.size() > 2 ? " --trace-time" : ""));
      const Side Ours = RunSide(false, R, Style);
      const Side Theirs = RunSide(true, R, Style);
      std::vector<Event> A = MergeData(Ours.Events), B;
      for (const Event& E : MergeData(Theirs.Events))
        if (!ReferenceOnlyNote(E.Title.substr(E.Title.find(": ") + 2))) B.push_back(E);
      ASSERT_FALSE(A.empty());
      const std::vector<std::string> Heads = RequestHeads(Ours.Received);
      size_t Head = 0;
      ASSERT_EQ(A.size(), B.size());
      for (size_t I = 0; I < A.size(); ++I) {
        SCOPED_TRACE(B[I].Title);
        EXPECT_EQ(A[I].Timed, Style.size() > 2);
        EXPECT_EQ(B[I].Timed, Style.size() > 2);
        if (A[I].Title.starts_with("=> Send header")) {
          ASSERT_TRUE(B[I].Title.starts_with("=> Send header")) << A[I].Title;
          ASSERT_LT(Head, Heads.size());
          const std::string& Sent = Heads[Head++];
          char Title[64];
          std::snprintf(Title, sizeof Title, "=> Send header, %zu bytes (0x%zx)", Sent.size(), Sent.size());
          EXPECT_EQ(A[I].Title, Title);
          if (Style.front() == "--trace") {
            EXPECT_EQ(A[I].Bytes, Sent);
          }
          continue;
        }
        EXPECT_EQ(WithoutPort(A[I].Title, Ours.Port), WithoutPort(B[I].Title, Theirs.Port));
        EXPECT_EQ(A[I].Rows, B[I].Rows);
        EXPECT_EQ(A[I].Bytes, B[I].Bytes);
      }
      EXPECT_EQ(Head, Heads.size());
    }
  }
}

// -v: the same "* " notes, the same reply lines after "< " and data
// notes as the reference client; each request line after "> " as sent.
TEST(PxfetchTrace, VerboseLinesAsTheReferenceClientWritesThem) {
  for (const Row& R : Rows()) {
    SCOPED_TRACE(R.Name);
    std::vector<std::string> Lines[2];
    for (const bool Reference : {false, true}) {
      if (Reference && !HaveReference()) continue;
      const Side S = RunSide(Reference, R, {"-v"});
      std::istringstream In(S.Err);
      std::string Request;
      for (std::string Line; std::getline(In, Line);) {
        if (Line.starts_with("> ")) {
          Request += Line.substr(2) + "\n";
        } else if (!ReferenceOnlyNote(Line.substr(2))) {
          Lines[Reference].push_back(WithoutPort(Line, S.Port));
        }
      }
      std::string Heads;
      for (const std::string& Head : RequestHeads(S.Received)) Heads += Head;
      EXPECT_EQ(Request, Heads) << (Reference ? "reference" : "pxfetch");
    }
    EXPECT_THAT(Lines[0], ::testing::Contains("* Connected to 127.0.0.1 (127.0.0.1) port PORT (#0)"));
    if (HaveReference()) {
      EXPECT_EQ(Lines[0], Lines[1]);
    }
  }
}

// The last of -v, --trace and --trace-ascii wins, and a later one says
// that it overrides an earlier one.
TEST(PxfetchTrace, TheLastOfVerboseAndTraceWins) {
  const std::string File = ::testing::TempDir() + "pxfetch_trace_last_" + std::to_string(getpid());
  struct Case {
    std::vector<std::string> Args;
    bool FileWritten;
    bool VerboseShown;
    const char* Warning;  // or nullptr
  };
  const Case Cases[] = {
      {{"-v", "--trace-ascii", File}, true, false, "--trace-ascii overrides an earlier trace/verbose option"},
      {{"-v", "--trace", File}, true, false, "--trace overrides an earlier trace/verbose option"},
      {{"--trace", File, "-v"}, false, true, "-v, --verbose overrides an earlier trace/verbose option"},
      {{"--trace", File, "--trace-ascii", File}, true, false,
       "--trace-ascii overrides an earlier trace/verbose option"},
      {{"--trace-ascii", File, "--trace-ascii", File}, true, false, nullptr},
      {{"-v", "-v"}, false, true, nullptr},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(pxnet::ReplaceString(C.Args.front() + " " + C.Args.back(), File, "FILE"));
    for (const bool Reference : {false, true}) {
      if (Reference && !HaveReference()) continue;
      SCOPED_TRACE(Reference ? "reference" : "pxfetch");
      std::remove(File.c_str());
      pxtest::ScriptedPeer Peer({{RecvUntil(kEnd), Send(kOk), Close()}});
      std::vector<std::string> Args = C.Args;
      Args.insert(Args.end(), {"-o", "/dev/null", Peer.Url("/")});
      if (Reference) Args.insert(Args.begin(), kReferenceClient);
      const auto Run = Reference ? pxtest::RunProgram(Args) : pxtest::RunPxfetch(Args);
      EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
      const std::string Trace = pxtest::ReadFileBytes(File);
      EXPECT_EQ(Trace.find("== Info: Connected to") != std::string::npos, C.FileWritten) << Trace;
      EXPECT_EQ(Run.Err.find("\n> GET / HTTP/1.") != std::string::npos, C.VerboseShown) << Run.Err;
      if (C.Warning != nullptr) {
        EXPECT_THAT(Run.Err, HasSubstr(C.Warning));
      } else {
        EXPECT_THAT(Run.Err, Not(HasSubstr("overrides")));
      }
    }
  }
  std::remove(File.c_str());
}

// Over TLS, -v tells the session and the server certificate in the
// reference client's words: each such line of pxfetch's is one of its
// lines, in the same order.
TEST(PxfetchTrace, VerboseTellsTheTlsSessionAsTheReferenceClient) {
  if (auto Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  pxtest::OpenSslServer Server(Tls.ServerCert(), Tls.ServerKey());
  Server.AddFile("page.html", "<p>hi</p>");
  ASSERT_TRUE(Server.Start()) << Server.Error();
  struct Case {
    std::vector<std::string> Args;
    std::string Verified;
  };
  const Case Cases[] = {
      {{"--cacert", Tls.CaFile()}, "*  SSL certificate verify ok."},
      {{"-k"},
       "*  SSL certificate verify result: unable to get local issuer certificate (20), continuing anyway."},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Args.front());
    std::vector<std::string> Args = C.Args;
    Args.insert(Args.end(), {"-sS", "-v", "-o", "/dev/null", Server.Url("localhost", "/page.html")});
    const auto Ours = pxtest::RunPxfetch(Args);
    EXPECT_EQ(Ours.ExitCode, 0) << Ours.Err;
    std::vector<std::string> Notes;
    std::istringstream In(Ours.Err);
    for (std::string Line; std::getline(In, Line);)
      if (Line.starts_with("* SSL") || Line.starts_with("* Server certificate") ||
          (Line.starts_with("*  ") && Line[3] != ' '))
        Notes.push_back(Line);
    ASSERT_EQ(Notes.size(), 7u) << Ours.Err;
    EXPECT_THAT(Notes[0], ::testing::MatchesRegex("\\* SSL connection using TLSv1\\.[23] / [A-Z0-9_-]+"));
    EXPECT_EQ(Notes[2], "*  subject: C=CZ; O=pxnet tests; CN=localhost");
    EXPECT_EQ(Notes[5], "*  issuer: CN=pxnet test CA");
    EXPECT_EQ(Notes[6], C.Verified);
    if (!HaveReference()) continue;
    Args.insert(Args.begin(), kReferenceClient);
    const auto Theirs = pxtest::RunProgram(Args);
    EXPECT_EQ(Theirs.ExitCode, 0) << Theirs.Err;
    size_t From = 0;
    for (const std::string& Line : Notes) {
      From = Theirs.Err.find(Line + "\n", From);
      ASSERT_NE(From, std::string::npos) << Line << "\n" << Theirs.Err;
    }
  }
}

}  // namespace
