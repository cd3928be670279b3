// The TLS layer between the library's own client and server sockets on
// loopback: server key material in every form, client verification, the
// peer queries, the ways a TLS connection ends, and bounded waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binding_guards.h"
#include "pxnet/blocksock.h"
#include "pxnet/codec.h"
#include "pxnet/httpclient.h"
#include "pxnet/tls_openssl.h"
#include "sockapi_binding.h"
#include "scripted_peer.h"
#include "tls_fixtures.h"

namespace {

using namespace pxnet;
using pxtest::TestTls;
using pxtest::TlsMaterial;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

using SslSetup = std::function<void(TCustomSSL&)>;
using ServeBody = std::function<void(TTCPBlockSocket&)>;

// Generous bound for operations that must end by a time-out of 300 ms.
constexpr auto kTimeoutBound = std::chrono::seconds(4);
constexpr int kShortTlsTimeout = 300;

class TlsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string Why = TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
    EnsureNetModules();
    if (!IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
    // The certificates are made before any peer starts its script or any
    // time limit runs: making them takes seconds on a busy machine.
    TestTls();
  }
};

// One connection served on a thread by the library's own server socket:
// Listen, Accept, then the TLS server handshake on the accepted socket.
class LibraryServer {
 public:
  LibraryServer(SslSetup Setup, ServeBody Body) {
    FListener.Bind(cLocalhost, "0");
    FListener.Listen();
    FPort = FListener.GetLocalSinPort();
    FThread = std::thread([this, Setup = std::move(Setup), Body = std::move(Body)] {
      if (!FListener.CanRead(5000)) {
        FError = "no client came";
        return;
      }
      TTCPBlockSocket Conn;
      Conn.SetSocket(FListener.Accept());
      if (Setup) Setup(*Conn.SSL());
      FAccepted = Conn.SSL()->Accept();
      FError = Conn.SSL()->LastErrorDesc();
      FServerCertificate = Conn.SSL()->Certificate();
      if (FAccepted && Body) Body(Conn);
    });
  }
  ~LibraryServer() { Wait(); }
  LibraryServer(const LibraryServer&) = delete;
  LibraryServer& operator=(const LibraryServer&) = delete;

  std::string Port() const { return std::to_string(FPort); }
  // Waits for the served connection to end; the results below are read
  // after it.
  void Wait() {
    if (FThread.joinable()) FThread.join();
  }
  bool Accepted() const { return FAccepted; }
  const std::string& Error() const { return FError; }
  const std::string& ServerCertificate() const { return FServerCertificate; }

 private:
  TTCPBlockSocket FListener;
  int FPort = 0;
  std::thread FThread;
  bool FAccepted = false;
  std::string FError;
  std::string FServerCertificate;
};

// Trusts the test CA and expects the server to be "localhost".
void TrustTestCa(TCustomSSL& Ssl) {
  Ssl.SetCertCAFile(TestTls().CaFile());
  Ssl.SetSNIHost("localhost");
}

void UseServerPem(TCustomSSL& Ssl) {
  Ssl.SetCertificateFile(TestTls().ServerCert());
  Ssl.SetPrivateKeyFile(TestTls().ServerKey());
}

std::unique_ptr<TTCPBlockSocket> ConnectTls(const std::string& Port, const SslSetup& Setup) {
  auto Sock = std::make_unique<TTCPBlockSocket>();
  Sock->Connect(cLocalhost, Port);
  EXPECT_EQ(Sock->LastError(), 0);
  if (Setup) Setup(*Sock->SSL());
  Sock->SSLDoConnect();
  return Sock;
}

void AnswerOneLine(TTCPBlockSocket& Conn) {
  const std::string Line = Conn.RecvString(5000);
  Conn.SendString("pong " + Line + "\r\n");
}

