// The OpenSSL entry points as the binding holds them, and the helpers that
// the wrappers call them through. Internal to the binding.
//
// Each field is named after the symbol it is bound to. Where OpenSSL 3
// renamed an entry point or turned it into a macro, the field holds the
// current function and its comment gives the older name it stands for.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pxnet/openssl_binding.h"
#include "openssl_binding_values.h"

namespace pxnet {

struct TSSLEntryPoints {
  // SSL library.
  int (*SSL_get_error)(const SSL*, int) = nullptr;
  // SSL_library_init and SSL_load_error_strings.
  int (*OPENSSL_init_ssl)(uint64_t opts, const void* settings) = nullptr;
  int (*SSL_CTX_set_cipher_list)(SSL_CTX*, const char*) = nullptr;
  SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD*) = nullptr;
  void (*SSL_CTX_free)(SSL_CTX*) = nullptr;
  int (*SSL_set_fd)(SSL*, int) = nullptr;
  const SSL_METHOD* (*SSLv2_method)() = nullptr;
  const SSL_METHOD* (*SSLv3_method)() = nullptr;
  const SSL_METHOD* (*TLSv1_method)() = nullptr;
  // SSLv23_method.
  const SSL_METHOD* (*TLS_method)() = nullptr;
  int (*SSL_CTX_use_PrivateKey)(SSL_CTX*, EVP_PKEY*) = nullptr;
  int (*SSL_CTX_use_PrivateKey_ASN1)(int, SSL_CTX*, const unsigned char*, long) = nullptr;
  // SSL_CTX_use_RSAPrivateKey_file, deprecated for the form of any key type.
  int (*SSL_CTX_use_PrivateKey_file)(SSL_CTX*, const char*, int) = nullptr;
  int (*SSL_CTX_use_certificate)(SSL_CTX*, X509*) = nullptr;
  int (*SSL_CTX_use_certificate_ASN1)(SSL_CTX*, int, const unsigned char*) = nullptr;
  int (*SSL_CTX_use_certificate_file)(SSL_CTX*, const char*, int) = nullptr;
  int (*SSL_CTX_use_certificate_chain_file)(SSL_CTX*, const char*) = nullptr;
  int (*SSL_CTX_check_private_key)(const SSL_CTX*) = nullptr;
  void (*SSL_CTX_set_default_passwd_cb)(SSL_CTX*, pem_password_cb*) = nullptr;
  void (*SSL_CTX_set_default_passwd_cb_userdata)(SSL_CTX*, void*) = nullptr;
  int (*SSL_CTX_load_verify_locations)(SSL_CTX*, const char*, const char*) = nullptr;
  int (*SSL_CTX_set_default_verify_paths)(SSL_CTX*) = nullptr;
  long (*SSL_CTX_ctrl)(SSL_CTX*, int, long, void*) = nullptr;
  SSL* (*SSL_new)(SSL_CTX*) = nullptr;
  void (*SSL_free)(SSL*) = nullptr;
  int (*SSL_accept)(SSL*) = nullptr;
  int (*SSL_connect)(SSL*) = nullptr;
  int (*SSL_shutdown)(SSL*) = nullptr;
  int (*SSL_read)(SSL*, void*, int) = nullptr;
  int (*SSL_peek)(SSL*, void*, int) = nullptr;
  int (*SSL_write)(SSL*, const void*, int) = nullptr;
  int (*SSL_pending)(const SSL*) = nullptr;
  // SSL_get_peer_certificate.
  X509* (*SSL_get1_peer_certificate)(const SSL*) = nullptr;
  const char* (*SSL_get_version)(const SSL*) = nullptr;
  void (*SSL_CTX_set_verify)(SSL_CTX*, int, SSL_verify_cb) = nullptr;
  const SSL_CIPHER* (*SSL_get_current_cipher)(const SSL*) = nullptr;
  const char* (*SSL_CIPHER_get_name)(const SSL_CIPHER*) = nullptr;
  int (*SSL_CIPHER_get_bits)(const SSL_CIPHER*, int*) = nullptr;
  long (*SSL_get_verify_result)(const SSL*) = nullptr;
  long (*SSL_ctrl)(SSL*, int, long, void*) = nullptr;
  X509_VERIFY_PARAM* (*SSL_get0_param)(SSL*) = nullptr;

