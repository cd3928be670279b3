// The OpenSSL binding against the system's OpenSSL 3, against library names
// that do not exist, and against a library that exists but has none of the
// entry points (the C library standing in).
#include "openssl_binding.h"
#include "openssl_binding_values.h"
#include "programs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using namespace pxnet;

// No such library exists, so opening this name fails and a load that depends on it cannot succeed.
constexpr const char* kAbsentLibrary = "libpxnet-absent-tls.so.0";
// Opens like any library but exports none of the TLS or crypto names, so loading succeeds while
// the entry points stay unbound.
constexpr const char* kNoEntryPoints = "libc.so.6";

// Probes both files, since the binding needs the pair. Each handle is closed again at once, so the
// probe holds nothing open when a test starts its own load.
bool SystemOpenSSL3Present() {
  for (const char* Name : {"libssl.so.3", "libcrypto.so.3"}) {
    void* Handle = dlopen(Name, RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) return false;
    dlclose(Handle);
  }
  return true;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body; inside a helper function it would only leave the helper.
#define SKIP_WITHOUT_OPENSSL3() \
  if (!SystemOpenSSL3Present()) GTEST_SKIP() << "OpenSSL 3 is not installed"

// Every test starts unloaded with the default names and leaves it so.
class OpenSSLBinding : public ::testing::Test {
 protected:
  // The binding's library names are globals shared by the whole program, so they are saved here
  // and put back in TearDown, whatever the test did with them.
  void SetUp() override {
    DestroySSLInterface();
    FSaved = {DLLSSLName, DLLSSLName2, DLLUtilName};
  }
  void TearDown() override {
    // Unloads while the test's own names are still set, then restores the saved ones, so the next
    // load starts from the defaults.
    DestroySSLInterface();
    DLLSSLName = FSaved[0];
    DLLSSLName2 = FSaved[1];
    DLLUtilName = FSaved[2];
  }
  static void UseLibraries(const std::string& Ssl, const std::string& Ssl2,
                           const std::string& Util) {
    // Unloading comes first so that the next load, explicit or from a wrapper call, has to open
    // the libraries named here rather than go on with the ones already bound.
    DestroySSLInterface();
    DLLSSLName = Ssl;
    DLLSSLName2 = Ssl2;
    DLLUtilName = Util;
  }

 private:
  std::vector<std::string> FSaved;
};

bool EndsWith(const std::string& S, const std::string& Tail) {
  // The size check must come first: the sizes are unsigned, so a 2-character S with a 5-character
  // Tail would wrap round to a huge start position and compare() would throw.
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// A private directory removed with everything in it.
class TempDir {
 public:
  // mkdtemp replaces the six X characters in the array itself, so Template holds the real path
  // afterwards. On failure FPath stays empty.
  TempDir() {
    char Template[] = "/tmp/pxnet-openssl-XXXXXX";
    FPath = mkdtemp(Template) != nullptr ? Template : "";
  }
  ~TempDir() {
    // The overload taking an error_code reports failure without throwing, which matters in a
    // destructor. An empty path, left by a failed mkdtemp, is not passed to remove_all.
    std::error_code Ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, Ignored);
  }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Runs a short local command and returns both its output streams together.
std::string RunCommand(const std::string& Command, int& Status) {
  const pxtest::ProgramRun Run = pxtest::RunShell(Command + " 2>&1", 60000);
  Status = Run.ExitCode;
  return Run.Out;
}

// Binary mode keeps the DER bytes unchanged. The temporary stream is destroyed at the end of the
// statement, which flushes and closes the file before a command reads it.
void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Two upper-case digits per byte with the separator only between bytes: the bytes 0A FF with ":"
// give "0A:FF", the form in which the openssl command prints fingerprints.
std::string Hex(const std::string& Bytes, const char* Separator) {
  std::string Out;
  char Two[3];
  // The loop variable is unsigned so that a byte such as 0xE3 prints as "E3"; a negative char
  // would widen to FFFFFFE3 and be cut to "FF".
  for (unsigned char C : Bytes) {
    if (!Out.empty()) Out += Separator;
    snprintf(Two, sizeof Two, "%02X", C);
    Out += Two;
  }
  return Out;
}

// Everything pending in a memory buffer.
std::string Drain(BIO* Bio) {
  // The string is sized before the read because the wrapper fills the bytes it already has. With
  // 15 bytes pending it is 15 long.
  std::string Bytes(BioCtrlPending(Bio), '\0');
  const int Read = BioRead(Bio, Bytes, static_cast<int>(Bytes.size()));
  // A failed or empty read returns zero or a negative count, which becomes an empty string instead
  // of a huge size.
  Bytes.resize(Read > 0 ? Read : 0);
  return Bytes;
}

// The buffer is only working space; the text compared by the tests is the wrapper's return value.
std::string OneLine(const X509_NAME* Name) {
  std::string Buffer(4096, '\0');
  return X509NameOneline(Name, Buffer, 4096);
}

// Takes the oldest queued error as text and then empties the queue, so a later check does not see
// what this failure left behind.
std::string FirstErrorText() {
  std::string Text(256, '\0');
  ErrErrorString(ErrGetError(), Text, 256);
  ErrClearError();
  return Text;
}

// ---- Loading -------------------------------------------------------------

TEST_F(OpenSSLBinding, LoadsSystemOpenSSL3AndRecordsItsFiles) {
  SKIP_WITHOUT_OPENSSL3();
  ASSERT_TRUE(InitSSLInterface());
  EXPECT_TRUE(IsSSLloaded());
  // rfind with position 0 can match only at the start, so a result of 0 means the version text
  // begins with "OpenSSL 3".
  EXPECT_EQ(SSLeayVersion(OPENSSL_VERSION).rfind("OpenSSL 3", 0), 0u)
      << SSLeayVersion(OPENSSL_VERSION);
  // The recorded file is an absolute path, which shows that it is the place where the library was
  // found and not just the bare name that was asked for.
  EXPECT_EQ(SSLLibFile.front(), '/');
  EXPECT_TRUE(EndsWith(SSLLibFile, "/libssl.so.3")) << SSLLibFile;
  EXPECT_EQ(SSLUtilFile.front(), '/');
  EXPECT_TRUE(EndsWith(SSLUtilFile, "/libcrypto.so.3")) << SSLUtilFile;
  // OpenSSL 3 locks by itself: no locking callback, no lock list.
  EXPECT_EQ(Locks, nullptr);
}

TEST_F(OpenSSLBinding, OnlyEntryPointsThatOpenSSL3DroppedStayUnbound) {
  SKIP_WITHOUT_OPENSSL3();
  ASSERT_TRUE(InitSSLInterface());
  // SSLv3_method exists only in builds that keep SSL 3.0.
  const std::set<std::string> MayLack = {"SSLv2_method",
                                         "SSLv3_method",
                                         "EVP_cleanup",
                                         "ERR_free_strings",
                                         "CRYPTO_cleanup_all_ex_data",
                                         "RAND_screen",
                                         "CRYPTO_num_locks",
                                         "CRYPTO_set_locking_callback"};
  // The list is checked from both sides: nothing outside MayLack may be missing, and the names in
  // the second loop must be missing. The other names in MayLack may go either way, depending on
  // how the library was built.
  const std::vector<std::string> Missing = MissingSSLEntryPoints();
  for (const std::string& Name : Missing) EXPECT_TRUE(MayLack.count(Name)) << Name;
  for (const char* Gone : {"SSLv2_method", "CRYPTO_num_locks", "CRYPTO_set_locking_callback",
                           "RAND_screen", "EVP_cleanup"})
    EXPECT_NE(std::find(Missing.begin(), Missing.end(), Gone), Missing.end()) << Gone;

  // Their wrappers give the default while the renamed ones work.
  EXPECT_EQ(SslMethodV2(), nullptr);
  EXPECT_NE(SslMethodV23(), nullptr);
}

TEST_F(OpenSSLBinding, SecondSslNameIsTriedWhenTheFirstDoesNotLoad) {
  SKIP_WITHOUT_OPENSSL3();
  // The first name cannot load, so success depends on the second. The recorded path and a working
  // context show that the second one was really bound.
  UseLibraries(kAbsentLibrary, "libssl.so.3", "libcrypto.so.3");
  ASSERT_TRUE(InitSSLInterface());
  EXPECT_TRUE(EndsWith(SSLLibFile, "/libssl.so.3")) << SSLLibFile;
  SSL_CTX* Ctx = SslCtxNew(SslMethodV23());
  EXPECT_NE(Ctx, nullptr);
  SslCtxFree(Ctx);
}

// One set of names that must not load; Why labels the case in a failure message.
struct FailedLoad {
  const char* Why;
  const char* Ssl;
  const char* Ssl2;
  const char* Util;
};

TEST_F(OpenSSLBinding, AFailedLoadReleasesWhateverDidLoad) {
  SKIP_WITHOUT_OPENSSL3();
  // The first row leaves only the crypto library loadable and the second only the SSL library, so
  // each half is tried as the one that must be released again.
  const FailedLoad Cases[] = {
      {"no SSL library under either name", kAbsentLibrary, kAbsentLibrary, "libcrypto.so.3"},
      {"no crypto library", "libssl.so.3", "libssl.so.3", kAbsentLibrary},
      {"empty names", "", "", ""},
  };
  for (const FailedLoad& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    UseLibraries(Case.Ssl, Case.Ssl2, Case.Util);
    EXPECT_FALSE(InitSSLInterface());
    EXPECT_FALSE(IsSSLloaded());
    // A false result is not enough: a handle left non-null would mean that the half which did open
    // is still held.
    EXPECT_EQ(SSLLibHandle, nullptr);
    EXPECT_EQ(SSLUtilHandle, nullptr);
  }
}

TEST_F(OpenSSLBinding, TearDownUnloadsAndTheNextWrapperCallLoadsAgain) {
  SKIP_WITHOUT_OPENSSL3();
  // Unloading with nothing loaded counts as success, which is why SetUp and UseLibraries can call
  // it without asking first.
  EXPECT_TRUE(DestroySSLInterface());  // nothing loaded yet
  ASSERT_TRUE(InitSSLInterface());
  const std::string LoadedFrom = SSLLibFile;

  EXPECT_TRUE(DestroySSLInterface());
  EXPECT_FALSE(IsSSLloaded());
  EXPECT_EQ(SSLLibHandle, nullptr);
  EXPECT_EQ(SSLUtilHandle, nullptr);
  // The recorded path outlives the unload; only the handles are cleared.
  EXPECT_EQ(SSLLibFile, LoadedFrom);
  // After the unload even an entry point that OpenSSL 3 does have is listed as missing, so no
  // pointer into the closed library is still bound.
  const std::vector<std::string> Unbound = MissingSSLEntryPoints();
  EXPECT_NE(std::find(Unbound.begin(), Unbound.end(), "TLS_method"), Unbound.end());

  // No InitSSLInterface call stands before this: the wrapper loads the libraries by itself, and
  // the next line sees them loaded.
  EXPECT_EQ(SSLeayVersion(OPENSSL_VERSION).rfind("OpenSSL 3", 0), 0u);
  EXPECT_TRUE(IsSSLloaded());
}

TEST_F(OpenSSLBinding, CryptoWrappersWorkWhenOnlyTheSslLibraryLacksEntryPoints) {
  SKIP_WITHOUT_OPENSSL3();
  // The C library takes the place of the SSL library only, so the load succeeds with the SSL half
  // unbound and the crypto half real.
  UseLibraries(kNoEntryPoints, "", "libcrypto.so.3");
  ASSERT_TRUE(InitSSLInterface());
  EXPECT_EQ(SslMethodV23(), nullptr);
  // The null method from the line above goes straight into the next wrapper, which must also give
  // null.
  EXPECT_EQ(SslCtxNew(SslMethodV23()), nullptr);
  EXPECT_EQ(SSLeayVersion(OPENSSL_VERSION).rfind("OpenSSL 3", 0), 0u);
  // The default of this wrapper is 1, as DefaultCases shows, so a 0 can come only from the bound
  // function.
  EXPECT_EQ(ErrGetError(), 0u);  // the real, empty error queue
}

// ---- Defaults when an entry point is not available ------------------------

struct DefaultCase {
  const char* Name;
  // The result is widened to long long so that counts, codes and pointers can share one table;
  // pointers go through AsNumber, where null becomes 0.
  std::function<long long()> Call;
  long long Expected;
};

long long AsNumber(const void* P) { return static_cast<long long>(reinterpret_cast<intptr_t>(P)); }

// An object the library never made: any call that should not happen crashes.
template <class T>
T* Bogus() {
  // The address is not null, so a wrapper cannot give its default merely because it was handed
  // null, and no object lives there for a library to use.
  return reinterpret_cast<T*>(static_cast<intptr_t>(0x10));
}

const std::vector<DefaultCase>& DefaultCases() {
  // Built on the first call and kept, so the returned reference stays valid for both parameter
  // sets. Each entry is a function so that the wrapper runs inside the test, after the libraries
  // have been chosen.
  static const std::vector<DefaultCase> Cases = {
      {"SSL_get_error", [] { return SslGetError(Bogus<SSL>(), -1); }, 1},
      {"ERR_get_error", [] { return static_cast<long long>(ErrGetError()); }, 1},
      {"SSL_read",
       [] {
         char B[4];
         return SslRead(Bogus<SSL>(), B, 4);
       },
       -1},
      {"SSL_write", [] { return SslWrite(Bogus<SSL>(), "abcd", 4); }, -1},
      {"SSL_connect", [] { return SslConnect(Bogus<SSL>()); }, -1},
      {"SSL_accept", [] { return SslAccept(Bogus<SSL>()); }, -1},
      {"SSL_shutdown", [] { return SslShutdown(Bogus<SSL>()); }, -1},
      {"BIO_read",
       [] {
         std::string B(4, '\0');
         return BioRead(Bogus<BIO>(), B, 4);
       },
       -2},
      {"BIO_write", [] { return BioWrite(Bogus<BIO>(), "abcd", 4); }, -2},
      {"SSL_get_verify_result", [] { return SslGetVerifyResult(Bogus<SSL>()); }, 50},
      {"SSL_ctrl", [] { return SslCtrl(Bogus<SSL>(), SSL_CTRL_SET_TLSEXT_HOSTNAME, 0, nullptr); },
       50},
      {"SSL_CTX_new", [] { return AsNumber(SslCtxNew(SslMethodV23())); }, 0},
      {"TLS_method", [] { return AsNumber(SslMethodV23()); }, 0},
      {"SSL_new", [] { return AsNumber(SslNew(Bogus<SSL_CTX>())); }, 0},
      {"X509_new", [] { return AsNumber(X509New()); }, 0},
      {"BIO_s_mem", [] { return AsNumber(BioSMem()); }, 0},
      {"EVP_PKEY_Q_keygen", [] { return AsNumber(EvpRsaGen(2048)); }, 0},
      {"SSL_get1_peer_certificate", [] { return AsNumber(SslGetPeerCertificate(Bogus<SSL>())); },
       0},
      {"SSL_pending", [] { return SslPending(Bogus<SSL>()); }, 0},
      {"SSL_set_fd", [] { return SslSetFd(Bogus<SSL>(), 0); }, 0},
      {"SSL_CTX_set_cipher_list", [] { return SslCtxSetCipherList(Bogus<SSL_CTX>(), "DEFAULT"); },
       0},
      {"SSL_CTX_load_verify_locations",
       [] { return SslCtxLoadVerifyLocations(Bogus<SSL_CTX>(), "/etc/hosts", ""); }, 0},
      {"X509_NAME_hash_ex", [] { return static_cast<long long>(X509NameHash(Bogus<X509_NAME>())); },
       0},
      {"ASN1_INTEGER_get", [] { return Asn1IntegerGet(Bogus<ASN1_INTEGER>()); }, 0},
      {"BIO_ctrl_pending", [] { return static_cast<long long>(BioCtrlPending(Bogus<BIO>())); }, 0},
      {"PKCS12_parse",
       [] {
         EVP_PKEY* Key = nullptr;
         X509* Cert = nullptr;
         return Pkcs12Parse(Bogus<PKCS12>(), "pw", &Key, &Cert, nullptr);
       },
       0},
      {"SSL_CIPHER_get_bits: alg_bits",
       [] {
         // 99 is a value the wrapper would not leave by accident: a result of 0 shows that it
         // wrote to the output and did not just return.
         int Alg = 99;
         SslCipherGetBits(Bogus<SSL_CIPHER>(), &Alg);
         return Alg;
       },
       0},
      {"X509_digest: length",
       [] {
         std::string Md(36, '\0');
         // As with the cipher bits, the length starts at 99 so that a 0 proves it was reset.
         unsigned int Len = 99;
         X509Digest(Bogus<X509>(), Bogus<EVP_MD>(), Md, &Len);
         return Len;
       },
       0},
      {"free functions do nothing",
       [] {
         SslFree(Bogus<SSL>());
         SslCtxFree(Bogus<SSL_CTX>());
         X509Free(Bogus<X509>());
         BioFreeAll(Bogus<BIO>());
         SkX509PopFree(Bogus<STACK_OF_X509>());
         return 0;
       },
       0},
  };
  return Cases;
}

// A pair of library names with the expected result of loading them. Loads tells the two ways of
// being unavailable apart: no library at all, or libraries that open without the functions.
struct Unavailable {
  const char* Why;
  const char* Ssl;
  const char* Util;
  bool Loads;
};

class OpenSSLBindingDefaults : public OpenSSLBinding,
                               public ::testing::WithParamInterface<Unavailable> {};

TEST_P(OpenSSLBindingDefaults, EveryWrapperGivesItsDefault) {
  // The same SSL name is given twice so that the second attempt cannot find a real library.
  UseLibraries(GetParam().Ssl, GetParam().Ssl, GetParam().Util);
  EXPECT_EQ(InitSSLInterface(), GetParam().Loads);
  EXPECT_EQ(IsSSLloaded(), GetParam().Loads);

  for (const DefaultCase& Case : DefaultCases()) EXPECT_EQ(Case.Call(), Case.Expected) << Case.Name;

  EXPECT_EQ(SslGetVersion(Bogus<SSL>()), "");
  EXPECT_EQ(SslCipherGetName(Bogus<SSL_CIPHER>()), "");
  EXPECT_EQ(SSLeayVersion(OPENSSL_VERSION), "");
  // Filled with x so that an empty result cannot be mistaken for an empty buffer.
  std::string Name(64, 'x');
  EXPECT_EQ(X509NameOneline(Bogus<X509_NAME>(), Name, 64), "");
  // The length 5 keeps the zero byte inside the string. With no function to write a message, the
  // wrapper still cuts the text at the first zero, so "ab" remains.
  std::string ErrorText("ab\0cd", 5);
  ErrErrorString(0x1234, ErrorText, ErrorText.size());
  EXPECT_EQ(ErrorText, "ab");
}

INSTANTIATE_TEST_SUITE_P(
    , OpenSSLBindingDefaults,
    ::testing::Values(Unavailable{"MissingLibraries", kAbsentLibrary, kAbsentLibrary, false},
                      Unavailable{"LibrariesWithoutEntryPoints", kNoEntryPoints, kNoEntryPoints,
                                  true}),
    [](const ::testing::TestParamInfo<Unavailable>& Info) { return Info.param.Why; });

// ---- End to end with OpenSSL 3, without a connection --------------------

TEST_F(OpenSSLBinding, ContextConnectionObjectAndVerificationSettings) {
  SKIP_WITHOUT_OPENSSL3();
  SSL_CTX* Ctx = SslCtxNew(SslMethodV23());
  ASSERT_NE(Ctx, nullptr);
  EXPECT_EQ(SslCtxSetCipherList(Ctx, "DEFAULT"), 1);
  // A list that matches no cipher is refused and leaves an error in the queue. FirstErrorText
  // reads it and clears the queue, which the ErrGetError check then confirms.
  EXPECT_EQ(SslCtxSetCipherList(Ctx, "no-such-cipher"), 0);
  EXPECT_NE(FirstErrorText().find("no cipher match"), std::string::npos);
  EXPECT_EQ(ErrGetError(), 0u);
  EXPECT_EQ(SslCtxCtrl(Ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr), 1);
  EXPECT_EQ(SslCtxSetDefaultVerifyPaths(Ctx), 1);

  SSL* Ssl = SslNew(Ctx);
  ASSERT_NE(Ssl, nullptr);
  // A writable array, because the argument is a plain pointer to which a string literal does not
  // convert.
  char Host[] = "localhost";
  EXPECT_EQ(SslCtrl(Ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, Host), 1);
  X509_VERIFY_PARAM* Param = SslGet0Param(Ssl);
  ASSERT_NE(Param, nullptr);
  EXPECT_EQ(X509VerifyParamSet1Host(Param, "localhost"), 1);
  // The explicit length carries the zero byte through to the library, which refuses the name. Cut
  // at the zero it would have been the valid name "evil" and returned 1.
  EXPECT_EQ(X509VerifyParamSet1Host(Param, std::string("evil\0.example", 13)), 0);
  EXPECT_EQ(X509VerifyParamSet1IpAsc(Param, "127.0.0.1"), 1);
  EXPECT_EQ(X509VerifyParamSet1IpAsc(Param, "not-an-address"), 0);
  // The refused host and address may have queued errors; they are dropped so that the calls below
  // start with an empty queue.
  ErrClearError();
  EXPECT_EQ(X509VerifyCertErrorString(10), "certificate has expired");

  int Pair[2];
  // A connected local pair supplies a real descriptor for SslSetFd without any network or
  // handshake.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Pair), 0);
  EXPECT_EQ(SslSetFd(Ssl, Pair[0]), 1);
  EXPECT_EQ(SslGetPeerCertificate(Ssl), nullptr);  // no handshake yet
  EXPECT_EQ(SslPending(Ssl), 0);
  // OpenSSL also reports X509_V_OK when the peer has presented no certificate, so this value alone
  // does not show that one was verified.
  EXPECT_EQ(SslGetVerifyResult(Ssl), X509_V_OK);
  SslFree(Ssl);
  SslCtxFree(Ctx);
  // SSL_set_fd does not hand the descriptor over to the SSL object, so the test closes both ends
  // itself after freeing it.
  close(Pair[0]);
  close(Pair[1]);
}

TEST_F(OpenSSLBinding, MemoryBufferRoundTripNeverReadsPastTheByteString) {
  SKIP_WITHOUT_OPENSSL3();
  BIO* Bio = BioNew(BioSMem());
  ASSERT_NE(Bio, nullptr);
  const std::string Data("bytes\0with\r\nNUL", 15);
  EXPECT_EQ(BioWrite(Bio, Data, 1000), 15);  // cut to what the string holds
  EXPECT_EQ(BioCtrlPending(Bio), 15u);
  // The request for 1000 bytes is cut to the 4 the string holds, so the string must be sized
  // before the call. The remaining 11 bytes stay pending for Drain.
  std::string Small(4, '\0');
  EXPECT_EQ(BioRead(Bio, Small, 1000), 4);
  EXPECT_EQ(Small, "byte");
  EXPECT_EQ(Drain(Bio), Data.substr(4));
  EXPECT_EQ(BioCtrlPending(Bio), 0u);
  BioFreeAll(Bio);
}

// The steps of a self-signed server certificate, with the key made either
// way the binding offers.
enum class KeyMaker { EvpRsaGen, RsaGenerateKeyAndAssign };

class OpenSSLSelfSigned : public OpenSSLBinding, public ::testing::WithParamInterface<KeyMaker> {};

// Gives a new 2048-bit RSA key that the caller frees, or null on failure.
EVP_PKEY* MakeKey(KeyMaker How) {
  if (How == KeyMaker::EvpRsaGen) return EvpRsaGen(2048);
  EVP_PKEY* Key = EvpPkeyNew();
  RSA* Rsa = RsaGenerateKey(2048, 65537, nullptr, nullptr);
  // A successful assign makes the RSA object part of Key, so only Key is returned and it must not
  // be freed separately.
  if (Key == nullptr || Rsa == nullptr || EvpPkeyAssign(Key, EVP_PKEY_RSA, Rsa) != 1)
    return nullptr;
  return Key;
}

TEST_P(OpenSSLSelfSigned, BuildsSignsAndReadsBackACertificate) {
  SKIP_WITHOUT_OPENSSL3();
  EVP_PKEY* Key = MakeKey(GetParam());
  ASSERT_NE(Key, nullptr);
  X509* Cert = X509New();
  ASSERT_NE(Cert, nullptr);
  // X.509 versions count from zero, so 2 means a version 3 certificate.
  EXPECT_EQ(X509SetVersion(Cert, 2), 1);
  EXPECT_EQ(Asn1IntegerSet(X509GetSerialNumber(Cert), 4242), 1);
  ASN1_UTCTIME* Time = Asn1UtctimeNew();
  // Offsets are seconds from now: -86400 is one day back and 5184000 is 60 days ahead. One time
  // object serves both dates, since the certificate keeps its own copy of each.
  EXPECT_NE(X509GmtimeAdj(Time, -86400), nullptr);
  EXPECT_EQ(X509SetNotBefore(Cert, Time), 1);
  EXPECT_NE(X509GmtimeAdj(Time, 5184000), nullptr);
  EXPECT_EQ(X509SetNotAfter(Cert, Time), 1);
  Asn1UtctimeFree(Time);
  EXPECT_EQ(X509SetPubkey(Cert, Key), 1);
  // This name belongs to the certificate: the entries added below change the subject in place, and
  // it is not freed here.
  X509_NAME* Name = X509GetSubjectName(Cert);
  EXPECT_EQ(X509NameAddEntryByTxt(Name, "C", MBSTRING_ASC, "CZ", -1, -1, 0), 1);
  EXPECT_EQ(X509NameAddEntryByTxt(Name, "CN", MBSTRING_ASC, "localhost", -1, -1, 0), 1);
  // Issuer and subject are the same name and the signing key is the certificate's own, which makes
  // it self-signed. Signing comes last because the signature covers the fields set before it.
  EXPECT_EQ(X509SetIssuerName(Cert, Name), 1);
  EXPECT_EQ(X509Sign(Cert, Key, EvpSha256()), 256);  // RSA 2048 signature bytes

  EXPECT_EQ(OneLine(X509GetSubjectName(Cert)), "/C=CZ/CN=localhost");
  EXPECT_EQ(OneLine(X509GetIssuerName(Cert)), "/C=CZ/CN=localhost");
  EXPECT_EQ(Asn1IntegerGet(X509GetSerialNumber(Cert)), 4242);
  EXPECT_EQ(EvpMdGetSize(EvpSha256()), 32);
  std::string Md5(16, '\0');  // grown by the wrapper to what the library may write
  unsigned int Md5Length = 0;
  EXPECT_EQ(X509Digest(Cert, EvpGetDigestByName("MD5"), Md5, &Md5Length), 1);
  ASSERT_EQ(Md5Length, 16u);
  // The wrapper may have made the string longer than the digest, so it is trimmed to the 16 bytes
  // written before Hex turns it into text.
  Md5.resize(Md5Length);

  // One buffer serves the printout, the certificate and the key in turn. This works because Drain
  // empties it each time; otherwise the forms would run together.
  BIO* Bio = BioNew(BioSMem());
  EXPECT_EQ(X509Print(Bio, Cert), 1);
  const std::string Dump = Drain(Bio);
  EXPECT_NE(Dump.find("sha256WithRSAEncryption"), std::string::npos) << Dump;
  EXPECT_NE(Dump.find("(2048 bit)"), std::string::npos) << Dump;
  EXPECT_GT(I2dX509Bio(Bio, Cert), 0);
  const std::string CertDer = Drain(Bio);
  EXPECT_GT(I2dPrivateKeyBio(Bio, Key), 0);
  const std::string KeyDer = Drain(Bio);
  BioFreeAll(Bio);

  // The DER forms load into a context as a matching pair.
  SSL_CTX* Ctx = SslCtxNew(SslMethodV23());
  EXPECT_EQ(SslCtxUseCertificateASN1(Ctx, static_cast<int>(CertDer.size()), CertDer), 1);
  EXPECT_EQ(SslCtxUsePrivateKeyASN1(EVP_PKEY_RSA, Ctx, KeyDer, static_cast<long>(KeyDer.size())),
            1);
  EXPECT_EQ(SslCtxCheckPrivateKey(Ctx), 1);
  EXPECT_EQ(SslCtxUseCertificateASN1(Ctx, 0, ""), 0);  // no bytes: passed as null, refused
  ErrClearError();
  SslCtxFree(Ctx);

  // The openssl command reads the same name hash and fingerprint.
  TempDir Dir;
  WriteFile(Dir / "c.der", CertDer);
  int Status = 0;
  const std::string Out = RunCommand(
      "openssl x509 -inform DER -in " + Dir / "c.der" + " -noout -subject_hash -fingerprint -md5",
      Status);
  ASSERT_EQ(Status, 0) << Out;
  char HashText[16];
  // The command prints the name hash as eight hex digits with leading zeros. It is asked for
  // first, so the output must begin with it.
  snprintf(HashText, sizeof HashText, "%08lx", X509NameHash(X509GetSubjectName(Cert)));
  EXPECT_EQ(Out.rfind(HashText, 0), 0u) << Out;
  // The search starts at "Fingerprint=" so that the digest label printed before it does not
  // matter.
  EXPECT_NE(Out.find("Fingerprint=" + Hex(Md5, ":")), std::string::npos) << Out;

  X509Free(Cert);
  EvpPkeyFree(Key);
}

INSTANTIATE_TEST_SUITE_P(, OpenSSLSelfSigned,
                         ::testing::Values(KeyMaker::EvpRsaGen, KeyMaker::RsaGenerateKeyAndAssign),
                         [](const ::testing::TestParamInfo<KeyMaker>& Info) {
                           // These names become part of the test names, so they may hold only
                           // letters, digits and underscores.
                           return Info.param == KeyMaker::EvpRsaGen ? "EvpRsaGen"
                                                                    : "RsaGenerateKey";
                         });

// ---- Key material made by the openssl command -----------------------------

class OpenSSLKeyFiles : public OpenSSLBinding {
 protected:
  // Runs once for the suite, so the key is generated a single time. It asserts nothing: the
  // outcome is kept in Made and Log, and SetUp reports it for each test.
  static void SetUpTestSuite() {
    if (!SystemOpenSSL3Present()) return;
    Dir = new TempDir;
    int Status = 0;
    Log = RunCommand("openssl req -x509 -newkey rsa:2048 -keyout " + *Dir / "key.pem" +
                         " -passout pass:keypw -out " + *Dir / "cert.pem" +
                         " -subj /CN=pxnet-binding-test -days 2",
                     Status);
    // The bundle needs both files from the first command, so it is made only if that one
    // succeeded; Status then holds the result of the last command run. The certificate is also
    // passed as -certfile, which puts an extra one in the bundle for the chain.
    if (Status == 0)
      Log +=
          RunCommand("openssl pkcs12 -export -in " + *Dir / "cert.pem" + " -inkey " +
                         *Dir / "key.pem" + " -passin pass:keypw -certfile " + *Dir / "cert.pem" +
                         " -passout pass:bundlepw -out " + *Dir / "bundle.p12",
                     Status);
    Made = Status == 0;
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    OpenSSLBinding::SetUp();
    // The skip returns from SetUp, and googletest then does not run the test body, so the tests
    // below need no check of their own and can rely on Dir.
    if (!SystemOpenSSL3Present()) GTEST_SKIP() << "OpenSSL 3 is not installed";
    ASSERT_TRUE(Made) << Log;
  }

  static int PasswordFromUserdata(char* Buf, int Size, int /*RwFlag*/, void* UserData) {
    const std::string& Password = *static_cast<const std::string*>(UserData);
    // One byte is kept for the closing zero: "keypw" in a buffer of 6 or more is copied whole, and
    // longer passwords are cut to Size - 1. The returned length leaves the zero out.
    const int Length = std::min(static_cast<int>(Password.size()), Size - 1);
    memcpy(Buf, Password.data(), Length);
    Buf[Length] = '\0';
    return Length;
  }

  // Made once by SetUpTestSuite and only read by the tests, which share the same files.
  static TempDir* Dir;
  static std::string Log;
  static bool Made;
};

TempDir* OpenSSLKeyFiles::Dir = nullptr;
std::string OpenSSLKeyFiles::Log;
bool OpenSSLKeyFiles::Made = false;

TEST_F(OpenSSLKeyFiles, EncryptedKeyOpensWithThePasswordFromTheCallback) {
  for (const std::string Password : {"keypw", "wrong"}) {
    SCOPED_TRACE(Password);
    SSL_CTX* Ctx = SslCtxNew(SslMethodV23());
    SslCtxSetDefaultPasswdCb(Ctx, PasswordFromUserdata);
    // The context keeps only the address, so Password has to outlive its use; the loop variable
    // lives until after SslCtxFree.
    SslCtxSetDefaultPasswdCbUserdata(Ctx, const_cast<std::string*>(&Password));
    EXPECT_EQ(SslCtxUseCertificateChainFile(Ctx, *Dir / "cert.pem"), 1);
    const int Loaded = SslCtxUsePrivateKeyFile(Ctx, *Dir / "key.pem", SSL_FILETYPE_PEM);
    EXPECT_EQ(Loaded, Password == "keypw" ? 1 : 0);
    // With the wrong password the context holds a certificate but no key, so the pair check must
    // fail just as the load did.
    EXPECT_EQ(SslCtxCheckPrivateKey(Ctx), Loaded);
    ErrClearError();
    SslCtxFree(Ctx);
  }
}

TEST_F(OpenSSLKeyFiles, CaFileLoadsWithoutADirectory) {
  SSL_CTX* Ctx = SslCtxNew(SslMethodV23());
  // The empty directory reaches the library as "none", not as a path "".
  EXPECT_EQ(SslCtxLoadVerifyLocations(Ctx, *Dir / "cert.pem", ""), 1);
  // With neither a file nor a directory there is nothing to load, and the call is refused.
  EXPECT_EQ(SslCtxLoadVerifyLocations(Ctx, "", ""), 0);
  EXPECT_EQ(SslCtxLoadVerifyLocations(Ctx, *Dir / "absent.pem", ""), 0);
  ErrClearError();
  SslCtxFree(Ctx);

  BIO* Bio = BioNew(BioSMem());
  const std::string Pem = pxtest::ReadFileBytes(*Dir / "cert.pem");
  BioWrite(Bio, Pem, static_cast<int>(Pem.size()));
  // The same PEM file is read from memory; a certificate is not encrypted, so no password callback
  // is needed.
  X509* Cert = PemReadBioX509(Bio, nullptr, nullptr, nullptr);
  ASSERT_NE(Cert, nullptr);
  EXPECT_EQ(OneLine(X509GetSubjectName(Cert)), "/CN=pxnet-binding-test");
  X509Free(Cert);
  BioFreeAll(Bio);
}

TEST_F(OpenSSLKeyFiles, Pkcs12BundleParsesOnlyWithItsPassword) {
  const std::string Bundle = pxtest::ReadFileBytes(*Dir / "bundle.p12");
  for (const std::string Password : {"bundlepw", "wrong", ""}) {
    SCOPED_TRACE(Password);
    // Reading the bundle uses up the buffer's bytes, so each password gets a fresh one.
    BIO* Bio = BioNew(BioSMem());
    ASSERT_EQ(BioWrite(Bio, Bundle, static_cast<int>(Bundle.size())),
              static_cast<int>(Bundle.size()));
    PKCS12* P12 = D2iPkcs12Bio(Bio, nullptr);
    // Decoding the outer structure needs no password, so this holds for the wrong ones too; the
    // password is checked only in Pkcs12Parse.
    ASSERT_NE(P12, nullptr);
    EVP_PKEY* Key = nullptr;
    X509* Cert = nullptr;
    STACK_OF_X509* Chain = nullptr;
    const int Parsed = Pkcs12Parse(P12, Password, &Key, &Cert, &Chain);
    if (Password == "bundlepw") {
      EXPECT_EQ(Parsed, 1);
      ASSERT_NE(Cert, nullptr);
      EXPECT_EQ(OneLine(X509GetSubjectName(Cert)), "/CN=pxnet-binding-test");
      // The chain holds the extra certificate that SetUpTestSuite added with -certfile.
      EXPECT_NE(Chain, nullptr);
      SSL_CTX* Ctx = SslCtxNew(SslMethodV23());
      // The context takes its own references to the certificate and key, so both are still freed
      // below, after the context has gone.
      EXPECT_EQ(SslCtxUseCertificate(Ctx, Cert), 1);
      EXPECT_EQ(SslCtxUsePrivateKey(Ctx, Key), 1);
      SslCtxFree(Ctx);
    } else {
      EXPECT_EQ(Parsed, 0);
    }
    ErrClearError();
    // After a refused password these outputs are null, which OpenSSL's free functions accept, so
    // one cleanup serves both outcomes.
    EvpPkeyFree(Key);
    X509Free(Cert);
    SkX509PopFree(Chain);
    Pkcs12Free(P12);
    BioFreeAll(Bio);
  }
}

}  // namespace
