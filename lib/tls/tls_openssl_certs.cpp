// TSSLOpenSSL: loading certificates, keys, CA files and PKCS #12 bundles,
// the key password, the self-signed certificate of a server without one,
// the queries about the peer's certificate and the cipher in use, and the
// check of the peer's key against the pinned ones.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pxnet/textutil.h"
#include "openssl_binding.h"
#include "openssl_binding_values.h"
#include "pxnet/tls_openssl.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// RSA 2048 with SHA-256: OpenSSL 3 refuses smaller keys and SHA-1 at its
// default security level.
constexpr unsigned int kSelfSignedKeyBits = 2048;
constexpr unsigned long kRsaExponent = 65537;
constexpr long kValidBefore = -86400;    // one day back
constexpr long kValidAfter = 5184000;    // 60 days ahead
// The terminating NUL counts towards this size, so a name's text holds at most 4095 characters.
constexpr int kNameTextSize = 4096;

// Everything pending in a memory buffer, as bytes.
std::string ReadPending(BIO* Buffer) {
  // The string must have its full size before the read, because BioRead clamps the length to what
  // the buffer holds.
  const size_t n = BioCtrlPending(Buffer);
  std::string Result(n, '\0');
  const int m = BioRead(Buffer, Result, static_cast<int>(n));
  // A negative result, from an empty buffer or an unbound BIO_read, becomes an empty string.
  Result.resize(m > 0 ? static_cast<size_t>(m) : 0);
  return Result;
}

// The bytes that Write puts into a fresh memory buffer.
template <class F>
std::string MemoryBioBytes(F Write) {
  BIO* Buffer = BioNew(BioSMem());
  if (Buffer == nullptr) return "";
  Write(Buffer);
  // The bytes are copied out before the buffer that owns them is freed.
  std::string Result = ReadPending(Buffer);
  BioFreeAll(Buffer);
  return Result;
}

// Binary mode keeps DER bytes free of newline translation. An empty file succeeds and leaves
// Content empty.
bool ReadWholeFile(const std::string& Path, std::string& Content) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  Content.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return !In.bad();
}

// The peer's certificate for the span of one query.
class TPeerCert {
 public:
  // SSL_get_peer_certificate hands over a reference of its own, which the destructor gives back.
  // No connection or no certificate leaves FCert null.
  explicit TPeerCert(SSL* Ssl) : FCert(Ssl != nullptr ? SslGetPeerCertificate(Ssl) : nullptr) {}
  ~TPeerCert() {
    if (FCert != nullptr) X509Free(FCert);
  }
  // A copy would release the same reference twice.
  TPeerCert(const TPeerCert&) = delete;
  TPeerCert& operator=(const TPeerCert&) = delete;
  // The pointer is borrowed. Names, times and serial numbers read from it point inside the
  // certificate, so they must be used while this object lives.
  X509* Get() const { return FCert; }

 private:
  X509* FCert;
};

// Gives the slash form, such as "/C=CZ/CN=example.org", which GetPeerName takes apart.
std::string NameText(const X509_NAME* Name) {
  if (Name == nullptr) return "";
  std::string Buffer(kNameTextSize, '\0');
  return X509NameOneline(Name, Buffer, kNameTextSize);
}

// Gives the same fields as "C=CZ; CN=example.org". The text goes through a memory buffer and so
// has no fixed size limit.
std::string NameFields(const X509_NAME* Name) {
  if (Name == nullptr) return "";
  return MemoryBioBytes([Name](BIO* B) { X509NamePrintEx(B, Name, 0, XN_FLAG_SEP_SPLUS_SPC); });
}

std::string TimeText(const ASN1_TIME* Time) {
  if (Time == nullptr) return "";
  return MemoryBioBytes([Time](BIO* B) { Asn1TimePrint(B, Time); });
}

// The caller owns the returned key and frees it with EvpPkeyFree. Null means that neither way of
// generating gave one.
EVP_PKEY* NewRsaKey() {
  if (EVP_PKEY* Key = EvpRsaGen(kSelfSignedKeyBits)) return Key;
  // A library without the one-call key generation.
  EVP_PKEY* Key = EvpPkeyNew();
  RSA* Rsa = RsaGenerateKey(kSelfSignedKeyBits, kRsaExponent, nullptr, nullptr);
  if (Key != nullptr && Rsa != nullptr && EvpPkeyAssign(Key, EVP_PKEY_RSA, Rsa) == 1) return Key;
  if (Key != nullptr) EvpPkeyFree(Key);
  return nullptr;
}

}  // namespace