  // Crypto library.
  X509* (*X509_new)() = nullptr;
  void (*X509_free)(X509*) = nullptr;
  char* (*X509_NAME_oneline)(const X509_NAME*, char*, int) = nullptr;
  X509_NAME* (*X509_get_subject_name)(const X509*) = nullptr;
  X509_NAME* (*X509_get_issuer_name)(const X509*) = nullptr;
  // X509_NAME_hash.
  unsigned long (*X509_NAME_hash_ex)(const X509_NAME*, void* libctx, const char* propq,
                                     int* ok) = nullptr;
  int (*X509_digest)(const X509*, const EVP_MD*, unsigned char*, unsigned int*) = nullptr;
  int (*X509_print)(BIO*, X509*) = nullptr;
  int (*X509_set_version)(X509*, long) = nullptr;
  int (*X509_set_pubkey)(X509*, EVP_PKEY*) = nullptr;
  int (*X509_set_issuer_name)(X509*, const X509_NAME*) = nullptr;
  int (*X509_NAME_add_entry_by_txt)(X509_NAME*, const char*, int, const unsigned char*, int, int,
                                    int) = nullptr;
  int (*X509_sign)(X509*, EVP_PKEY*, const EVP_MD*) = nullptr;
  ASN1_TIME* (*X509_gmtime_adj)(ASN1_TIME*, long) = nullptr;
  // X509_set_notBefore and X509_set_notAfter.
  int (*X509_set1_notBefore)(X509*, const ASN1_TIME*) = nullptr;
  int (*X509_set1_notAfter)(X509*, const ASN1_TIME*) = nullptr;
  ASN1_INTEGER* (*X509_get_serialNumber)(X509*) = nullptr;
  int (*X509_VERIFY_PARAM_set1_host)(X509_VERIFY_PARAM*, const char*, size_t) = nullptr;
  int (*X509_VERIFY_PARAM_set1_ip_asc)(X509_VERIFY_PARAM*, const char*) = nullptr;
  const char* (*X509_verify_cert_error_string)(long) = nullptr;
  EVP_PKEY* (*EVP_PKEY_new)() = nullptr;
  void (*EVP_PKEY_free)(EVP_PKEY*) = nullptr;
  int (*EVP_PKEY_assign)(EVP_PKEY*, int, void*) = nullptr;
  // EVP_RSA_gen(bits) is EVP_PKEY_Q_keygen(NULL, NULL, "RSA", (size_t)bits).
  EVP_PKEY* (*EVP_PKEY_Q_keygen)(void* libctx, const char* propq, const char* type, ...) = nullptr;
  void (*EVP_cleanup)() = nullptr;
  const EVP_MD* (*EVP_get_digestbyname)(const char*) = nullptr;
  const EVP_MD* (*EVP_sha256)() = nullptr;
  // EVP_MD_size.
  int (*EVP_MD_get_size)(const EVP_MD*) = nullptr;
  // SSLeay_version.
  const char* (*OpenSSL_version)(int) = nullptr;
  void (*ERR_error_string_n)(unsigned long, char*, size_t) = nullptr;
  unsigned long (*ERR_get_error)() = nullptr;
  void (*ERR_clear_error)() = nullptr;
  void (*ERR_free_strings)() = nullptr;
  void (*ERR_remove_state)(unsigned long) = nullptr;
  // OPENSSL_add_all_algorithms_noconf.
  int (*OPENSSL_init_crypto)(uint64_t opts, const void* settings) = nullptr;
  void (*CRYPTO_cleanup_all_ex_data)() = nullptr;
  void (*RAND_screen)() = nullptr;
  BIO* (*BIO_new)(const BIO_METHOD*) = nullptr;
  void (*BIO_free_all)(BIO*) = nullptr;
  const BIO_METHOD* (*BIO_s_mem)() = nullptr;
  size_t (*BIO_ctrl_pending)(BIO*) = nullptr;
  int (*BIO_read)(BIO*, void*, int) = nullptr;
  int (*BIO_write)(BIO*, const void*, int) = nullptr;
  PKCS12* (*d2i_PKCS12_bio)(BIO*, PKCS12**) = nullptr;
  int (*PKCS12_parse)(PKCS12*, const char*, EVP_PKEY**, X509**, STACK_OF_X509**) = nullptr;
  void (*PKCS12_free)(PKCS12*) = nullptr;
  RSA* (*RSA_generate_key)(int, unsigned long, RSA_keygen_progress_cb, void*) = nullptr;
  ASN1_UTCTIME* (*ASN1_UTCTIME_new)() = nullptr;
  void (*ASN1_UTCTIME_free)(ASN1_UTCTIME*) = nullptr;
  int (*ASN1_INTEGER_set)(ASN1_INTEGER*, long) = nullptr;
  long (*ASN1_INTEGER_get)(const ASN1_INTEGER*) = nullptr;
  int (*i2d_X509_bio)(BIO*, const X509*) = nullptr;
  X509* (*d2i_X509_bio)(BIO*, X509**) = nullptr;
  X509* (*PEM_read_bio_X509)(BIO*, X509**, pem_password_cb*, void*) = nullptr;
  // SK_X509_POP_FREE (a macro over the untyped stack).
  void (*OPENSSL_sk_pop_free)(void* stack, void (*func)(void*)) = nullptr;
  int (*i2d_PrivateKey_bio)(BIO*, const EVP_PKEY*) = nullptr;
  // Held for completeness; nothing in the library calls them.
  void (*DES_set_odd_parity)(unsigned char (*key)[8]) = nullptr;
  int (*DES_set_key_checked)(const unsigned char (*key)[8], void* schedule) = nullptr;
  void (*DES_ecb_encrypt)(const unsigned char (*in)[8], unsigned char (*out)[8], void* schedule,
                          int enc) = nullptr;
  int (*CRYPTO_num_locks)() = nullptr;
  void (*CRYPTO_set_locking_callback)(CRYPTO_locking_cb) = nullptr;
};