// Holds the served connection open until the client side is done.
struct Hold {
  std::atomic<bool> Done{false};
  void Until(int LimitMs = 5000) const {
    const auto End = Clock::now() + std::chrono::milliseconds(LimitMs);
    while (!Done && Clock::now() < End) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST_F(TlsSession, NewSocketsGetTheOpenSSLLayerWhichVerifiesByDefault) {
  TTCPBlockSocket Sock;
  EXPECT_EQ(Sock.SSL()->LibName(), "tls_openssl");
  EXPECT_THAT(Sock.SSL()->LibVersion(), HasSubstr("OpenSSL"));
  EXPECT_TRUE(Sock.SSL()->VerifyCert());
  EXPECT_EQ(Sock.SSL()->Ciphers(), "DEFAULT");
}

// The server loads its certificate and key from every supported form; a
// client that verifies against the test CA accepts it (and so proves the
// server presented the CA-signed certificate).
TEST_F(TlsSession, ServerAnswersWithKeyMaterialInEveryForm) {
  const TlsMaterial& Tls = TestTls();
  const struct {
    const char* Name;
    SslSetup Server;
  } Rows[] = {
      {"PEM certificate and key files", UseServerPem},
      {"PEM chain file",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.ServerChain());
         S.SetPrivateKeyFile(Tls.ServerKey());
       }},
      {"DER certificate and key files",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.ServerCertDer());
         S.SetPrivateKeyFile(Tls.ServerKeyDer());
       }},
      {"DER certificate and key in memory",
       [&](TCustomSSL& S) {
         S.SetCertificate(pxtest::ReadFileBytes(Tls.ServerCertDer()));
         S.SetPrivateKey(pxtest::ReadFileBytes(Tls.ServerKeyDer()));
       }},
      {"password-protected key file",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.ServerCert());
         S.SetPrivateKeyFile(Tls.ServerKeyEncrypted());
         S.SetKeyPassword(TlsMaterial::kKeyPassword);
       }},
      {"PKCS #12 file",
       [&](TCustomSSL& S) {
         S.SetPFXfile(Tls.ServerPkcs12());
         S.SetKeyPassword(TlsMaterial::kPkcs12Password);
       }},
      {"PKCS #12 bundle in memory",
       [&](TCustomSSL& S) {
         S.SetPFX(pxtest::ReadFileBytes(Tls.ServerPkcs12()));
         S.SetKeyPassword(TlsMaterial::kPkcs12Password);
       }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    LibraryServer Server(Row.Server, AnswerOneLine);
    auto Client = ConnectTls(Server.Port(), TrustTestCa);
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc() << " / server: " << Server.Error();
    Client->SendString("ping\r\n");
    EXPECT_EQ(Client->RecvString(5000), "pong ping");
    EXPECT_EQ(Client->SSL()->GetPeerName(), "localhost");
    Server.Wait();
    EXPECT_TRUE(Server.Accepted()) << Server.Error();
  }
}

// A server without any certificate makes a self-signed one named after its
// peer's address, with a key and digest that the library accepts.
TEST_F(TlsSession, ServerWithoutCertificateMakesASelfSignedOne) {
  LibraryServer Server(nullptr, AnswerOneLine);
  auto Client = ConnectTls(Server.Port(), [](TCustomSSL& S) { S.SetVerifyCert(false); });
  ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc() << " / server: " << Server.Error();
  Client->SendString("ping\r\n");
  EXPECT_EQ(Client->RecvString(5000), "pong ping");

  TCustomSSL& Ssl = *Client->SSL();
  EXPECT_EQ(Ssl.GetPeerName(), Client->ResolveIPToName(cLocalhost));
  EXPECT_EQ(Ssl.GetPeerSubject(), "/C=CZ/CN=" + Client->ResolveIPToName(cLocalhost));
  EXPECT_EQ(Ssl.GetPeerIssuer(), Ssl.GetPeerSubject());
  EXPECT_EQ(Ssl.GetPeerSerialNo(), 0);
  const std::string Dump = Ssl.GetCertInfo();
  EXPECT_THAT(Dump, HasSubstr("Public-Key: (2048 bit)"));
  EXPECT_THAT(Dump, HasSubstr("Signature Algorithm: sha256WithRSAEncryption"));
  Server.Wait();
  EXPECT_FALSE(Server.ServerCertificate().empty());
}

TEST_F(TlsSession, BadServerMaterialFailsTheHandshakeAndSaysWhich) {
  const TlsMaterial& Tls = TestTls();
  const struct {
    const char* Name;
    SslSetup Server;
    const char* Reason;
  } Rows[] = {
      {"wrong key password",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.ServerCert());
         S.SetPrivateKeyFile(Tls.ServerKeyEncrypted());
         S.SetKeyPassword("not the password");
       },
       "cannot load PrivateKeyFile"},
      {"wrong PKCS #12 password",
       [&](TCustomSSL& S) {
         S.SetPFXfile(Tls.ServerPkcs12());
         S.SetKeyPassword("not the password");
       },
       "cannot load PFXfile"},
      {"missing PKCS #12 file",
       [&](TCustomSSL& S) { S.SetPFXfile(Tls.Path("no-such-file.p12")); }, "cannot load PFXfile"},
      {"certificate file that holds no certificate",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.ServerKey());
         S.SetPrivateKeyFile(Tls.ServerKey());
       },
       "cannot load CertificateFile"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    LibraryServer Server(Row.Server, nullptr);
    auto Client = ConnectTls(Server.Port(), TrustTestCa);
    EXPECT_EQ(Client->LastError(), WSASYSNOTREADY);
    Server.Wait();
    EXPECT_FALSE(Server.Accepted());
    EXPECT_THAT(Server.Error(), HasSubstr(Row.Reason));
  }
}

