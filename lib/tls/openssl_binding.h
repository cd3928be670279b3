// The run-time binding of the OpenSSL libraries, private to the library.
//
// The SSL library and the crypto library are opened by file name and every
// entry point is looked up by name; nothing links against them, so a
// process without OpenSSL still runs everything else. Each entry point is
// reached through one wrapper that loads the binding on demand and, when the
// libraries are missing or lack that entry point, returns a fixed default
// instead of calling anything. Entry points that OpenSSL 3 renamed or turned
// into macros are bound through their current form; ones it dropped
// (SSLv2_method, CRYPTO_num_locks, ...) stay unbound and give their default.
//
// Every entry point is named once, in one of the two tables below; the
// procedure variables, the lookups and the plain wrappers are generated
// from them.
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
#include "pxnet/tls_library.h"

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
struct X509_pubkey_st;
struct engine_st;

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
using X509_PUBKEY = ::X509_pubkey_st;
using ENGINE = ::engine_st;

// Fills buf with a NUL-terminated password of at most size - 1 bytes and
// returns its length.
using pem_password_cb = int(char* buf, int size, int rwflag, void* userdata);
using SSL_verify_cb = int (*)(int preverify_ok, X509_STORE_CTX* ctx);
using RSA_keygen_progress_cb = void (*)(int p, int n, void* arg);
using CRYPTO_locking_cb = void (*)(int mode, int ltype, const char* lfile, int line);
// Called before (oper) and after (oper | BIO_CB_RETURN) each operation on a
// BIO; returns ret to let it go on as it would.
using BIO_callback_fn_ex = long (*)(BIO* b, int oper, const char* argp, size_t len, int argi,
                                    long argl, int ret, size_t* processed);

// The loaded libraries, null when none.
extern PXNET_API void* SSLLibHandle;
extern PXNET_API void* SSLUtilHandle;

// Serialises loading and tear-down.
extern std::recursive_mutex SSLCS;
// One lock per lock index of the library; exists only while the locking
// callback is installed (never with OpenSSL 3, which locks by itself).
extern std::unique_ptr<std::vector<std::recursive_mutex>> Locks;

// The callback handed to libraries that need locking by the caller.
void locking_callback(int mode, int ltype, const char* lfile, int line);
// Names of the entry points the current load left unbound (all of them when
// nothing is loaded).
std::vector<std::string> MissingSSLEntryPoints();

// A text argument, given as a C string or a std::string.
class TText {
 public:
  TText(const char* Text) : FText(Text) {}
  TText(const std::string& Text) : FText(Text.c_str()) {}
  operator const char*() const { return FText; }

 private:
  const char* FText;
};

// A text argument where the library takes null for "none": an empty text
// is passed as null.
class TTextOrNull {
 public:
  TTextOrNull(const char* Text) : FText(Text != nullptr && *Text != '\0' ? Text : nullptr) {}
  TTextOrNull(const std::string& Text) : FText(Text.empty() ? nullptr : Text.c_str()) {}
  operator const char*() const { return FText; }

 private:
  const char* FText;
};

