// The run-time binding of the OpenSSL libraries.
//
// The SSL library and the crypto library are opened by file name with dlopen
// and every entry point is looked up by name; nothing links against them, so
// a process without OpenSSL still runs everything else. Each entry point is
// reached through one wrapper that loads the binding on demand and, when the
// libraries are missing or lack that entry point, returns a fixed default
// instead of calling anything. Entry points that OpenSSL 3 renamed or turned
// into macros are bound through their current form; ones it dropped
// (SSLv2_method, CRYPTO_num_locks, ...) stay unbound and give their default.
//
// No OpenSSL header is needed: the library's structures are only passed
// around by pointer, so they are declared here as incomplete types under the
// library's own structure tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pxnet/export.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_method_st;
struct ssl_cipher_st;
struct x509_st;
struct X509_name_st;
struct x509_store_ctx_st;
struct X509_VERIFY_PARAM_st;
struct evp_pkey_st;
struct evp_md_st;
struct rsa_st;
struct bio_st;
struct bio_method_st;
struct PKCS12_st;
struct asn1_string_st;
struct stack_st_X509;

namespace pxnet {

using SSL = ::ssl_st;
using SSL_CTX = ::ssl_ctx_st;
using SSL_METHOD = ::ssl_method_st;
using SSL_CIPHER = ::ssl_cipher_st;
using X509 = ::x509_st;
using X509_NAME = ::X509_name_st;
using X509_STORE_CTX = ::x509_store_ctx_st;
using X509_VERIFY_PARAM = ::X509_VERIFY_PARAM_st;
using EVP_PKEY = ::evp_pkey_st;
using EVP_MD = ::evp_md_st;
using RSA = ::rsa_st;
using BIO = ::bio_st;
using BIO_METHOD = ::bio_method_st;
using PKCS12 = ::PKCS12_st;
using ASN1_INTEGER = ::asn1_string_st;
using ASN1_TIME = ::asn1_string_st;
using ASN1_UTCTIME = ::asn1_string_st;
using STACK_OF_X509 = ::stack_st_X509;

// Fills buf with a NUL-terminated password of at most size - 1 bytes and
// returns its length.
using pem_password_cb = int(char* buf, int size, int rwflag, void* userdata);
using SSL_verify_cb = int (*)(int preverify_ok, X509_STORE_CTX* ctx);
using RSA_keygen_progress_cb = void (*)(int p, int n, void* arg);
using CRYPTO_locking_cb = void (*)(int mode, int ltype, const char* lfile, int line);

// File names tried at each load: DLLSSLName, then DLLSSLName2 for the SSL
// library; DLLUtilName for the crypto library. Changed names take effect at
// the next load, after DestroySSLInterface. An empty name loads nothing.
extern PXNET_API std::string DLLSSLName;
extern PXNET_API std::string DLLSSLName2;
extern PXNET_API std::string DLLUtilName;

// The loaded libraries (null when none) and their full paths, recorded by a
// successful load and kept after tear-down.
extern PXNET_API void* SSLLibHandle;
extern PXNET_API void* SSLUtilHandle;
extern PXNET_API std::string SSLLibFile;
extern PXNET_API std::string SSLUtilFile;

// Serialises loading and tear-down.
extern PXNET_API std::recursive_mutex SSLCS;
// One lock per lock index of the library; exists only while the locking
// callback is installed (never with OpenSSL 3, which locks by itself).
extern PXNET_API std::unique_ptr<std::vector<std::recursive_mutex>> Locks;

// Loads both libraries and binds every entry point unless already done;
// true when both libraries are loaded. Safe to call any number of times.
PXNET_API bool InitSSLInterface();
// Unbinds and releases the libraries; always true. The next wrapper call
// loads them again.
PXNET_API bool DestroySSLInterface();
PXNET_API bool IsSSLloaded();
// The callback handed to libraries that need locking by the caller.
PXNET_API void locking_callback(int mode, int ltype, const char* lfile, int line);
// Names of the entry points the current load left unbound (all of them when
// nothing is loaded).
PXNET_API std::vector<std::string> MissingSSLEntryPoints();

// ---- Wrappers over the SSL library. The comment after each is the value
// given when the entry point is not available.
PXNET_API int SslGetError(const SSL* s, int ret_code);                    // 1
PXNET_API int SslCtxSetCipherList(SSL_CTX* ctx, const std::string& str);  // 0
PXNET_API SSL_CTX* SslCtxNew(const SSL_METHOD* method);                   // null
PXNET_API void SslCtxFree(SSL_CTX* ctx);
PXNET_API int SslSetFd(SSL* s, int fd);        // 0
PXNET_API const SSL_METHOD* SslMethodV2();     // null
PXNET_API const SSL_METHOD* SslMethodV3();     // null
PXNET_API const SSL_METHOD* SslMethodTLSV1();  // null
// Any protocol version both sides support.
PXNET_API const SSL_METHOD* SslMethodV23();                       // null
PXNET_API int SslCtxUsePrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey);  // 0
// Uses at most the bytes d holds; an empty d is passed as null.
PXNET_API int SslCtxUsePrivateKeyASN1(int pk, SSL_CTX* ctx, const std::string& d, long len);  // 0
// Any key type, PEM or DER (type SSL_FILETYPE_*).
PXNET_API int SslCtxUsePrivateKeyFile(SSL_CTX* ctx, const std::string& file, int type);  // 0
PXNET_API int SslCtxUseCertificate(SSL_CTX* ctx, X509* x);                               // 0
// Uses at most the bytes d holds; an empty d is passed as null.
PXNET_API int SslCtxUseCertificateASN1(SSL_CTX* ctx, int len, const std::string& d);      // 0
PXNET_API int SslCtxUseCertificateFile(SSL_CTX* ctx, const std::string& file, int type);  // 0
PXNET_API int SslCtxUseCertificateChainFile(SSL_CTX* ctx, const std::string& file);       // 0
PXNET_API int SslCtxCheckPrivateKey(const SSL_CTX* ctx);                                  // 0
PXNET_API void SslCtxSetDefaultPasswdCb(SSL_CTX* ctx, pem_password_cb* cb);
PXNET_API void SslCtxSetDefaultPasswdCbUserdata(SSL_CTX* ctx, void* u);
// An empty CAfile or CApath is passed as null (not used).
PXNET_API int SslCtxLoadVerifyLocations(SSL_CTX* ctx, const std::string& CAfile,
                                        const std::string& CApath);  // 0