TEST_F(TlsSession, PeerQueriesDescribeTheServerCertificateUntilShutdown) {
  const TlsMaterial& Tls = TestTls();
  Hold Held;
  LibraryServer Server(UseServerPem, [&](TTCPBlockSocket&) { Held.Until(); });
  auto Client = ConnectTls(Server.Port(), TrustTestCa);
  ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
  TCustomSSL& Ssl = *Client->SSL();

  EXPECT_EQ(Ssl.GetPeerSubject(), "/C=CZ/O=pxnet tests/CN=localhost");
  EXPECT_EQ(Ssl.GetPeerIssuer(), "/CN=pxnet test CA");
  EXPECT_EQ(Ssl.GetPeerName(), "localhost");
  EXPECT_EQ(Ssl.GetPeerSubjectFields(), "C=CZ; O=pxnet tests; CN=localhost");
  EXPECT_EQ(Ssl.GetPeerIssuerFields(), "CN=pxnet test CA");
  const auto Dates = pxtest::RunProgram({"/usr/bin/openssl", "x509", "-in", Tls.ServerCert(), "-noout",
                                         "-startdate", "-enddate"});
  EXPECT_EQ("notBefore=" + Ssl.GetPeerNotBefore() + "\nnotAfter=" + Ssl.GetPeerNotAfter() + "\n", Dates.Out);
  EXPECT_EQ(Ssl.GetVerifyCertText(), "ok");
  // Nothing offered, nothing agreed.
  EXPECT_EQ(Ssl.GetALPNProtocol(), "");
  EXPECT_EQ(Ssl.GetPeerSerialNo(), TlsMaterial::kServerSerial);
  EXPECT_EQ(Ssl.GetPeerNameHash(), Tls.SubjectHash(Tls.ServerCert()));
  const std::string Fingerprint = Ssl.GetPeerFingerprint();
  EXPECT_EQ(Fingerprint.size(), 16u);
  EXPECT_EQ(Fingerprint, Tls.Md5Fingerprint(Tls.ServerCert()));
  const std::string Dump = Ssl.GetCertInfo();
  EXPECT_THAT(Dump, HasSubstr("Subject: C=CZ, O=pxnet tests, CN=localhost\r\n"));
  for (size_t I = Dump.find('\n'); I != std::string::npos; I = Dump.find('\n', I + 1))
    ASSERT_TRUE(I > 0 && Dump[I - 1] == '\r') << "bare LF at " << I;
  EXPECT_FALSE(Ssl.GetCipherName().empty());
  EXPECT_THAT(Ssl.GetCipherBits(), ::testing::AnyOf(128, 256));
  EXPECT_EQ(Ssl.GetCipherAlgBits(), Ssl.GetCipherBits());
  EXPECT_THAT(Ssl.GetSSLVersion(), HasSubstr("TLSv1."));
  EXPECT_EQ(Ssl.GetVerifyCert(), 0);

  EXPECT_TRUE(Ssl.Shutdown());
  EXPECT_FALSE(Ssl.SSLEnabled());
  EXPECT_EQ(Ssl.GetPeerSubject(), "");
  EXPECT_EQ(Ssl.GetPeerSubjectFields(), "");
  EXPECT_EQ(Ssl.GetPeerNotAfter(), "");
  EXPECT_EQ(Ssl.GetPeerFingerprint(), "");
  EXPECT_EQ(Ssl.GetPeerSerialNo(), -1);
  EXPECT_EQ(Ssl.GetPeerNameHash(), 0u);
  EXPECT_EQ(Ssl.GetCipherName(), "");
  EXPECT_EQ(Ssl.GetVerifyCert(), 1);
  EXPECT_EQ(Ssl.GetSSLVersion(), "");
  EXPECT_TRUE(Ssl.Shutdown());  // a second one only tidies up
  Held.Done = true;
}