// Called by the library when a key is encrypted. userdata must be the TCustomSSL pointer itself,
// since the cast from void* adjusts nothing. The result counts the password without its NUL, and 0
// means there is none.
int PasswordCallback(char* buf, int size, int, void* userdata) {
  if (buf == nullptr || size <= 0) return 0;
  std::string Password;
  if (userdata != nullptr) Password = static_cast<TCustomSSL*>(userdata)->KeyPassword();
  // One byte is kept for the NUL: with size 5, "secret" is cut to "secr" and 4 is returned.
  if (Password.size() > static_cast<size_t>(size - 1)) Password.resize(static_cast<size_t>(size - 1));
  std::memcpy(buf, Password.data(), Password.size());
  buf[Password.size()] = '\0';
  return static_cast<int>(Password.size());
}

// Returns the name of the first setting that failed, or an empty string when all that are set were
// loaded. Certificates go in before private keys because the library compares a key with the
// certificate already in the context.
std::string TSSLOpenSSL::LoadKeySettings() {
  const TSSLSettings& S = FSettings;
  // The forms are tried in turn, a PEM chain, a single PEM certificate, then DER, and the setting
  // fails only when all three do.
  if (!S.CertificateFile.empty() && SslCtxUseCertificateChainFile(FCtx, S.CertificateFile) != 1 &&
      SslCtxUseCertificateFile(FCtx, S.CertificateFile, SSL_FILETYPE_PEM) != 1 &&
      SslCtxUseCertificateFile(FCtx, S.CertificateFile, SSL_FILETYPE_ASN1) != 1)
    return "CertificateFile " + S.CertificateFile;
  if (!S.Certificate.empty() &&
      SslCtxUseCertificateASN1(FCtx, static_cast<int>(S.Certificate.size()), S.Certificate) != 1)
    return "Certificate";
  // Drops what the unsuccessful attempts above left queued.
  SSLCheck();
  if (!S.PrivateKeyFile.empty() &&
      SslCtxUsePrivateKeyFile(FCtx, S.PrivateKeyFile, SSL_FILETYPE_PEM) != 1 &&
      SslCtxUsePrivateKeyFile(FCtx, S.PrivateKeyFile, SSL_FILETYPE_ASN1) != 1)
    return "PrivateKeyFile " + S.PrivateKeyFile;
  if (!S.PrivateKey.empty() &&
      SslCtxUsePrivateKeyASN1(EVP_PKEY_RSA, FCtx, S.PrivateKey,
                              static_cast<long>(S.PrivateKey.size())) != 1)
    return "PrivateKey";
  SSLCheck();
  if (!S.CertCAFile.empty() && SslCtxLoadVerifyLocations(FCtx, S.CertCAFile, "") != 1)
    return "CertCAFile " + S.CertCAFile;
  if (!S.PFXFile.empty()) {
    std::string Data;
    bool Loaded = false;
    try {
      Loaded = ReadWholeFile(S.PFXFile, Data) && LoadPFX(Data);
    } catch (const std::exception&) {
      // An exception while reading or parsing counts as a failure of this setting, so the caller
      // still learns which file it was.
      Loaded = false;
    }
    if (!Loaded) return "PFXfile " + S.PFXFile;
  }
  if (!S.PFX.empty() && !LoadPFX(S.PFX)) return "PFX";
  return "";
}

bool TSSLOpenSSL::SetSSLKeys() {
  if (FCtx == nullptr) return false;
  std::string Failed;
  try {
    Failed = LoadKeySettings();
  } catch (...) {
    // Empties the error queue before passing the exception on, so a later call does not report
    // these errors as its own.
    SSLCheck();
    throw;
  }
  // Must run before the description is composed below, because SSLCheck puts the library's reason
  // into FLastErrorDesc. False from it means that an error was queued.
  const bool Queued = !SSLCheck();
  if (Failed.empty()) return true;
  // Say which setting failed, with the library's reason when it gave one.
  if (!Queued) FLastError = SSL_ERROR_SSL;
  FLastErrorDesc = "cannot load " + Failed + (Queued ? ": " + FLastErrorDesc : "");
  return false;
}

// Unpacks a PKCS #12 bundle held in memory and gives its certificate and key to FCtx, which must
// exist. Any failing step leaves Result false, and the errors stay queued for SetSSLKeys to read.
bool TSSLOpenSSL::LoadPFX(const std::string& pfxdata) {
  bool Result = false;
  BIO* Buffer = BioNew(BioSMem());
  if (Buffer == nullptr) return false;
  BioWrite(Buffer, pfxdata, static_cast<int>(pfxdata.size()));
  if (PKCS12* P12 = D2iPkcs12Bio(Buffer, nullptr)) {
    EVP_PKEY* Key = nullptr;
    X509* Cert = nullptr;
    STACK_OF_X509* Chain = nullptr;
    if (Pkcs12Parse(P12, FSettings.KeyPassword, &Key, &Cert, &Chain) > 0 &&
        SslCtxUseCertificate(FCtx, Cert) > 0 && SslCtxUsePrivateKey(FCtx, Key) > 0)
      Result = true;
    // The context holds its own references after the calls above, so what the parse returned is
    // freed on success and failure alike.
    if (Key != nullptr) EvpPkeyFree(Key);
    if (Cert != nullptr) X509Free(Cert);
    if (Chain != nullptr) SkX509PopFree(Chain);
    Pkcs12Free(P12);
  }
  BioFreeAll(Buffer);
  return Result;
}