// The platform's trusted certificates (honours SSL_CERT_FILE / SSL_CERT_DIR).
PXNET_API int SslCtxSetDefaultVerifyPaths(SSL_CTX* ctx);                  // 0
PXNET_API long SslCtxCtrl(SSL_CTX* ctx, int cmd, long larg, void* parg);  // 0
PXNET_API SSL* SslNew(SSL_CTX* ctx);                                      // null
PXNET_API void SslFree(SSL* s);
PXNET_API int SslAccept(SSL* s);                           // -1
PXNET_API int SslConnect(SSL* s);                          // -1
PXNET_API int SslShutdown(SSL* s);                         // -1
PXNET_API int SslRead(SSL* s, void* buf, int num);         // -1
PXNET_API int SslPeek(SSL* s, void* buf, int num);         // -1
PXNET_API int SslWrite(SSL* s, const void* buf, int num);  // -1
PXNET_API int SslPending(const SSL* s);                    // 0
// A new reference: release it with X509Free.
PXNET_API X509* SslGetPeerCertificate(const SSL* s);  // null
PXNET_API std::string SslGetVersion(const SSL* s);    // ""
PXNET_API void SslCtxSetVerify(SSL_CTX* ctx, int mode, SSL_verify_cb cb);
PXNET_API const SSL_CIPHER* SslGetCurrentCipher(const SSL* s);  // null
PXNET_API std::string SslCipherGetName(const SSL_CIPHER* c);    // ""
// alg_bits may be null; it receives 0 when the default is taken.
PXNET_API int SslCipherGetBits(const SSL_CIPHER* c, int* alg_bits);  // 0
PXNET_API long SslGetVerifyResult(const SSL* s);                     // 50
// SslCtrl(s, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name)
// sets the server name sent in the handshake.
PXNET_API long SslCtrl(SSL* s, int cmd, long larg, void* parg);  // 50
// The connection's verification settings (host and IP checks).
PXNET_API X509_VERIFY_PARAM* SslGet0Param(SSL* s);  // null

// ---- Wrappers over the crypto library.
PXNET_API X509* X509New();  // null
PXNET_API void X509Free(X509* a);
// Writes into buf, of which at most size bytes are used, and returns the
// text up to its NUL.
PXNET_API std::string X509NameOneline(const X509_NAME* a, std::string& buf, int size);  // ""
PXNET_API X509_NAME* X509GetSubjectName(const X509* a);                                 // null
PXNET_API X509_NAME* X509GetIssuerName(const X509* a);                                  // null
PXNET_API unsigned long X509NameHash(const X509_NAME* a);                               // 0
// md is grown to EVP_MAX_MD_SIZE bytes when smaller; len (may be null)
// receives the digest length, 0 when the default is taken.
PXNET_API int X509Digest(const X509* data, const EVP_MD* type, std::string& md, unsigned int* len);  // 0
PXNET_API int X509Print(BIO* bp, X509* x);                                                           // 0
PXNET_API int X509SetVersion(X509* x, long version);                                                 // 0
PXNET_API int X509SetPubkey(X509* x, EVP_PKEY* pkey);                                                // 0
PXNET_API int X509SetIssuerName(X509* x, const X509_NAME* name);                                     // 0
// len -1 takes bytes up to their end; a larger len is cut to their size.
PXNET_API int X509NameAddEntryByTxt(X509_NAME* name, const std::string& field, int type,
                                    const std::string& bytes, int len, int loc, int set);  // 0