// A server asks for client certificates only when given a CA to check them
// against; then it refuses a certificate that fails the check and accepts
// a client that offers none.
TEST_F(TlsSession, ServerVerifiesClientsOnlyWithItsOwnCa) {
  enum ClientCert { kNone, kTrusted, kUntrusted };
  const struct {
    const char* Name;
    bool ServerHasCa;
    ClientCert Cert;
    bool Accepted;
    const char* SeenByServer;
  } Rows[] = {
      {"default server, anonymous client", false, kNone, true, ""},
      {"default server, client with untrusted certificate", false, kUntrusted, true, ""},
      {"server with CA, anonymous client", true, kNone, true, ""},
      {"server with CA, client with certificate", true, kTrusted, true, "localhost"},
      {"server with CA, client with untrusted certificate", true, kUntrusted, false, ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    std::string ClientSeenByServer;
    LibraryServer Server(
        [&](TCustomSSL& S) {
          UseServerPem(S);
          if (Row.ServerHasCa) S.SetCertCAFile(TestTls().CaFile());
        },
        [&](TTCPBlockSocket& Conn) {
          ClientSeenByServer = Conn.SSL()->GetPeerName();
          AnswerOneLine(Conn);
        });
    auto Client = ConnectTls(Server.Port(), [&](TCustomSSL& S) {
      TrustTestCa(S);
      if (Row.Cert == kTrusted) UseServerPem(S);
      if (Row.Cert == kUntrusted) {
        S.SetCertificateFile(TestTls().UnknownCaCert());
        S.SetPrivateKeyFile(TestTls().ServerKey());
      }
    });
    // With TLS 1.3 the client may finish before the server refuses it;
    // the refusal then shows at the first read.
    Client->SendString("ping\r\n");
    const std::string Answer = Client->RecvString(5000);
    Server.Wait();
    EXPECT_EQ(Server.Accepted(), Row.Accepted) << Server.Error();
    EXPECT_EQ(Answer == "pong ping", Row.Accepted);
    EXPECT_EQ(ClientSeenByServer, Row.SeenByServer);
    if (!Row.Accepted) {
      EXPECT_THAT(Server.Error(), HasSubstr("certificate verify failed"));
    }
  }
}

// A server that demands a client certificate (openssl s_server -Verify)
// takes the client's in each form the settings hold, and refuses a client
// without one or with one from a CA it does not trust.
TEST_F(TlsSession, ClientCertificateSatisfiesAServerThatDemandsOne) {
  const TlsMaterial& Tls = TestTls();
  const struct {
    const char* Name;
    SslSetup Client;
    bool Accepted;
  } Rows[] = {
      {"no certificate", nullptr, false},
      {"PEM certificate and key", UseServerPem, true},
      {"password-protected key",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.ServerCert());
         S.SetPrivateKeyFile(Tls.ServerKeyEncrypted());
         S.SetKeyPassword(TlsMaterial::kKeyPassword);
       },
       true},
      {"PKCS #12 file",
       [&](TCustomSSL& S) {
         S.SetPFXfile(Tls.ServerPkcs12());
         S.SetKeyPassword(TlsMaterial::kPkcs12Password);
       },
       true},
      {"certificate of an untrusted CA",
       [&](TCustomSSL& S) {
         S.SetCertificateFile(Tls.UnknownCaCert());
         S.SetPrivateKeyFile(Tls.ServerKey());
       },
       false},
  };
  pxtest::OpenSslServer Server(
      {Tls.ServerCert(), Tls.ServerKey(), "", "", "",
       {"-Verify", "1", "-verify_return_error", "-CAfile", Tls.CaFile()}});
  Server.AddFile("page.html", "hello");
  ASSERT_TRUE(Server.Start()) << Server.Error();
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    auto Client = ConnectTls(std::to_string(Server.Port()), [&](TCustomSSL& S) {
      TrustTestCa(S);
      if (Row.Client) Row.Client(S);
    });
    // With TLS 1.3 a refusal may show only at the first read.
    Client->SendString("GET /page.html HTTP/1.0\r\n\r\n");
    const std::string Status = Client->RecvString(5000);
    EXPECT_EQ(Status == "HTTP/1.0 200 ok", Row.Accepted)
        << Status << " / " << Client->LastErrorDesc() << " / server: " << Server.Output();
    if (!Row.Accepted) {
      EXPECT_NE(Client->LastError(), 0);
    }
  }
}