// Builds a certificate for Host and leaves it and its key as DER in FSettings. FCtx is not
// touched: LoadKeySettings picks the two up from the settings, so it has to run afterwards.
bool TSSLOpenSSL::CreateSelfSignedCert(const std::string& Host) {
  EVP_PKEY* Key = NewRsaKey();
  X509* Cert = X509New();
  if (Key != nullptr && Cert != nullptr) {
    // The field counts from zero, so 2 means X.509 version 3.
    X509SetVersion(Cert, 2);
    if (ASN1_INTEGER* Serial = X509GetSerialNumber(Cert)) Asn1IntegerSet(Serial, 0);
    // One time object serves both ends, since the setters copy it. The certificate is valid for 61
    // days in all, and the day in the past allows for a peer whose clock runs behind.
    if (ASN1_UTCTIME* T = Asn1UtctimeNew()) {
      if (X509GmtimeAdj(T, kValidBefore) != nullptr) X509SetNotBefore(Cert, T);
      if (X509GmtimeAdj(T, kValidAfter) != nullptr) X509SetNotAfter(Cert, T);
      Asn1UtctimeFree(T);
    }
    X509SetPubkey(Cert, Key);
    // The name belongs to Cert, so the entries change the certificate directly. In each call the
    // first -1 takes the text up to its NUL, and the second appends the entry at the end.
    if (X509_NAME* Name = X509GetSubjectName(Cert)) {
      X509NameAddEntryByTxt(Name, "C", MBSTRING_ASC, "CZ", -1, -1, 0);
      X509NameAddEntryByTxt(Name, "CN", MBSTRING_ASC, Host, -1, -1, 0);
      // Issuer equal to subject is what marks the certificate as self-signed, so this follows the
      // last entry.
      X509SetIssuerName(Cert, Name);
    }
    const EVP_MD* Digest = EvpGetDigestByName("SHA256");
    // The signature covers the fields set above; a change after this point would invalidate it.
    if (Digest != nullptr) X509Sign(Cert, Key, Digest);
    FSettings.Certificate = MemoryBioBytes([Cert](BIO* B) { I2dX509Bio(B, Cert); });
    FSettings.PrivateKey = MemoryBioBytes([Key](BIO* B) { I2dPrivateKeyBio(B, Key); });
  }
  if (Cert != nullptr) X509Free(Cert);
  if (Key != nullptr) EvpPkeyFree(Key);
  return true;
}

std::string TSSLOpenSSL::GetPeerSubject() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return "";
  return NameText(X509GetSubjectName(Cert.Get()));
}

std::string TSSLOpenSSL::GetPeerIssuer() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return "";
  return NameText(X509GetIssuerName(Cert.Get()));
}

std::string TSSLOpenSSL::GetPeerSubjectFields() {
  TPeerCert Cert(FSSL);
  return Cert.Get() != nullptr ? NameFields(X509GetSubjectName(Cert.Get())) : "";
}

std::string TSSLOpenSSL::GetPeerIssuerFields() {
  TPeerCert Cert(FSSL);
  return Cert.Get() != nullptr ? NameFields(X509GetIssuerName(Cert.Get())) : "";
}

std::string TSSLOpenSSL::GetPeerNotBefore() {
  TPeerCert Cert(FSSL);
  return Cert.Get() != nullptr ? TimeText(X509Get0NotBefore(Cert.Get())) : "";
}

std::string TSSLOpenSSL::GetPeerNotAfter() {
  TPeerCert Cert(FSSL);
  return Cert.Get() != nullptr ? TimeText(X509Get0NotAfter(Cert.Get())) : "";
}

std::string TSSLOpenSSL::GetPeerName() {
  std::string S = GetPeerSubject();
  // Takes what follows "/CN=" and cuts it at the next slash, so "/C=CZ/CN=example.org/O=Test"
  // gives "example.org".
  S = SeparateRight(S, "/CN=");
  S = SeparateLeft(S, "/");
  return Trim(S);
}

// 0 also stands for no connection, no certificate or no subject.
uint32_t TSSLOpenSSL::GetPeerNameHash() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return 0;
  const X509_NAME* Name = X509GetSubjectName(Cert.Get());
  return Name != nullptr ? static_cast<uint32_t>(X509NameHash(Name)) : 0;
}