// The entry points reached through a generated wrapper. Each row: the
// library (Ssl or Util), the symbol, the older symbol tried when the current
// one is absent (null when the name never changed), the wrapper's result
// and parameters, the arguments passed on, the wrapper's name and the value
// it gives when the entry point is not available (none for void). A result
// of std::string is the library's C string copied up to its NUL, empty for
// null; TText and TTextOrNull parameters reach the library as C strings.
#define PXNET_TLS_WRAPPED_ENTRY_POINTS(X)                                                         \
  X(Ssl, SSL_get_error, nullptr, int, (const SSL* s, int ret_code), (s, ret_code), SslGetError, 1) \
  X(Ssl, SSL_CTX_set_cipher_list, nullptr, int, (SSL_CTX * ctx, TText str), (ctx, str),           \
    SslCtxSetCipherList, 0)                                                                       \
  X(Ssl, SSL_CTX_new, nullptr, SSL_CTX*, (const SSL_METHOD* method), (method), SslCtxNew, nullptr) \
  X(Ssl, SSL_CTX_free, nullptr, void, (SSL_CTX * ctx), (ctx), SslCtxFree, )                       \
  X(Ssl, SSL_set_fd, nullptr, int, (SSL * s, int fd), (s, fd), SslSetFd, 0)                       \
  X(Ssl, SSLv2_method, nullptr, const SSL_METHOD*, (), (), SslMethodV2, nullptr)                  \
  X(Ssl, SSLv3_method, nullptr, const SSL_METHOD*, (), (), SslMethodV3, nullptr)                  \
  X(Ssl, TLSv1_method, nullptr, const SSL_METHOD*, (), (), SslMethodTLSV1, nullptr)               \
  /* Any protocol version both sides support. */                                                  \
  X(Ssl, TLS_method, "SSLv23_method", const SSL_METHOD*, (), (), SslMethodV23, nullptr)           \
  X(Ssl, SSL_CTX_use_PrivateKey, nullptr, int, (SSL_CTX * ctx, EVP_PKEY * pkey), (ctx, pkey),     \
    SslCtxUsePrivateKey, 0)                                                                       \
  /* Any key type, PEM or DER (type SSL_FILETYPE_*); it replaces the RSA-only form. */            \
  X(Ssl, SSL_CTX_use_PrivateKey_file, nullptr, int, (SSL_CTX * ctx, TText file, int type),        \
    (ctx, file, type), SslCtxUsePrivateKeyFile, 0)                                                \
  X(Ssl, SSL_CTX_use_certificate, nullptr, int, (SSL_CTX * ctx, X509 * x), (ctx, x),              \
    SslCtxUseCertificate, 0)                                                                      \
  X(Ssl, SSL_CTX_use_certificate_file, nullptr, int, (SSL_CTX * ctx, TText file, int type),       \
    (ctx, file, type), SslCtxUseCertificateFile, 0)                                               \
  X(Ssl, SSL_CTX_use_certificate_chain_file, nullptr, int, (SSL_CTX * ctx, TText file),           \
    (ctx, file), SslCtxUseCertificateChainFile, 0)                                                \
  X(Ssl, SSL_CTX_check_private_key, nullptr, int, (const SSL_CTX* ctx), (ctx),                    \
    SslCtxCheckPrivateKey, 0)                                                                     \
  X(Ssl, SSL_CTX_set_default_passwd_cb, nullptr, void, (SSL_CTX * ctx, pem_password_cb * cb),     \
    (ctx, cb), SslCtxSetDefaultPasswdCb, )                                                        \
  X(Ssl, SSL_CTX_set_default_passwd_cb_userdata, nullptr, void, (SSL_CTX * ctx, void* u),         \
    (ctx, u), SslCtxSetDefaultPasswdCbUserdata, )                                                 \
  X(Ssl, SSL_CTX_load_verify_locations, nullptr, int,                                             \
    (SSL_CTX * ctx, TTextOrNull CAfile, TTextOrNull CApath), (ctx, CAfile, CApath),               \
    SslCtxLoadVerifyLocations, 0)                                                                 \
  /* The platform's trusted certificates (honours SSL_CERT_FILE / SSL_CERT_DIR). */               \
  X(Ssl, SSL_CTX_set_default_verify_paths, nullptr, int, (SSL_CTX * ctx), (ctx),                  \
    SslCtxSetDefaultVerifyPaths, 0)                                                               \
  X(Ssl, SSL_CTX_ctrl, nullptr, long, (SSL_CTX * ctx, int cmd, long larg, void* parg),            \
    (ctx, cmd, larg, parg), SslCtxCtrl, 0)                                                        \
  X(Ssl, SSL_new, nullptr, SSL*, (SSL_CTX * ctx), (ctx), SslNew, nullptr)                         \
  X(Ssl, SSL_free, nullptr, void, (SSL * s), (s), SslFree, )                                      \
  X(Ssl, SSL_accept, nullptr, int, (SSL * s), (s), SslAccept, -1)                                 \
  X(Ssl, SSL_connect, nullptr, int, (SSL * s), (s), SslConnect, -1)                               \
  X(Ssl, SSL_shutdown, nullptr, int, (SSL * s), (s), SslShutdown, -1)                             \
  X(Ssl, SSL_read, nullptr, int, (SSL * s, void* buf, int num), (s, buf, num), SslRead, -1)       \
  X(Ssl, SSL_peek, nullptr, int, (SSL * s, void* buf, int num), (s, buf, num), SslPeek, -1)       \
  X(Ssl, SSL_write, nullptr, int, (SSL * s, const void* buf, int num), (s, buf, num), SslWrite,   \
    -1)                                                                                           \
  X(Ssl, SSL_pending, nullptr, int, (const SSL* s), (s), SslPending, 0)                           \
  /* 1 when any record bytes are buffered, whole or not yet whole. */                             \
  X(Ssl, SSL_has_pending, nullptr, int, (const SSL* s), (s), SslHasPending, 0)                    \
  X(Ssl, SSL_get_wbio, nullptr, BIO*, (const SSL* s), (s), SslGetWbio, nullptr)                   \
  /* A new reference: release it with X509Free. */                                                \
  X(Ssl, SSL_get1_peer_certificate, "SSL_get_peer_certificate", X509*, (const SSL* s), (s),       \
    SslGetPeerCertificate, nullptr)                                                               \
  X(Ssl, SSL_get_version, nullptr, std::string, (const SSL* s), (s), SslGetVersion, nullptr)      \
  X(Ssl, SSL_CTX_set_verify, nullptr, void, (SSL_CTX * ctx, int mode, SSL_verify_cb cb),          \
    (ctx, mode, cb), SslCtxSetVerify, )                                                           \
  X(Ssl, SSL_get_current_cipher, nullptr, const SSL_CIPHER*, (const SSL* s), (s),                 \
    SslGetCurrentCipher, nullptr)                                                                 \
  X(Ssl, SSL_CIPHER_get_name, nullptr, std::string, (const SSL_CIPHER* c), (c), SslCipherGetName, \
    nullptr)                                                                                      \
  X(Ssl, SSL_get_verify_result, nullptr, long, (const SSL* s), (s), SslGetVerifyResult, 50)       \
  /* SslCtrl(s, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, name) sets the server    \
     name sent in the handshake. */                                                               \
  X(Ssl, SSL_ctrl, nullptr, long, (SSL * s, int cmd, long larg, void* parg),                      \
    (s, cmd, larg, parg), SslCtrl, 50)                                                            \
  /* The connection's verification settings (host and IP checks). */                              \
  X(Ssl, SSL_get0_param, nullptr, X509_VERIFY_PARAM*, (SSL * s), (s), SslGet0Param, nullptr)      \
  /* The protocol the server chose from the client's ALPN offer; len 0 when none. */              \
  X(Ssl, SSL_get0_alpn_selected, nullptr, void,                                                   \
    (const SSL* s, const unsigned char** data, unsigned int* len), (s, data, len),                \
    SslGet0AlpnSelected, )                                                                        \
  X(Util, X509_new, nullptr, X509*, (), (), X509New, nullptr)                                     \
  X(Util, X509_free, nullptr, void, (X509 * a), (a), X509Free, )                                  \
  X(Util, X509_get_subject_name, nullptr, X509_NAME*, (const X509* a), (a), X509GetSubjectName,   \
    nullptr)                                                                                      \
  X(Util, X509_get_issuer_name, nullptr, X509_NAME*, (const X509* a), (a), X509GetIssuerName,     \
    nullptr)                                                                                      \
  X(Util, X509_print, nullptr, int, (BIO * bp, X509 * x), (bp, x), X509Print, 0)                  \
  X(Util, X509_NAME_print_ex, nullptr, int,                                                      \
    (BIO * out, const X509_NAME* nm, int indent, unsigned long flags), (out, nm, indent, flags),  \
    X509NamePrintEx, 0)                                                                           \
  X(Util, X509_get0_notBefore, nullptr, const ASN1_TIME*, (const X509* x), (x), X509Get0NotBefore, \
    nullptr)                                                                                      \
  X(Util, X509_get0_notAfter, nullptr, const ASN1_TIME*, (const X509* x), (x), X509Get0NotAfter,  \
    nullptr)                                                                                      \
  X(Util, ASN1_TIME_print, nullptr, int, (BIO * bp, const ASN1_TIME* tm), (bp, tm), Asn1TimePrint, \
    0)                                                                                            \
  X(Util, X509_set_version, nullptr, int, (X509 * x, long version), (x, version), X509SetVersion, \
    0)                                                                                            \
  X(Util, X509_set_pubkey, nullptr, int, (X509 * x, EVP_PKEY * pkey), (x, pkey), X509SetPubkey,   \
    0)                                                                                            \
  X(Util, X509_set_issuer_name, nullptr, int, (X509 * x, const X509_NAME* name), (x, name),       \
    X509SetIssuerName, 0)                                                                         \
  X(Util, X509_sign, nullptr, int, (X509 * x, EVP_PKEY * pkey, const EVP_MD* md), (x, pkey, md),  \
    X509Sign, 0)                                                                                  \
  X(Util, X509_gmtime_adj, nullptr, ASN1_TIME*, (ASN1_TIME * s, long adj), (s, adj),              \
    X509GmtimeAdj, nullptr)                                                                       \
  X(Util, X509_set1_notBefore, "X509_set_notBefore", int, (X509 * x, const ASN1_TIME* tm),        \
    (x, tm), X509SetNotBefore, 0)                                                                 \
  X(Util, X509_set1_notAfter, "X509_set_notAfter", int, (X509 * x, const ASN1_TIME* tm), (x, tm), \
    X509SetNotAfter, 0)                                                                           \
  X(Util, X509_get_serialNumber, nullptr, ASN1_INTEGER*, (X509 * x), (x), X509GetSerialNumber,    \
    nullptr)                                                                                      \
  /* The certificate's own key record: not a new reference, never freed. */                      \
  X(Util, X509_get_X509_PUBKEY, nullptr, X509_PUBKEY*, (const X509* x), (x), X509GetX509Pubkey,    \
    nullptr)                                                                                      \
  /* The IP address that the peer's certificate must name. */                                     \
  X(Util, X509_VERIFY_PARAM_set1_ip_asc, nullptr, int, (X509_VERIFY_PARAM * param, TText ipasc),  \
    (param, ipasc), X509VerifyParamSet1IpAsc, 0)                                                  \
  X(Util, X509_verify_cert_error_string, nullptr, std::string, (long n), (n),                     \
    X509VerifyCertErrorString, nullptr)                                                           \
  X(Util, EVP_PKEY_new, nullptr, EVP_PKEY*, (), (), EvpPkeyNew, nullptr)                          \
  X(Util, EVP_PKEY_free, nullptr, void, (EVP_PKEY * pkey), (pkey), EvpPkeyFree, )                 \
  X(Util, EVP_PKEY_assign, nullptr, int, (EVP_PKEY * pkey, int type, void* key),                  \
    (pkey, type, key), EvpPkeyAssign, 0)                                                          \
  X(Util, EVP_cleanup, nullptr, void, (), (), EvpCleanup, )                                       \
  X(Util, EVP_get_digestbyname, nullptr, const EVP_MD*, (TText name), (name), EvpGetDigestByName, \
    nullptr)                                                                                      \
  X(Util, EVP_sha256, nullptr, const EVP_MD*, (), (), EvpSha256, nullptr)                         \
  X(Util, EVP_MD_get_size, "EVP_MD_size", int, (const EVP_MD* md), (md), EvpMdGetSize, 0)         \
  X(Util, OpenSSL_version, "SSLeay_version", std::string, (int t), (t), SSLeayVersion, nullptr)   \
  X(Util, ERR_get_error, nullptr, unsigned long, (), (), ErrGetError, 1)                          \
  X(Util, ERR_clear_error, nullptr, void, (), (), ErrClearError, )                                \
  X(Util, ERR_remove_state, nullptr, void, (unsigned long pid), (pid), ErrRemoveState, )          \
  X(Util, CRYPTO_cleanup_all_ex_data, nullptr, void, (), (), CryptoCleanupAllExData, )            \
  X(Util, BIO_new, nullptr, BIO*, (const BIO_METHOD* type), (type), BioNew, nullptr)              \
  X(Util, BIO_free_all, nullptr, void, (BIO * a), (a), BioFreeAll, )                              \
  X(Util, BIO_s_mem, nullptr, const BIO_METHOD*, (), (), BioSMem, nullptr)                        \
  X(Util, BIO_ctrl_pending, nullptr, size_t, (BIO * b), (b), BioCtrlPending, 0)                   \
  X(Util, d2i_PKCS12_bio, nullptr, PKCS12*, (BIO * bp, PKCS12 * *p12), (bp, p12), D2iPkcs12Bio,   \
    nullptr)                                                                                      \
  X(Util, PKCS12_parse, nullptr, int,                                                             \
    (PKCS12 * p12, TTextOrNull pass, EVP_PKEY * *pkey, X509 * *cert, STACK_OF_X509 * *ca),        \
    (p12, pass, pkey, cert, ca), Pkcs12Parse, 0)                                                  \
  X(Util, PKCS12_free, nullptr, void, (PKCS12 * a), (a), Pkcs12Free, )                            \
  X(Util, RSA_generate_key, nullptr, RSA*,                                                        \
    (int bits, unsigned long e, RSA_keygen_progress_cb callback, void* cb_arg),                   \
    (bits, e, callback, cb_arg), RsaGenerateKey, nullptr)                                         \
  X(Util, ASN1_UTCTIME_new, nullptr, ASN1_UTCTIME*, (), (), Asn1UtctimeNew, nullptr)              \
  X(Util, ASN1_UTCTIME_free, nullptr, void, (ASN1_UTCTIME * a), (a), Asn1UtctimeFree, )           \
  X(Util, ASN1_INTEGER_set, nullptr, int, (ASN1_INTEGER * a, long v), (a, v), Asn1IntegerSet, 0)  \
  X(Util, ASN1_INTEGER_get, nullptr, long, (const ASN1_INTEGER* a), (a), Asn1IntegerGet, 0)       \
  X(Util, i2d_X509_bio, nullptr, int, (BIO * bp, const X509* x), (bp, x), I2dX509Bio, 0)          \
  X(Util, d2i_X509_bio, nullptr, X509*, (BIO * bp, X509 * *x), (bp, x), D2iX509Bio, nullptr)      \
  X(Util, PEM_read_bio_X509, nullptr, X509*,                                                      \
    (BIO * bp, X509 * *x, pem_password_cb * cb, void* u), (bp, x, cb, u), PemReadBioX509, nullptr) \
  X(Util, i2d_PrivateKey_bio, nullptr, int, (BIO * bp, const EVP_PKEY* pkey), (bp, pkey),         \
    I2dPrivateKeyBio, 0)

