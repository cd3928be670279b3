// With OpenSSL's DLLs beside the program: the binding loads them by the
// names of its settings, and TLS works between the library's own server
// and client sockets on loopback, verifying against the test CA. The
// certificates are made on the building machine (make_tls_material.sh);
// PXTEST_TLS_DIR names their folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "openssl_binding.h"
#include "pxnet/tls_openssl.h"
#include "library_tls_server.h"

namespace {

using namespace pxnet;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Material(const std::string& Name) {
  const char* Dir = std::getenv("PXTEST_TLS_DIR");
  return std::string(Dir != nullptr ? Dir : "") + "/" + Name;
}

class TlsDlls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PXTEST_TLS_DIR"), nullptr) << "PXTEST_TLS_DIR names no folder";
    EnsureNetModules();
    ASSERT_TRUE(IsSSLloaded()) << "OpenSSL's DLLs did not load";
  }
};

// Every test leaves the binding loaded under the default names, as the
// sockets of the other tests expect it.
class TlsDllNames : public TlsDlls {
 protected:
  void SetUp() override {
    TlsDlls::SetUp();
    FSaved[0] = DLLSSLName;
    FSaved[1] = DLLSSLName2;
    FSaved[2] = DLLUtilName;
  }
  void TearDown() override {
    DestroySSLInterface();
    DLLSSLName = FSaved[0];
    DLLSSLName2 = FSaved[1];
    DLLUtilName = FSaved[2];
    EXPECT_TRUE(InitSSLInterface());
  }
  static void UseNames(const std::string& Ssl, const std::string& Ssl2, const std::string& Util) {
    DestroySSLInterface();
    DLLSSLName = Ssl;
    DLLSSLName2 = Ssl2;
    DLLUtilName = Util;
  }

 private:
  std::string FSaved[3];
};

// The DLLs built for this system; a 64-bit build finds its own under the
// names tried after the settings' (the 32-bit build's).
#if defined(_WIN64)
constexpr const char* kSslDll = "libssl-3-x64.dll";
constexpr const char* kCryptoDll = "libcrypto-3-x64.dll";
#else
constexpr const char* kSslDll = "libssl-3.dll";
constexpr const char* kCryptoDll = "libcrypto-3.dll";
#endif

TEST_F(TlsDllNames, TheDefaultNamesLoadOpenSsl3sDllsForThisBuild) {
  EXPECT_EQ(DLLSSLName, "libssl-3.dll");
  EXPECT_EQ(DLLUtilName, "libcrypto-3.dll");
  // Windows reports the full path of each loaded file.
  EXPECT_THAT(SSLLibFile, EndsWith(std::string("\\") + kSslDll));
  EXPECT_THAT(SSLUtilFile, EndsWith(std::string("\\") + kCryptoDll));
  TTCPBlockSocket Sock;
  EXPECT_EQ(Sock.SSL()->LibName(), "tls_openssl");
  EXPECT_THAT(Sock.SSL()->LibVersion(), StartsWith("OpenSSL 3"));
}

TEST_F(TlsDllNames, TheSecondSslNameIsTriedWhenTheFirstDoesNotLoad) {
  UseNames("pxnet-missing-ssl.dll", kSslDll, kCryptoDll);
  ASSERT_TRUE(InitSSLInterface());
  EXPECT_THAT(SSLLibFile, EndsWith(kSslDll));
}

// When the settings' names do not load, the fallback names are tried: a
// 64-bit build finds its DLLs under them, a 32-bit one finds nothing (the
// older OpenSSL's DLLs are not here) and is left with nothing loaded.
TEST_F(TlsDllNames, NamesThatDoNotLoadLeaveItToTheFallbackNames) {
#if defined(_WIN64)
  constexpr bool kFallbackLoads = true;
#else
  constexpr bool kFallbackLoads = false;
#endif
  const struct {
    const char* Why;
    std::string Ssl, Ssl2, Util;
  } Cases[] = {
      {"no SSL library under either name", "pxnet-missing-ssl.dll", "", kCryptoDll},
      {"no crypto library", kSslDll, kSslDll, "pxnet-missing-crypto.dll"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    UseNames(Case.Ssl, Case.Ssl2, Case.Util);
    SSLLibFile.clear();
    SSLUtilFile.clear();
    EXPECT_EQ(InitSSLInterface(), kFallbackLoads);
    if (kFallbackLoads) {
      EXPECT_THAT(SSLLibFile, EndsWith(std::string("\\") + kSslDll));
      EXPECT_THAT(SSLUtilFile, EndsWith(std::string("\\") + kCryptoDll));
    } else {
      EXPECT_EQ(SSLLibHandle, nullptr);
      EXPECT_EQ(SSLUtilHandle, nullptr);
    }
  }
}

std::string Body() {
  std::string Bytes(1024 * 1024 + 7, '\0');
  for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<char>((I * 7919) >> 3);
  return Bytes;
}

std::string Response(const std::string& Content) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Content.size()) +
         "\r\nConnection: close\r\n\r\n" + Content;
}

TEST_F(TlsDlls, HttpsFetchTrustingTheTestCaArrivesByteForByte) {
  const std::string Content = Body();
  for (const char* Host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(Host);
    pxtest::LibraryTlsServer Server(Material("server.pem"), Material("server.key"), Response(Content));
    THTTPClient Http;
    Http.SetTimeout(10000);
    Http.Sock()->SSL()->SetCertCAFile(Material("ca.pem"));
    ASSERT_TRUE(Http.HTTPMethod("GET", std::string("https://") + Host + ":" + Server.Port() + "/blob"))
        << Http.Sock()->LastErrorDesc();
    EXPECT_EQ(Http.ResultCode(), 200);
    EXPECT_TRUE(Http.Document().DataString() == Content) << Http.Document().Size() << " bytes";
    EXPECT_THAT(Server.Request(), StartsWith("GET /blob HTTP/1.0\r\n"));
  }
}

TEST_F(TlsDlls, UntrustworthyCertificatesAreRefusedBeforeAnyRequest) {
  const struct {
    const char* Why;
    const char* Cert;
    const char* Reason;
  } Cases[] = {
      {"certificate for another name", "wrong-name.pem", "hostname mismatch"},
      {"certificate from an unknown CA", "unknown-ca.pem", "unable to get local issuer certificate"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    pxtest::LibraryTlsServer Server(Material(Case.Cert), Material("server.key"), Response("secret"));
    THTTPClient Http;
    Http.SetTimeout(10000);
    Http.Sock()->SSL()->SetCertCAFile(Material("ca.pem"));
    EXPECT_FALSE(Http.HTTPMethod("GET", "https://localhost:" + Server.Port() + "/secret"));
    EXPECT_EQ(Http.Sock()->LastError(), WSASYSNOTREADY);
    EXPECT_THAT(Http.Sock()->LastErrorDesc(), StartsWith("certificate verify failed: "));
    EXPECT_THAT(Http.Sock()->LastErrorDesc(), HasSubstr(Case.Reason));
    EXPECT_EQ(Http.Document().DataString(), "");
    EXPECT_EQ(Server.Request(), "");
  }
}

}  // namespace