int TSSLOpenSSL::GetPeerSerialNo() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return -1;
  const ASN1_INTEGER* Serial = X509GetSerialNumber(Cert.Get());
  return Serial != nullptr ? static_cast<int>(Asn1IntegerGet(Serial)) : -1;
}

// Returns the raw digest bytes, not hexadecimal text.
std::string TSSLOpenSSL::GetPeerFingerprint() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return "";
  const EVP_MD* Md5 = EvpGetDigestByName("MD5");
  if (Md5 == nullptr) return "";
  std::string Digest(36, '\0');
  unsigned int Length = 0;
  if (X509Digest(Cert.Get(), Md5, Digest, &Length) != 1) return "";
  // X509Digest has grown the string to 64 bytes by now; for MD5 Length is 16, and the rest is cut
  // off.
  Digest.resize(std::min<size_t>(Length, Digest.size()));
  return Digest;
}

// Gives the raw 32 bytes of the SHA-256, or an empty string when the digest is unavailable.
std::string PublicKeyPin(const std::string& SubjectPublicKeyInfo) {
  const EVP_MD* Sha256 = EvpSha256();
  if (Sha256 == nullptr) return "";
  return EvpDigest(SubjectPublicKeyInfo, Sha256);
}

std::string TSSLOpenSSL::GetPeerPublicKeyPin() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return "";
  // Only the encoded public key with its algorithm is hashed, so a renewed certificate with the
  // same key keeps its pin.
  const std::string Der = I2dX509Pubkey(X509GetX509Pubkey(Cert.Get()));
  return Der.empty() ? "" : PublicKeyPin(Der);
}

// An empty list turns pinning off. Otherwise one match is enough, and the entries must be raw
// 32-byte digests as PublicKeyPin gives them, since they are compared byte for byte.
bool TSSLOpenSSL::PeerKeyIsPinned() {
  const std::vector<std::string>& Pins = FSettings.PinnedPublicKeys;
  if (Pins.empty()) return true;
  const std::string Pin = GetPeerPublicKeyPin();
  // An empty pin means that no key could be read, and it counts as a mismatch even if the list
  // holds an empty entry.
  if (!Pin.empty() && std::find(Pins.begin(), Pins.end(), Pin) != Pins.end()) return true;
  // Removes older library errors, so none stays queued beside the mismatch recorded here.
  ErrClearError();
  FLastError = SSL_ERROR_SSL;
  FLastErrorDesc = "public key does not match pinned public key";
  return false;
}

std::string TSSLOpenSSL::GetCertInfo() {
  TPeerCert Cert(FSSL);
  if (Cert.Get() == nullptr) return "";
  const std::string Dump = MemoryBioBytes([&Cert](BIO* B) { X509Print(B, Cert.Get()); });
  // The library ends its lines with a bare line feed; callers get CRLF.
  return ReplaceString(Dump, "\n", "\r\n");
}

std::string TSSLOpenSSL::GetCipherName() {
  if (FSSL == nullptr) return "";
  return SslCipherGetName(SslGetCurrentCipher(FSSL));
}

// Gives the secret bits of the cipher, while GetCipherAlgBits gives the bits its algorithm
// processes. For triple DES these are 112 and 168.
int TSSLOpenSSL::GetCipherBits() {
  if (FSSL == nullptr) return 0;
  int AlgBits = 0;
  return SslCipherGetBits(SslGetCurrentCipher(FSSL), &AlgBits);
}

int TSSLOpenSSL::GetCipherAlgBits() {
  if (FSSL == nullptr) return 0;
  int AlgBits = 0;
  SslCipherGetBits(SslGetCurrentCipher(FSSL), &AlgBits);
  return AlgBits;
}

// Without a connection the result is 1, which differs from X509_V_OK (0). The library also reports
// 0 when the peer sent no certificate, so 0 alone does not show that there was one.
int TSSLOpenSSL::GetVerifyCert() {
  if (FSSL == nullptr) return 1;
  return static_cast<int>(SslGetVerifyResult(FSSL));
}

std::string TSSLOpenSSL::GetVerifyCertText() {
  if (FSSL == nullptr) return "";
  return X509VerifyCertErrorString(SslGetVerifyResult(FSSL));
}

std::string TSSLOpenSSL::GetALPNProtocol() {
  if (FSSL == nullptr) return "";
  const unsigned char* Data = nullptr;
  unsigned int Length = 0;
  SslGet0AlpnSelected(FSSL, &Data, &Length);
  // The protocol name has no NUL and belongs to the connection, so it is copied by its length.
  // Data stays null when nothing was negotiated.
  return Data != nullptr ? std::string(reinterpret_cast<const char*>(Data), Length) : "";
}

}  // namespace pxnet