// The entry points bound without a generated wrapper: the loader's own, and
// those whose wrapper below adapts what it is given. Each row: the library,
// the symbol, the older symbol (or null), the result and the parameters.
#define PXNET_TLS_BOUND_ENTRY_POINTS(X)                                                           \
  /* SSL_library_init and SSL_load_error_strings. */                                              \
  X(Ssl, OPENSSL_init_ssl, nullptr, int, (uint64_t opts, const void* settings))                   \
  X(Ssl, SSL_CTX_use_PrivateKey_ASN1, nullptr, int,                                               \
    (int pk, SSL_CTX* ctx, const unsigned char* d, long len))                                     \
  X(Ssl, SSL_CTX_use_certificate_ASN1, nullptr, int,                                              \
    (SSL_CTX * ctx, int len, const unsigned char* d))                                             \
  X(Ssl, SSL_CIPHER_get_bits, nullptr, int, (const SSL_CIPHER* c, int* alg_bits))                 \
  X(Util, X509_NAME_oneline, nullptr, char*, (const X509_NAME* a, char* buf, int size))           \
  /* X509_NAME_hash. */                                                                           \
  X(Util, X509_NAME_hash_ex, nullptr, unsigned long,                                              \
    (const X509_NAME* a, void* libctx, const char* propq, int* ok))                               \
  X(Util, X509_digest, nullptr, int,                                                              \
    (const X509* data, const EVP_MD* type, unsigned char* md, unsigned int* len))                 \
  X(Util, X509_NAME_add_entry_by_txt, nullptr, int,                                               \
    (X509_NAME * name, const char* field, int type, const unsigned char* bytes, int len, int loc, \
     int set))                                                                                    \
  X(Util, X509_VERIFY_PARAM_set1_host, nullptr, int,                                              \
    (X509_VERIFY_PARAM * param, const char* name, size_t namelen))                                \
  /* EVP_RSA_gen(bits) is EVP_PKEY_Q_keygen(NULL, NULL, "RSA", (size_t)bits). */                  \
  X(Util, EVP_PKEY_Q_keygen, nullptr, EVP_PKEY*,                                                  \
    (void* libctx, const char* propq, const char* type, ...))                                     \
  X(Util, ERR_error_string_n, nullptr, void, (unsigned long e, char* buf, size_t len))            \
  X(Util, ERR_free_strings, nullptr, void, ())                                                    \
  /* OPENSSL_add_all_algorithms_noconf. */                                                        \
  X(Util, OPENSSL_init_crypto, nullptr, int, (uint64_t opts, const void* settings))               \
  X(Util, RAND_screen, nullptr, void, ())                                                         \
  X(Util, BIO_read, nullptr, int, (BIO * b, void* buf, int len))                                  \
  X(Util, BIO_write, nullptr, int, (BIO * b, const void* buf, int len))                           \
  X(Util, BIO_set_callback_ex, nullptr, void, (BIO * b, BIO_callback_fn_ex callback))             \
  X(Util, i2d_X509_PUBKEY, nullptr, int, (const X509_PUBKEY* a, unsigned char** pp))             \
  X(Util, EVP_Digest, nullptr, int,                                                               \
    (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,  \
     ENGINE* impl))                                                                               \
  /* SK_X509_POP_FREE (a macro over the untyped stack). */                                        \
  X(Util, OPENSSL_sk_pop_free, "sk_pop_free", void, (void* stack, void (*func)(void*)))           \
  /* Held for completeness; nothing in the library calls them. */                                 \
  X(Util, DES_set_odd_parity, nullptr, void, (unsigned char (*key)[8]))                           \
  X(Util, DES_set_key_checked, nullptr, int, (const unsigned char (*key)[8], void* schedule))     \
  X(Util, DES_ecb_encrypt, nullptr, void,                                                         \
    (const unsigned char (*in)[8], unsigned char (*out)[8], void* schedule, int enc))             \
  X(Util, CRYPTO_num_locks, nullptr, int, ())                                                     \
  X(Util, CRYPTO_set_locking_callback, nullptr, void, (CRYPTO_locking_cb cb))

