// TLS test material and a TLS server program, both from the `openssl`
// command.
//
//   if (auto Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
//   const pxtest::TlsMaterial& Tls = pxtest::TestTls();
//   pxtest::OpenSslServer Server(Tls.ServerCert(), Tls.ServerKey());
//   Server.AddFile("page.html", "<p>hi</p>");
//   ASSERT_TRUE(Server.Start()) << Server.Error();
//   ... fetch Server.Url("localhost", "/page.html") with CertCAFile = Tls.CaFile() ...
#pragma once

#include "programs.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace pxtest {

// Certificates and keys made once per test program in a private temp
// directory (removed at exit): a test CA; an RSA 2048 server key and, all
// for that key, a certificate for localhost and 127.0.0.1 signed by the
// CA (serial 4660), one for another name, an expired one and one signed by
// a CA nobody trusts; the server certificate also as a chain, as DER, with
// the key as DER, password-protected and as a PKCS #12 bundle; the server's
// public key alone (PEM and DER), and another public key.
class TlsMaterial {
 public:
  // Empty when the `openssl` command can run here, else the reason to skip.
  static std::string Unavailable();

  TlsMaterial();  // throws std::runtime_error when a step fails
  ~TlsMaterial();
  TlsMaterial(const TlsMaterial&) = delete;
  TlsMaterial& operator=(const TlsMaterial&) = delete;

  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
  std::string CaFile() const { return Path("ca.pem"); }
  std::string ServerCert() const { return Path("server.pem"); }
  std::string ServerKey() const { return Path("server.key"); }
  // Server certificate followed by the CA certificate.
  std::string ServerChain() const { return Path("server-chain.pem"); }
  std::string ServerCertDer() const { return Path("server.der"); }
  // PKCS #1 RSA private key, DER.
  std::string ServerKeyDer() const { return Path("server-key.der"); }
  std::string ServerKeyEncrypted() const { return Path("server-enc.key"); }
  std::string ServerPkcs12() const { return Path("server.p12"); }
  std::string WrongNameCert() const { return Path("wrong-name.pem"); }
  std::string ExpiredCert() const { return Path("expired.pem"); }
  std::string UnknownCaCert() const { return Path("unknown-ca.pem"); }
  std::string ServerPublicKey() const { return Path("server-pub.pem"); }
  std::string ServerPublicKeyDer() const { return Path("server-pub.der"); }
  std::string OtherPublicKey() const { return Path("other-pub.pem"); }
  static constexpr const char* kKeyPassword = "key-secret";
  static constexpr const char* kPkcs12Password = "pfx-secret";
  static constexpr int kServerSerial = 4660;

  // Facts about a certificate file as the `openssl` command reports them:
  // the raw MD5 digest, the subject-name hash.
  std::string Md5Fingerprint(const std::string& CertFile) const;
  unsigned long SubjectHash(const std::string& CertFile) const;
  // "sha256//" and the base64 SHA-256 digest of the certificate's DER
  // SubjectPublicKeyInfo.
  std::string KeyPin(const std::string& CertFile) const;

 private:
  std::string FDir;
};

// The material of this test program, made on first use.
const TlsMaterial& TestTls();

// Whole content of a file (empty when it cannot be read).

// `openssl s_server` on a free 127.0.0.1 port (or a local socket), serving the files added
// with AddFile (-WWW: "GET /name" answers "HTTP/1.0 200 ok" and the file,
// then closes). Stopped by the destructor.
class OpenSslServer {
 public:
  struct Config {
    std::string CertFile;
    std::string KeyFile;
    // When set, clients that send this server name get Cert2File/Key2File
    // instead of CertFile/KeyFile.
    std::string ServerName;
    std::string Cert2File;
    std::string Key2File;
    // More s_server options, such as "-tls1_2" or "-Verify", "1".
    std::vector<std::string> Options = {};
    // When set, listen on this local (Unix domain) socket, not a port.
    std::string LocalPath = "";
  };

  explicit OpenSslServer(Config C);
  OpenSslServer(const std::string& CertFile, const std::string& KeyFile)
      : OpenSslServer(Config{CertFile, KeyFile, "", "", ""}) {}
  ~OpenSslServer();
  OpenSslServer(const OpenSslServer&) = delete;
  OpenSslServer& operator=(const OpenSslServer&) = delete;

  void AddFile(const std::string& Name, const std::string& Content);
  // Starts the server and waits (bounded) until it listens. False with
  // Error() on failure. Start it from a thread that outlives the server.
  bool Start();
  void Stop();

  int Port() const { return FPort; }
  // "https://" Host ":" port Path.
  std::string Url(const std::string& Host, const std::string& Path) const;
  const std::string& Error() const { return FError; }
  // What the server printed.
  std::string Output() const;

 private:
  bool StartOnce(int Port);
  Config FConfig;
  std::string FDir;
  std::string FError;
  int FPort = 0;
  pid_t FPid = -1;
};

}  // namespace pxtest
