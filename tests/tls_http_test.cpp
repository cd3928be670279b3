// https through the HTTP client and pxfetch against real TLS servers on
// loopback (`openssl s_server`, nginx): trust, server names, refused
// certificates, time-outs, and a process without OpenSSL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "nginx_server.h"
#include "pxnet/httpclient.h"
#include "pxnet/tls_library.h"
#include "pxnet/tls_openssl.h"
#include "programs.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

namespace {

using namespace pxnet;
using pxtest::OpenSslServer;
using pxtest::TestTls;
using pxtest::TlsMaterial;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

const std::string kPage = "<html>\r\n<p>over TLS</p>\r\n</html>\r\n";

class TlsHttp : public ::testing::Test {
 protected:
  // The modules are started before IsSSLloaded is asked, since loading OpenSSL is part of that
  // start-up. A skip here keeps the test body from running, so a machine without the tools or
  // libraries reports skipped tests, not failures.
  void SetUp() override {
    if (const std::string Why = TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
    EnsureNetModules();
    if (!IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  }
};

// Makes the test CA one of the platform's trusted certificates for the
// span of a test, as a user would with SSL_CERT_FILE.
class TrustTestCaThroughEnvironment {
 public:
  TrustTestCaThroughEnvironment() {
    // The old value is copied into a string because the setenv that follows may overwrite or free
    // what getenv pointed to.
    if (const char* Old = getenv("SSL_CERT_FILE")) FOld = Old;
    setenv("SSL_CERT_FILE", TestTls().CaFile().c_str(), 1);
  }
  ~TrustTestCaThroughEnvironment() {
    // An FOld that holds an empty string means the variable was set to nothing, and that is put
    // back as such; a variable that was absent is unset.
    if (FOld)
      setenv("SSL_CERT_FILE", FOld->c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
  }

 private:
  std::optional<std::string> FOld;
};

std::unique_ptr<OpenSslServer> StartSServer(OpenSslServer::Config Config) {
  auto Server = std::make_unique<OpenSslServer>(std::move(Config));
  Server->AddFile("page.html", kPage);
  EXPECT_TRUE(Server->Start()) << Server->Error();
  return Server;
}

std::string Body(THTTPClient& Http) {
  // The size is passed explicitly so that zero bytes, which the large nginx body contains, do not
  // cut the string short.
  return std::string(Http.Document().Memory(), static_cast<size_t>(Http.Document().Size()));
}

TEST_F(TlsHttp, HttpGetTextFetchesFromOpenSslServerTrustedThroughTheEnvironment) {
  auto Server = StartSServer({TestTls().ServerCert(), TestTls().ServerKey(), "", "", ""});
  // HttpGetText offers no client object to set a CA file on, so trust has to come from the
  // environment.
  TrustTestCaThroughEnvironment Trust;
  TStringList Lines;
  ASSERT_TRUE(HttpGetText(Server->Url("localhost", "/page.html"), Lines)) << Server->Output();
  EXPECT_EQ(Lines.Text(), kPage);
}

TEST_F(TlsHttp, ServerNameReachesTheServer) {
  // Only a client that sends the name "localhost" gets the certificate
  // for localhost; everyone else gets one for another name.
  auto Server = StartSServer({TestTls().WrongNameCert(), TestTls().ServerKey(), "localhost",
                              TestTls().ServerCert(), TestTls().ServerKey()});
  const struct {
    const char* Host;
    // An IP address is not sent as a server name, so the second row gets the default certificate.
    // Its issuer is trusted, and the mismatch reported is for the address, which shows that the
    // client checks an IP address as such and not as a host name.
    bool Fetched;
  } Rows[] = {{"localhost", true}, {"127.0.0.1", false}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Host);
    THTTPClient Http;
    Http.Sock()->SSL()->SetCertCAFile(TestTls().CaFile());
    EXPECT_EQ(Http.HTTPMethod("GET", Server->Url(Row.Host, "/page.html")), Row.Fetched)
        << Http.Sock()->LastErrorDesc();
    if (Row.Fetched) {
      EXPECT_EQ(Body(Http), kPage);
    } else {
      EXPECT_THAT(Http.Sock()->LastErrorDesc(), HasSubstr("IP address mismatch"));
    }
  }
}

TEST_F(TlsHttp, UntrustworthyCertificatesFailWithVerificationAndPassWithout) {
  const struct {
    const char* Name;
    std::string Cert;
    const char* Reason;
  } Rows[] = {
      {"other name", TestTls().WrongNameCert(), "hostname mismatch"},
      {"unknown CA", TestTls().UnknownCaCert(), "unable to get local issuer certificate"},
      {"expired", TestTls().ExpiredCert(), "certificate has expired"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    auto Server = StartSServer({Row.Cert, TestTls().ServerKey(), "", "", ""});
    for (const bool Verify : {true, false}) {
      THTTPClient Http;
      Http.Sock()->SSL()->SetCertCAFile(TestTls().CaFile());
      Http.Sock()->SSL()->SetVerifyCert(Verify);
      const bool Fetched = Http.HTTPMethod("GET", Server->Url("localhost", "/page.html"));
      EXPECT_EQ(Fetched, !Verify) << Http.Sock()->LastErrorDesc();
      if (Verify) {
        // The handshake failed before any HTTP reply could arrive, so this 500 is the client's own
        // result code, not the server's.
        EXPECT_EQ(Http.ResultCode(), 500);
        EXPECT_EQ(Http.Sock()->LastError(), WSASYSNOTREADY);
        EXPECT_EQ(Http.Sock()->LastErrorDesc(), std::string("certificate verify failed: ") + Row.Reason);
      } else {
        EXPECT_EQ(Body(Http), kPage);
      }
    }
  }
}

// nginx over TLS, addressed by IP (checked against the certificate's IP
// entry): a large body by length, then a small one on the same connection.
TEST_F(TlsHttp, NginxServesLargeAndSmallBodiesOverOneKeptConnection) {
  if (const std::string Why = pxtest::NginxServer::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
  std::string Large(8 * 1024 * 1024 + 3, '\0');
  // The bytes start 0, 187, 119 and the pattern repeats only after 2 MiB, so data that is lost,
  // doubled or moved by less than that does not match.
  for (size_t I = 0; I < Large.size(); ++I) Large[I] = static_cast<char>((I * 2654435761u) >> 13);
  pxtest::NginxServer Nginx;
  Nginx.EnableTls(TestTls().ServerChain(), TestTls().ServerKey());
  Nginx.AddFile("large.bin", Large);
  Nginx.AddFile("small.txt", "small");
  ASSERT_TRUE(Nginx.Start()) << Nginx.Error();

  THTTPClient Http;
  // HTTP/1.1 keeps a connection open by default, which the single connect counted below relies on.
  Http.SetProtocol("1.1");
  Http.Sock()->SSL()->SetCertCAFile(TestTls().CaFile());
  int Connects = 0;
  Http.Sock()->SetOnStatus([&](TBlockSocket*, THookSocketReason Reason, const std::string&) {
    if (Reason == HR_Connect) ++Connects;
  });
  ASSERT_TRUE(Http.HTTPMethod("GET", Nginx.Url("/large.bin"))) << Http.Sock()->LastErrorDesc();
  EXPECT_EQ(Http.ResultCode(), 200);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 8 MiB of binary data.
  EXPECT_TRUE(Body(Http) == Large);
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Nginx.Url("/small.txt"))) << Http.Sock()->LastErrorDesc();
  EXPECT_EQ(Body(Http), "small");
  EXPECT_EQ(Connects, 1);
}

TEST_F(TlsHttp, SilentServerFailsTheFetchWithinTheClientTimeout) {
  using namespace pxtest::step;
  pxtest::ScriptedPeer Peer({{Sleep(3000)}});
  THTTPClient Http;
  // The peer is silent for 3000 ms, ten times this limit, so the client's own time-out comes first
  // and the error is WSAETIMEDOUT rather than that of a closed connection.
  Http.SetTimeout(300);
  const auto Start = Clock::now();
  EXPECT_FALSE(Http.HTTPMethod("GET", "https://" + Peer.Authority() + "/"));
  EXPECT_EQ(Http.Sock()->LastError(), WSAETIMEDOUT);
  EXPECT_LT(Clock::now() - Start, std::chrono::seconds(4));
}

// Runs pxfetch with Args (a shell word list) without the test's trusted CA
// settings; its exit status and both output streams together.
std::pair<int, std::string> RunPxfetch(const std::string& Args) {
  // Args go to the shell unquoted so that several options split into words; paths and URLs in them
  // must need no quoting. Both CA variables are removed because an inherited value could make the
  // fetch without options succeed.
  const pxtest::ProgramRun Run = pxtest::RunShell(
      "env -u SSL_CERT_FILE -u SSL_CERT_DIR " PXNET_TOOLS_DIR "/pxfetch " + Args + " 2>&1", 30000);
  return {Run.ExitCode, Run.Out};
}

TEST_F(TlsHttp, PxfetchTrustsACaFileOrSkipsVerificationWhenAsked) {
  auto Server = StartSServer({TestTls().ServerCert(), TestTls().ServerKey(), "", "", ""});
  const std::string Url = Server->Url("localhost", "/page.html");
  // The table is built after the server starts because the expected message contains its port;
  // 10091 in that message is WSASYSNOTREADY.
  const struct {
    std::string Options;
    int Exit;
    std::string Output;
  } Rows[] = {
      {"--cacert " + TestTls().CaFile(), 0, kPage},
      {"-k", 0, kPage},
      {"--insecure", 0, kPage},
      {"", 60,  // certificate verification failed
       "pxfetch: error 10091: certificate verify failed: unable to get local issuer certificate "
       "(localhost port " + std::to_string(Server->Port()) + ")\n"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Options);
    const auto [Exit, Output] = RunPxfetch(Row.Options + " " + Url);
    EXPECT_EQ(Exit, Row.Exit);
    // Comparing the merged output whole also proves that a successful fetch writes nothing to
    // stderr.
    EXPECT_EQ(Output, Row.Output);
  }
}

// With the library names pointing nowhere the start-up leaves TSSLNone in
// place, and https fails at the TLS step as in a build without TLS.
TEST(TlsWithoutLibrary, HttpsFailsAsNotCompiledWhenOpenSslCannotLoad) {
  EnsureNetModules();
  // These names are shared by the whole process, so they are copied here and restored at the end;
  // otherwise later tests in the same run would find no TLS.
  const std::string Saved[] = {DLLSSLName, DLLSSLName2, DLLUtilName};
  // Shutdown comes before the new names are set, so that the start-up below has to load by name
  // again instead of keeping the library already loaded.
  TlsOpenSSLShutdown();
  DLLSSLName = "libpxnet-missing-ssl.so.0";
  DLLSSLName2 = "libpxnet-missing-ssl.so.1";
  DLLUtilName = "libpxnet-missing-crypto.so.0";
  TlsOpenSSLStartup();

  EXPECT_FALSE(IsSSLloaded());
  {
    using namespace pxtest::step;
    pxtest::ScriptedPeer Peer({{Close()}});
    THTTPClient Http;
    EXPECT_EQ(Http.Sock()->SSL()->LibName(), "ssl_none");
    EXPECT_FALSE(Http.HTTPMethod("GET", "https://" + Peer.Authority() + "/"));
    EXPECT_EQ(Http.Sock()->LastError(), WSASYSNOTREADY);
    EXPECT_EQ(Http.Sock()->LastErrorDesc(), "SSL/TLS support is not compiled!");
  }

  TlsOpenSSLShutdown();
  DLLSSLName = Saved[0];
  DLLSSLName2 = Saved[1];
  DLLUtilName = Saved[2];
  TlsOpenSSLStartup();
  TTCPBlockSocket After;
  // On a machine without OpenSSL the restored names fail to load as well, so either layer can be
  // the right one here.
  EXPECT_EQ(After.SSL()->LibName(), IsSSLloaded() ? "tls_openssl" : "ssl_none");
}

}  // namespace