#define PXNET_TLS_DECLARE_WRAPPER(Lib, Symbol, Older, Result, Params, Args, Wrapper, Default) \
  Result Wrapper Params;
PXNET_TLS_WRAPPED_ENTRY_POINTS(PXNET_TLS_DECLARE_WRAPPER)
#undef PXNET_TLS_DECLARE_WRAPPER

// ---- Wrappers that adapt what they are given. The comment after each is
// the value given when the entry point is not available.
// Uses at most the bytes d holds; an empty d is passed as null.
int SslCtxUsePrivateKeyASN1(int pk, SSL_CTX* ctx, const std::string& d, long len);  // 0
int SslCtxUseCertificateASN1(SSL_CTX* ctx, int len, const std::string& d);          // 0
// alg_bits may be null; it receives 0 when the default is taken.
int SslCipherGetBits(const SSL_CIPHER* c, int* alg_bits);  // 0
// Writes into buf, of which at most size bytes are used, and returns the
// text up to its NUL.
std::string X509NameOneline(const X509_NAME* a, std::string& buf, int size);  // ""
unsigned long X509NameHash(const X509_NAME* a);                               // 0
// md is grown to EVP_MAX_MD_SIZE bytes when smaller; len (may be null)
// receives the digest length, 0 when the default is taken.
int X509Digest(const X509* data, const EVP_MD* type, std::string& md, unsigned int* len);  // 0
// len -1 takes bytes up to their end; a larger len is cut to their size.
int X509NameAddEntryByTxt(X509_NAME* name, const std::string& field, int type,
                          const std::string& bytes, int len, int loc, int set);  // 0