PXNET_API int X509Sign(X509* x, EVP_PKEY* pkey, const EVP_MD* md);                         // 0
PXNET_API ASN1_TIME* X509GmtimeAdj(ASN1_TIME* s, long adj);                                // null
PXNET_API int X509SetNotBefore(X509* x, const ASN1_TIME* tm);                              // 0
PXNET_API int X509SetNotAfter(X509* x, const ASN1_TIME* tm);                               // 0
PXNET_API ASN1_INTEGER* X509GetSerialNumber(X509* x);                                      // null
// Host name and IP address that the peer's certificate must name.
PXNET_API int X509VerifyParamSet1Host(X509_VERIFY_PARAM* param, const std::string& name);    // 0
PXNET_API int X509VerifyParamSet1IpAsc(X509_VERIFY_PARAM* param, const std::string& ipasc);  // 0
PXNET_API std::string X509VerifyCertErrorString(long n);                                     // ""
PXNET_API EVP_PKEY* EvpPkeyNew();                                                            // null
PXNET_API void EvpPkeyFree(EVP_PKEY* pkey);
PXNET_API int EvpPkeyAssign(EVP_PKEY* pkey, int type, void* key);  // 0
// A new RSA key pair with public exponent 65537.
PXNET_API EVP_PKEY* EvpRsaGen(unsigned int bits);  // null
PXNET_API void EvpCleanup();
PXNET_API const EVP_MD* EvpGetDigestByName(const std::string& name);  // null
PXNET_API const EVP_MD* EvpSha256();                                  // null
PXNET_API int EvpMdGetSize(const EVP_MD* md);                         // 0
PXNET_API std::string SSLeayVersion(int t);                           // ""
// Writes the text of error e into buf (at most len bytes of it, NUL
// included; an empty buf is passed as null), then cuts buf at its first NUL.
PXNET_API void ErrErrorString(unsigned long e, std::string& buf, size_t len);
PXNET_API unsigned long ErrGetError();  // 1
PXNET_API void ErrClearError();
PXNET_API void ErrRemoveState(unsigned long pid);
PXNET_API void CryptoCleanupAllExData();
PXNET_API BIO* BioNew(const BIO_METHOD* type);  // null
PXNET_API void BioFreeAll(BIO* a);
PXNET_API const BIO_METHOD* BioSMem();    // null
PXNET_API size_t BioCtrlPending(BIO* b);  // 0
// Reads into buf, at most len bytes and never more than buf holds.
PXNET_API int BioRead(BIO* b, std::string& buf, int len);  // -2
// Writes the first len bytes of buf (never more than it holds).
PXNET_API int BioWrite(BIO* b, const std::string& buf, int len);  // -2
PXNET_API PKCS12* D2iPkcs12Bio(BIO* bp, PKCS12** p12);            // null
// An empty pass is passed as null (no password).
PXNET_API int Pkcs12Parse(PKCS12* p12, const std::string& pass, EVP_PKEY** pkey, X509** cert,
                          STACK_OF_X509** ca);  // 0
PXNET_API void Pkcs12Free(PKCS12* a);
PXNET_API RSA* RsaGenerateKey(int bits, unsigned long e, RSA_keygen_progress_cb callback,
                              void* cb_arg);  // null
PXNET_API ASN1_UTCTIME* Asn1UtctimeNew();     // null
PXNET_API void Asn1UtctimeFree(ASN1_UTCTIME* a);
PXNET_API int Asn1IntegerSet(ASN1_INTEGER* a, long v);                            // 0
PXNET_API long Asn1IntegerGet(const ASN1_INTEGER* a);                             // 0
PXNET_API int I2dX509Bio(BIO* bp, const X509* x);                                 // 0
PXNET_API X509* D2iX509Bio(BIO* bp, X509** x);                                    // null
PXNET_API X509* PemReadBioX509(BIO* bp, X509** x, pem_password_cb* cb, void* u);  // null
// Frees the stack and every certificate on it.
PXNET_API void SkX509PopFree(STACK_OF_X509* st);
PXNET_API int I2dPrivateKeyBio(BIO* bp, const EVP_PKEY* pkey);  // 0

}  // namespace pxnet