// Bounds on the protocol version hold on either side: a peer outside them
// fails the handshake, and the failing client says what it allows.
TEST_F(TlsSession, VersionBoundsDecideTheHandshake) {
  const struct {
    const char* Name;
    TTLSVersion ServerMin, ServerMax, ClientMin, ClientMax;
    const char* Version;  // agreed on, or nullptr when the handshake fails
    const char* Allowed;  // the failing client's words for its bounds
  } Rows[] = {
      {"server up to 1.2, client from 1.3", TV_Default, TV_TLSv1_2, TV_TLSv1_3, TV_Default, nullptr,
       "allowed here: 1.3 or later"},
      {"server from 1.3, client up to 1.2", TV_TLSv1_3, TV_Default, TV_Default, TV_TLSv1_2, nullptr,
       "allowed here: 1.2 or earlier"},
      {"client from 1.3 up to 1.2", TV_Default, TV_Default, TV_TLSv1_3, TV_TLSv1_2, nullptr,
       "allowed here: 1.3 to 1.2"},
      {"server up to 1.2, client from 1.2", TV_Default, TV_TLSv1_2, TV_TLSv1_2, TV_Default, "TLSv1.2", ""},
      {"server from 1.3, client from 1.3", TV_TLSv1_3, TV_Default, TV_TLSv1_3, TV_Default, "TLSv1.3", ""},
      {"server up to 1.2, client unbounded", TV_Default, TV_TLSv1_2, TV_Default, TV_Default, "TLSv1.2", ""},
      {"client up to 1.2", TV_Default, TV_Default, TV_Default, TV_TLSv1_2, "TLSv1.2", ""},
      {"client from 1.0 up to 1.3", TV_Default, TV_Default, TV_TLSv1_0, TV_TLSv1_3, "TLSv1.3", ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    LibraryServer Server(
        [&](TCustomSSL& S) {
          UseServerPem(S);
          S.SetMinTLSVersion(Row.ServerMin);
          S.SetMaxTLSVersion(Row.ServerMax);
        },
        AnswerOneLine);
    auto Client = ConnectTls(Server.Port(), [&](TCustomSSL& S) {
      TrustTestCa(S);
      S.SetMinTLSVersion(Row.ClientMin);
      S.SetMaxTLSVersion(Row.ClientMax);
    });
    if (Row.Version != nullptr) {
      ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc() << " / server: " << Server.Error();
      EXPECT_EQ(Client->SSL()->GetSSLVersion(), Row.Version);
      Client->SendString("ping\r\n");
      EXPECT_EQ(Client->RecvString(5000), "pong ping");
    } else {
      EXPECT_EQ(Client->LastError(), WSASYSNOTREADY);
      EXPECT_FALSE(Client->SSL()->SSLEnabled());
      EXPECT_THAT(Client->SSL()->LastErrorDesc(), HasSubstr(Row.Allowed));
    }
    Client->CloseSocket();
    // Still known once the session is over: a failure after it came later.
    EXPECT_EQ(Client->SSL()->SessionEstablished(), Row.Version != nullptr);
    Server.Wait();
    EXPECT_EQ(Server.Accepted(), Row.Version != nullptr) << Server.Error();
  }
}

// A client with pinned keys takes a server whose key is one of them,
// whether it checks the certificate or not, and refuses any other.
TEST_F(TlsSession, PinnedPublicKeysDecideWhichServerIsTaken) {
  const TlsMaterial& Tls = TestTls();
  std::string Pin;
  ASSERT_TRUE(DecodeBase64(Tls.KeyPin(Tls.ServerCert()).substr(8), Pin));
  ASSERT_EQ(Pin.size(), 32u);
  EXPECT_EQ(PublicKeyPin(pxtest::ReadFileBytes(Tls.ServerPublicKeyDer())), Pin);
  std::string Near = Pin;
  Near[31] = static_cast<char>(Near[31] ^ 1);
  const std::string Zeros(32, '\0');
  const struct {
    const char* Name;
    std::vector<std::string> Pins;
    bool VerifyCert;
    bool Taken;
  } Rows[] = {
      {"the server's pin", {Pin}, true, true},
      {"a pin one bit off", {Near}, true, false},
      {"several pins, one of them the server's", {Zeros, Pin, Near}, true, true},
      {"several pins, none the server's", {Zeros, Near}, true, false},
      {"another pin, certificate unchecked", {Near}, false, false},
      {"the server's pin, certificate unchecked", {Pin}, false, true},
      {"no pins", {}, true, true},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    std::string Heard;
    LibraryServer Server(UseServerPem, [&](TTCPBlockSocket& Conn) {
      Heard = Conn.RecvString(5000);
      Conn.SendString("pong\r\n");
    });
    auto Client = ConnectTls(Server.Port(), [&](TCustomSSL& S) {
      TrustTestCa(S);
      S.SetVerifyCert(Row.VerifyCert);
      S.SetPinnedPublicKeys(Row.Pins);
    });
    auto& Ssl = static_cast<TSSLOpenSSL&>(*Client->SSL());
    EXPECT_EQ(Ssl.SSLEnabled(), Row.Taken);
    if (Row.Taken) {
      EXPECT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
      EXPECT_EQ(Ssl.GetPeerPublicKeyPin(), Pin);
      Client->SendString("ping\r\n");
      EXPECT_EQ(Client->RecvString(5000), "pong");
    } else {
      EXPECT_EQ(Client->LastError(), WSASYSNOTREADY);
      EXPECT_EQ(Client->LastErrorDesc(), "public key does not match pinned public key");
    }
    Client->CloseSocket();
    Server.Wait();
    EXPECT_EQ(Heard, Row.Taken ? "ping" : "");
  }
}

TEST_F(TlsSession, CloseNotifyEndsReadingCleanlyAndItsAbsenceIsAnError) {
  const struct {
    const char* Name;
    ServeBody Close;
    int SslError;  // 0: a clean end
  } Rows[] = {
      {"peer sends close_notify", [](TTCPBlockSocket& Conn) { Conn.SSL()->Shutdown(); }, 0},
      {"peer closes without close_notify", [](TTCPBlockSocket& Conn) { Conn.AbortSocket(); }, -1},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    LibraryServer Server(UseServerPem, Row.Close);
    auto Client = ConnectTls(Server.Port(), TrustTestCa);
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
    char Buffer[64];
    const int Got = Client->SSL()->RecvBuffer(Buffer, sizeof Buffer);
    if (Row.SslError == 0) {
      EXPECT_EQ(Got, 0);
      EXPECT_EQ(Client->SSL()->LastError(), 0) << Client->SSL()->LastErrorDesc();
    } else {
      EXPECT_LE(Got, 0);
      EXPECT_NE(Client->SSL()->LastError(), 0);
      EXPECT_FALSE(Client->SSL()->LastErrorDesc().empty());
    }
  }
}

// At the socket: a close notification ends the data as a TCP close does,
// even while the peer keeps the TCP connection open; a TCP close without
// one is a failure (the data may have been cut short).
TEST_F(TlsSession, SocketReadsEndCleanlyOnlyAtACloseNotification) {
  const struct {
    const char* Name;
    bool CloseNotify;
    int Error;
  } Rows[] = {
      {"close_notify, TCP kept open", true, WSAECONNRESET},
      {"TCP closed without close_notify", false, WSASYSNOTREADY},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Hold Held;
    LibraryServer Server(UseServerPem, [&](TTCPBlockSocket& Conn) {
      Conn.SendString("last line\r\n");
      if (Row.CloseNotify) {
        Conn.SSL()->Shutdown();
        Held.Until();
      } else {
        Conn.AbortSocket();
      }
    });
    auto Client = ConnectTls(Server.Port(), TrustTestCa);
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
    EXPECT_EQ(Client->RecvString(5000), "last line");
    const auto Start = Clock::now();
    Client->RecvString(5000);
    EXPECT_EQ(Client->LastError(), Row.Error);
    EXPECT_FALSE(Client->LastErrorDesc().empty());
    EXPECT_LT(Clock::now() - Start, kTimeoutBound);
    Held.Done = true;
  }
}

TEST_F(TlsSession, BiShutdownWaitsForThePeersCloseNotifyWithinTheTimeout) {
  // A peer that answers the close notification with its own.
  int ServerRead = -2;
  int ServerReadError = -2;
  {
    LibraryServer Server(UseServerPem, [&](TTCPBlockSocket& Conn) {
      char Buffer[16];
      ServerRead = Conn.SSL()->RecvBuffer(Buffer, sizeof Buffer);
      ServerReadError = Conn.SSL()->LastError();
      Conn.SSL()->Shutdown();
    });
    auto Client = ConnectTls(Server.Port(), TrustTestCa);
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
    EXPECT_TRUE(Client->SSL()->BiShutdown());
    EXPECT_FALSE(Client->SSL()->SSLEnabled());
  }
  EXPECT_EQ(ServerRead, 0);
  EXPECT_EQ(ServerReadError, 0);

  // A peer that never answers: BiShutdown still ends, after the timeout.
  Hold Held;
  LibraryServer Silent(UseServerPem, [&](TTCPBlockSocket&) { Held.Until(); });
  auto Client = ConnectTls(Silent.Port(), TrustTestCa);
  ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
  Client->SSL()->SetTimeout(kShortTlsTimeout);
  const auto Start = Clock::now();
  EXPECT_TRUE(Client->SSL()->BiShutdown());
  EXPECT_LT(Clock::now() - Start, kTimeoutBound);
  Held.Done = true;
}

// Sending to a TLS peer that has gone is an error, not SIGPIPE.
TEST_F(TlsSession, SendingToAVanishedPeerGivesAnError) {
  LibraryServer Server(UseServerPem, [](TTCPBlockSocket& Conn) { Conn.AbortSocket(); });
  auto Client = ConnectTls(Server.Port(), TrustTestCa);
  ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
  Server.Wait();
  const std::string Block(65536, 'x');
  for (int I = 0; I < 100 && Client->LastError() == 0; ++I) Client->SendString(Block);
  EXPECT_EQ(Client->LastError(), WSASYSNOTREADY);
}

// Large bodies arrive whole through the bulk path (straight into the
// stream) and through the packet path that hooks force.
TEST_F(TlsSession, LargeTransfersArriveWholeOnBothReadPaths) {
  std::string Body(3 * 1024 * 1024 + 17, '\0');
  for (size_t I = 0; I < Body.size(); ++I) Body[I] = static_cast<char>((I * 7919) >> 5);
  for (const bool WithHook : {false, true}) {
    SCOPED_TRACE(WithHook ? "packet path" : "bulk path");
    LibraryServer Server(UseServerPem, [&](TTCPBlockSocket& Conn) { Conn.SendString(Body); });
    auto Client = ConnectTls(Server.Port(), TrustTestCa);
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
    int64_t Seen = 0;
    if (WithHook)
      Client->SetOnStatus([&](TBlockSocket*, THookSocketReason Reason, const std::string& Value) {
        if (Reason == HR_ReadCount) Seen += std::stoll(Value);
      });
    TMemoryStream Stream;
    Client->RecvStreamSize(Stream, 5000, static_cast<int64_t>(Body.size()));
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
    ASSERT_EQ(Stream.Size(), static_cast<int64_t>(Body.size()));
    EXPECT_TRUE(std::string(Stream.Memory(), Body.size()) == Body);
    EXPECT_EQ(Client->RecvCounter(), static_cast<int>(Body.size()));
    if (WithHook) {
      EXPECT_EQ(Seen, static_cast<int64_t>(Body.size()));
    }
  }
}

// A peer that accepts the TCP connection and then stays silent, or sends
// only part of a record, makes the TLS step fail with 10060 instead of
// waiting for ever.
TEST_F(TlsSession, SilentPeerEndsTheWaitWithATimeout) {
  using namespace pxtest::step;
  {
    SCOPED_TRACE("handshake");
    pxtest::ScriptedPeer Peer({{Sleep(3000)}});
    const auto Start = Clock::now();
    auto Client = ConnectTls(std::to_string(Peer.Port()), [](TCustomSSL& S) {
      TrustTestCa(S);
      S.SetTimeout(kShortTlsTimeout);
    });
    EXPECT_EQ(Client->LastError(), WSAETIMEDOUT);
    EXPECT_THAT(Client->SSL()->LastErrorDesc(), HasSubstr("handshake"));
    EXPECT_LT(Clock::now() - Start, kTimeoutBound);
  }
  // Half a record: the header promises 64 bytes, 10 arrive.
  const std::string HalfRecord = std::string("\x17\x03\x03\x00\x40", 5) + std::string(10, 'r');
  const struct {
    const char* Name;
    std::function<void(TTCPBlockSocket&)> Read;
  } Rows[] = {
      {"packet read", [](TTCPBlockSocket& S) { S.RecvString(5000); }},
      {"bulk read",
       [](TTCPBlockSocket& S) {
         TMemoryStream Stream;
         S.RecvStreamSize(Stream, kShortTlsTimeout, 1000);
       }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Hold Held;
    LibraryServer Server(UseServerPem, [&](TTCPBlockSocket& Conn) {
      pxnet::Send(Conn.Socket(), HalfRecord.data(), static_cast<int>(HalfRecord.size()), 0);
      Held.Until();
    });
    auto Client = ConnectTls(Server.Port(), [](TCustomSSL& S) {
      TrustTestCa(S);
      S.SetTimeout(kShortTlsTimeout);
    });
    ASSERT_EQ(Client->LastError(), 0) << Client->LastErrorDesc();
    const auto Start = Clock::now();
    Row.Read(*Client);
    EXPECT_EQ(Client->LastError(), WSAETIMEDOUT);
    EXPECT_LT(Clock::now() - Start, kTimeoutBound);
    Held.Done = true;
  }
}

// A wait inside the TLS layer that fails says why, not that time ran out.
TEST_F(TlsSession, AWaitThatFailsIsReportedWithItsOwnError) {
  // A peer of the system's own calls that never answers: the failing
  // wait below meets the client alone, never a server that would give up
  // and close first.
  std::atomic<bool> Done{false};
  pxtest::ScriptedPeer Peer(
      {{pxtest::step::RecvBytes(1), pxtest::step::Await([&] { return Done.load(); })}});
  TTCPBlockSocket Client;
  Client.Connect(cLocalhost, std::to_string(Peer.Port()));
  ASSERT_EQ(Client.LastError(), 0) << Client.LastErrorDesc();
  TrustTestCa(*Client.SSL());
  {
    // The handshake waits for the server's answer at once.
    pxtest::ScopedEntryPoint<select_proc> Failing(pxnet::select, &pxtest::SelectWithoutMemory);
    Client.SSLDoConnect();
  }
  EXPECT_EQ(Client.LastError(), WSAENOBUFS) << Client.LastErrorDesc();
  EXPECT_THAT(Client.SSL()->LastErrorDesc(),
              HasSubstr("No Buffer space available while waiting for the socket in the TLS"));
  Done = true;
  Client.CloseSocket();
}

TEST_F(TlsSession, UnsupportedTypeAndMissingHandleFailWithoutALibraryError) {
  TTCPBlockSocket Unconnected;
  auto& Ssl = static_cast<TSSLOpenSSL&>(*Unconnected.SSL());
  EXPECT_FALSE(Ssl.Connect());
  EXPECT_EQ(Ssl.LastError(), 0);
  EXPECT_EQ(Ssl.Ctx(), nullptr);

  LibraryServer Server(UseServerPem, nullptr);
  auto Client = ConnectTls(Server.Port(), [](TCustomSSL& S) { S.SetSSLType(LT_TLSv1_1); });
  EXPECT_EQ(Client->LastError(), WSASYSNOTREADY);
  EXPECT_EQ(Client->SSL()->LastError(), 0);
  EXPECT_EQ(static_cast<TSSLOpenSSL&>(*Client->SSL()).Ctx(), nullptr);
  Client->CloseSocket();
}

TEST_F(TlsSession, VerifyHookCanRefuseAVerifiedServer) {
  for (const bool Accept : {true, false}) {
    SCOPED_TRACE(Accept ? "hook accepts" : "hook refuses");
    int Calls = 0;
    Hold Held;
    LibraryServer Server(UseServerPem, [&](TTCPBlockSocket&) { Held.Until(); });
    auto Client = ConnectTls(Server.Port(), [&](TCustomSSL& S) {
      TrustTestCa(S);
      S.SetOnVerifyCert([&](TCustomSSL* Sender) {
        ++Calls;
        return Accept && Sender->GetPeerName() == "localhost";
      });
    });
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Client->SSL()->SSLEnabled(), Accept);
    EXPECT_EQ(Client->LastError(), Accept ? 0 : WSASYSNOTREADY);
    EXPECT_EQ(Client->SSL()->LastError(), 0);
    Held.Done = true;
  }
}

TEST(TlsPasswordCallback, CopiesTheKeyPasswordCutToTheBuffer) {
  TTCPBlockSocket Sock;
  TSSLOpenSSL Ssl(&Sock);
  Ssl.SetKeyPassword("0123456789");
  char Buffer[8];
  const struct {
    void* UserData;
    int Size;
    const char* Expected;
  } Rows[] = {{&static_cast<TCustomSSL&>(Ssl), 8, "0123456"},
              {&static_cast<TCustomSSL&>(Ssl), 1, ""},
              {nullptr, 8, ""}};
  for (const auto& Row : Rows) {
    std::fill(std::begin(Buffer), std::end(Buffer), 'z');
    EXPECT_EQ(PasswordCallback(Buffer, Row.Size, 0, Row.UserData),
              static_cast<int>(std::string(Row.Expected).size()));
    EXPECT_STREQ(Buffer, Row.Expected);
  }
}

}  // namespace