// The bound entry points; all null while the binding is not loaded.
extern TSSLEntryPoints SSLEntry;

// Binds every entry point from the two library handles, in the listed order;
// names a library lacks stay null.
void ResolveSSLEntryPoints(void* SSLLib, void* UtilLib);
void ClearSSLEntryPoints();

// Calls Entry with Args when the binding loads and Entry is bound; otherwise
// gives Default without calling anything.
template <class R, class... P, class... A>
R CallOr(R (*const& Entry)(P...), std::type_identity_t<R> Default, A&&... Args) {
  if (InitSSLInterface() && Entry != nullptr) return Entry(std::forward<A>(Args)...);
  return Default;
}

template <class... P, class... A>
void CallIfBound(void (*const& Entry)(P...), A&&... Args) {
  if (InitSSLInterface() && Entry != nullptr) Entry(std::forward<A>(Args)...);
}

// A text result copied up to its NUL; empty for null.
inline std::string TextOf(const char* P) { return P != nullptr ? std::string(P) : std::string(); }

// An empty byte string stands for "none" where the library takes a null.
inline const char* TextOrNull(const std::string& S) { return S.empty() ? nullptr : S.c_str(); }

inline const unsigned char* BytesOrNull(const std::string& S) {
  return S.empty() ? nullptr : reinterpret_cast<const unsigned char*>(S.data());
}

// A length argument never reaches past the bytes it describes.
inline long ClampLength(long Len, const std::string& S) {
  return std::clamp<long>(Len, 0, static_cast<long>(S.size()));
}

}  // namespace pxnet
