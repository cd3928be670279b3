// pxfetch's cookies where users meet them: -c writes what servers set
// with its path, domain and flags, -b sends each cookie only where it
// belongs, a jar goes through -b jar -c jar whole, Secure cookies stay off
// plain http (also after -L from https), and a jar that cannot be written
// is left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cookie_wire.h"
#include "library_tls_server.h"
#include "programs.h"
#include "pxfetch_runs.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

using namespace pxtest::step;
using pxtest::CookieLineOf;
using pxtest::RunPxfetch;
using pxtest::ScriptedPeer;
using ::testing::HasSubstr;

namespace {

const std::string kEnd = "\r\n\r\n";
constexpr char kHead[] = "# Netscape HTTP Cookie File\n";

pxtest::PeerScript Exchange(const std::string& Text) { return {RecvUntil(kEnd), Send(Text), Close()}; }

// A folder of the test's own for its jar.
class PxfetchCookies : public ::testing::Test {
 protected:
  void WriteJar(const std::string& Text) const {
    std::FILE* File = std::fopen(FJar.c_str(), "wb");
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(std::fwrite(Text.data(), 1, Text.size(), File), Text.size());
    std::fclose(File);
  }

  pxtest::ScratchFolder FDir{std::string("pxfetch_cookies_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::string FJar = FDir.Path("jar.txt");
};

}  // namespace

// Runs one after the other on one jar: each run's address (its name
// resolved to the peer), whether it reads the jar, the Cookie line it
// sends, what its reply sets, and the jar's lines after it.
TEST_F(PxfetchCookies, EachRunSendsWhereTheCookiesBelongAndTheJarKeepsTheirScope) {
  struct TRun {
    const char* Address;
    bool ReadsJar;
    const char* Sent;
    std::vector<std::string> Set;
    const char* JarAdds;  // lines the jar gains
  };
  const std::vector<TRun> Runs = {
      {"www.example.test/ck/first", false, "",
       {"path=1; Path=/elsewhere", "dflt=2", "dom=3; Domain=example.test; Path=/", "sfx=4; Domain=test",
        "sec=5; Secure", "SID=6; Path=/", "sid=7; Path=/", "far=8; Domain=other.test"},
       "www.example.test\tFALSE\t/elsewhere\tFALSE\t0\tpath\t1\n"
       "www.example.test\tFALSE\t/ck\tFALSE\t0\tdflt\t2\n"
       ".example.test\tTRUE\t/\tFALSE\t0\tdom\t3\n"
       "www.example.test\tFALSE\t/\tFALSE\t0\tSID\t6\n"
       "www.example.test\tFALSE\t/\tFALSE\t0\tsid\t7\n"},
      {"www.example.test/ck/page", true, "dflt=2; dom=3; SID=6; sid=7", {}, ""},
      {"api.example.test/", true, "dom=3", {"sid=9"}, "api.example.test\tFALSE\t/\tFALSE\t0\tsid\t9\n"},
      {"www.example.test/elsewhere/x", true, "path=1; dom=3; SID=6; sid=7", {}, ""},
      {"www.example.test/ckx", true, "dom=3; SID=6; sid=7", {}, ""},
      {"example.test/", true, "dom=3", {}, ""},
      {"www.example.co.uk/", true, "", {"uk=10; Domain=co.uk", "ok=11; Domain=example.co.uk"},
       ".example.co.uk\tTRUE\t/\tFALSE\t0\tok\t11\n"},
  };
  std::vector<pxtest::PeerScript> Scripts;
  for (const TRun& Run : Runs) Scripts.push_back(Exchange(pxtest::SetCookieReply(Run.Set)));
  ScriptedPeer Peer(Scripts);
  const std::string Port = std::to_string(Peer.Port());
  std::string Jar = kHead;
  for (size_t i = 0; i < Runs.size(); ++i) {
    const std::string Address = Runs[i].Address;
    const std::string Host = Address.substr(0, Address.find('/'));
    std::vector<std::string> Args = {"-s", "--resolve", Host + ":" + Port + ":127.0.0.1", "-c", FJar};
    if (Runs[i].ReadsJar) Args.insert(Args.end(), {"-b", FJar});
    Args.push_back("http://" + Host + ":" + Port + Address.substr(Address.find('/')));
    const pxtest::ProgramRun Run = RunPxfetch(Args);
    ASSERT_EQ(Run.ExitCode, 0) << Address << ": " << Run.Err;
    EXPECT_EQ(CookieLineOf(Peer.Received(static_cast<int>(i))), Runs[i].Sent) << Address;
    Jar += Runs[i].JarAdds;
    EXPECT_EQ(pxtest::ReadFileBytes(FJar), Jar) << Address;
  }
}

// A jar goes through -b jar -c jar with every line: one name for several
// hosts, names differing in letter case, the Secure flag and expiry, the
// HttpOnly mark. A Secure cookie is not sent over http.
TEST_F(PxfetchCookies, AJarGoesThroughWhole) {
  const std::string Jar = std::string(kHead) +
                          "a.test\tFALSE\t/\tFALSE\t0\tsid\t1\n"
                          "b.test\tFALSE\t/\tFALSE\t0\tsid\t2\n"
                          "c.test\tFALSE\t/\tFALSE\t0\tsid\t3\n"
                          "d.test\tFALSE\t/\tFALSE\t0\tSID\t4\n"
                          "d.test\tFALSE\t/\tFALSE\t0\tsid\t5\n"
                          "127.0.0.1\tFALSE\t/\tTRUE\t4102444800\tsec\t6\n"
                          "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tplain\t7\n"
                          "localhost\tFALSE\t/\tFALSE\t0\tplain\t8\n";
  WriteJar(Jar);
  ScriptedPeer Peer({Exchange(pxtest::SetCookieReply({}))});
  const pxtest::ProgramRun Run = RunPxfetch({"-b", FJar, "-c", FJar, Peer.Url("/")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(CookieLineOf(Peer.Received(0)), "plain=7");
  EXPECT_EQ(pxtest::ReadFileBytes(FJar), Jar);
}

// A Secure cookie set over https goes with no request over http: not
// after -L leads from https to http on the same host.
TEST_F(PxfetchCookies, SecureCookiesStayOffHttpAfterARedirect) {
  if (const std::string Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  const pxtest::TlsMaterial& Tls = pxtest::TestTls();
  ScriptedPeer Plain({Exchange(pxtest::SetCookieReply({}))});
  const std::string PlainUrl = "http://localhost:" + std::to_string(Plain.Port()) + "/after";
  pxtest::LibraryTlsServer Login(Tls.ServerCert(), Tls.ServerKey(),
                                 "HTTP/1.0 302 Found\r\nSet-Cookie: s=1; Secure\r\nSet-Cookie: p=2\r\n"
                                 "Location: " + PlainUrl + "\r\nContent-Length: 0\r\n\r\n");
  const pxtest::ProgramRun Run =
      RunPxfetch({"-s", "-L", "--cacert", Tls.CaFile(), "-c", FJar, "https://localhost:" + Login.Port() + "/login"});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_EQ(CookieLineOf(Plain.Received(0)), "p=2");
  EXPECT_EQ(pxtest::ReadFileBytes(FJar), std::string(kHead) +
                                             "localhost\tFALSE\t/\tTRUE\t0\ts\t1\n"
                                             "localhost\tFALSE\t/\tFALSE\t0\tp\t2\n");
}

// A jar larger than the file-size limit pxfetch runs under: the new jar
// cannot be written, the old one stays whole, and the run still succeeds
// with a warning, as other clients do.
TEST_F(PxfetchCookies, AJarThatCannotBeWrittenStaysWhole) {
  std::string Jar = kHead;
  for (int i = 0; i < 200; ++i)
    Jar += "site" + std::to_string(i) + ".test\tFALSE\t/\tFALSE\t0\tsid" + std::to_string(i) + "\t" +
           std::string(100, 'v') + "\n";
  WriteJar(Jar);
  ASSERT_GT(Jar.size(), 20000u);
  ScriptedPeer Peer({Exchange(pxtest::SetCookieReply({"new=1"}))});
  // SIGXFSZ ignored, the size limit in blocks of 512 bytes.
  std::vector<std::string> Command = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$@\"", "sh"};
  const std::vector<std::string> Pxfetch = pxtest::PxfetchCommand({}, {"-b", FJar, "-c", FJar, Peer.Url("/")});
  Command.insert(Command.end(), Pxfetch.begin(), Pxfetch.end());
  const pxtest::ProgramRun Run = pxtest::RunProgram(Command);
  EXPECT_EQ(Run.ExitCode, 0) << Run.Err;
  EXPECT_THAT(Run.Err, HasSubstr("pxfetch: warning: cannot write the cookie jar '" + FJar + "'"));
  EXPECT_EQ(pxtest::ReadFileBytes(FJar), Jar);
  EXPECT_THAT(FDir.Names(), ::testing::ElementsAre("jar.txt"));
}