// Over TLS too, a reply followed at once by another one leaves bytes that
// must not answer the next request: the connection is closed, and the next
// request gets its own reply over a new one.
TEST_F(TlsSession, BytesAfterAReplyNeverBecomeTheNextReply) {
  const std::string First = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  const std::string Tail = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nSECOND";
  const std::string Fresh = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh";
  TTCPBlockSocket Listener;
  Listener.Bind(cLocalhost, "0");
  Listener.Listen();
  const std::string Port = std::to_string(Listener.GetLocalSinPort());
  int Served = 0;
  std::thread Server([&] {
    for (int i = 0; i < 2 && Listener.CanRead(5000); ++i) {
      TTCPBlockSocket Conn;
      Conn.SetSocket(Listener.Accept());
      UseServerPem(*Conn.SSL());
      if (!Conn.SSL()->Accept()) return;
      Conn.RecvTerminated(5000, "\r\n\r\n");
      Conn.SendString(i == 0 ? First + Tail : Fresh);
      ++Served;
      Conn.RecvPacket(3000);  // until the client closes
    }
  });
  THTTPClient Http;
  Http.SetTimeout(3000);
  Http.SetProtocol("1.1");
  Http.Sock()->SSL()->SetCertCAFile(TestTls().CaFile());
  EXPECT_TRUE(Http.HTTPMethod("GET", "https://localhost:" + Port + "/1"));
  EXPECT_EQ(Http.Document().DataString(), "ok");
  Http.Clear();
  EXPECT_TRUE(Http.HTTPMethod("GET", "https://localhost:" + Port + "/2"));
  EXPECT_EQ(Http.Document().DataString(), "fresh");
  Http.Sock()->CloseSocket();
  Server.join();
  EXPECT_EQ(Served, 2);
}