// The host name that the peer's certificate must name; one with a NUL
// inside is refused.
int X509VerifyParamSet1Host(X509_VERIFY_PARAM* param, const std::string& name);  // 0
// A new RSA key pair with public exponent 65537.
EVP_PKEY* EvpRsaGen(unsigned int bits);  // null
// Writes the text of error e into buf (at most len bytes of it, NUL
// included; an empty buf is passed as null), then cuts buf at its first NUL.
void ErrErrorString(unsigned long e, std::string& buf, size_t len);
// Reads into buf, at most len bytes and never more than buf holds.
int BioRead(BIO* b, std::string& buf, int len);  // -2
// Writes the first len bytes of buf (never more than it holds).
int BioWrite(BIO* b, const std::string& buf, int len);  // -2
// Frees the stack and every certificate on it.
void SkX509PopFree(STACK_OF_X509* st);
// Installs callback on b; false (and nothing installed) when b is null or
// the library lacks the entry point.
bool BioSetCallbackEx(BIO* b, BIO_callback_fn_ex callback);
// The DER form of a key record (a SubjectPublicKeyInfo); empty when it
// cannot be made.
std::string I2dX509Pubkey(const X509_PUBKEY* a);  // ""
// The digest of data with type, as raw bytes; empty when it cannot be made.
std::string EvpDigest(const std::string& data, const EVP_MD* type);  // ""

}  // namespace pxnet
