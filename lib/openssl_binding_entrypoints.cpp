// The list of OpenSSL entry points: which library each comes from, the
// symbol it is bound to and, for a renamed one, the older symbol tried when
// the current one is absent (a library of an earlier generation).
#include "openssl_binding_entrypoints.h"

#include "osutil_system.h"

namespace pxnet {

// Fills SSLEntry, the one table of function pointers that the wrappers call through, from two
// loaded libraries. A static list has one slot per function, holding its library, its symbol names
// and two small functions that set and test the matching field. ResolveSSLEntryPoints walks the
// list and looks up each symbol, ClearSSLEntryPoints empties the table, and MissingSSLEntryPoints
// walks the same list to name what is still null. A missing symbol does not stop the binding: its
// field stays null, and code using the field has to allow for that.
TSSLEntryPoints SSLEntry;

namespace {

// Tells ResolveSSLEntryPoints which of its two handles to search: Ssl for SSLLib, Util for
// UtilLib.
enum class TSSLLibrary { Ssl, Util };

// The fields of SSLEntry have different function types, so one member pointer type could not cover
// them. Each slot instead reaches its field through two functions of a fixed shape.
struct TEntryPointSlot {
  TSSLLibrary Library;
  // Spelled exactly like the field in SSLEntry, because PXNET_ENTRY makes both from one argument.
  const char* Symbol;
  const char* OlderSymbol;  // null when the name never changed
  // Also called with null, which unbinds the field.
  void (*Store)(void* Address);
  bool (*IsBound)();
};

// The lambdas capture nothing, so they convert to the plain function pointers of the slot; they
// name the global SSLEntry directly. For example, PXNET_ENTRY(Ssl, TLS_method, "SSLv23_method")
// looks up "TLS_method", then "SSLv23_method", and either address lands in SSLEntry.TLS_method.
// The cast takes its type from the field and nothing compares it with the library, so the field's
// declaration must match the real function, under its older name too.
#define PXNET_ENTRY(lib, field, older)                                          \
  TEntryPointSlot {                                                             \
    TSSLLibrary::lib, #field, older,                                            \
        [](void* Address) {                                                     \
          SSLEntry.field = reinterpret_cast<decltype(SSLEntry.field)>(Address); \
        },                                                                      \
        [] { return SSLEntry.field != nullptr; }                                \
  }

// A new function needs both a field in TSSLEntryPoints and a row here; without the row the field
// is never filled and never reported missing. Row order affects only the order of the names from
// MissingSSLEntryPoints. Some nulls are normal, since no library generation exports everything:
// SSLv2_method is gone from current ones, while EVP_PKEY_Q_keygen is absent from older ones.
const TEntryPointSlot kEntryPoints[] = {
    PXNET_ENTRY(Ssl, SSL_get_error, nullptr),
    PXNET_ENTRY(Ssl, OPENSSL_init_ssl, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_set_cipher_list, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_new, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_free, nullptr),
    PXNET_ENTRY(Ssl, SSL_set_fd, nullptr),
    PXNET_ENTRY(Ssl, SSLv2_method, nullptr),
    PXNET_ENTRY(Ssl, SSLv3_method, nullptr),
    PXNET_ENTRY(Ssl, TLSv1_method, nullptr),
    PXNET_ENTRY(Ssl, TLS_method, "SSLv23_method"),
    PXNET_ENTRY(Ssl, SSL_CTX_use_PrivateKey, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_use_PrivateKey_ASN1, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_use_PrivateKey_file, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_use_certificate, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_use_certificate_ASN1, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_use_certificate_file, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_use_certificate_chain_file, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_check_private_key, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_set_default_passwd_cb, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_set_default_passwd_cb_userdata, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_load_verify_locations, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_set_default_verify_paths, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_ctrl, nullptr),
    PXNET_ENTRY(Ssl, SSL_new, nullptr),
    PXNET_ENTRY(Ssl, SSL_free, nullptr),
    PXNET_ENTRY(Ssl, SSL_accept, nullptr),
    PXNET_ENTRY(Ssl, SSL_connect, nullptr),
    PXNET_ENTRY(Ssl, SSL_shutdown, nullptr),
    PXNET_ENTRY(Ssl, SSL_read, nullptr),
    PXNET_ENTRY(Ssl, SSL_peek, nullptr),
    PXNET_ENTRY(Ssl, SSL_write, nullptr),
    PXNET_ENTRY(Ssl, SSL_pending, nullptr),
    PXNET_ENTRY(Ssl, SSL_get1_peer_certificate, "SSL_get_peer_certificate"),
    PXNET_ENTRY(Ssl, SSL_get_version, nullptr),
    PXNET_ENTRY(Ssl, SSL_CTX_set_verify, nullptr),
    PXNET_ENTRY(Ssl, SSL_get_current_cipher, nullptr),
    PXNET_ENTRY(Ssl, SSL_CIPHER_get_name, nullptr),
    PXNET_ENTRY(Ssl, SSL_CIPHER_get_bits, nullptr),
    PXNET_ENTRY(Ssl, SSL_get_verify_result, nullptr),
    PXNET_ENTRY(Ssl, SSL_ctrl, nullptr),
    PXNET_ENTRY(Ssl, SSL_get0_param, nullptr),

    PXNET_ENTRY(Util, X509_new, nullptr),
    PXNET_ENTRY(Util, X509_free, nullptr),
    PXNET_ENTRY(Util, X509_NAME_oneline, nullptr),
    PXNET_ENTRY(Util, X509_get_subject_name, nullptr),
    PXNET_ENTRY(Util, X509_get_issuer_name, nullptr),
    PXNET_ENTRY(Util, X509_NAME_hash_ex, nullptr),
    PXNET_ENTRY(Util, X509_digest, nullptr),
    PXNET_ENTRY(Util, X509_print, nullptr),
    PXNET_ENTRY(Util, X509_set_version, nullptr),
    PXNET_ENTRY(Util, X509_set_pubkey, nullptr),
    PXNET_ENTRY(Util, X509_set_issuer_name, nullptr),
    PXNET_ENTRY(Util, X509_NAME_add_entry_by_txt, nullptr),
    PXNET_ENTRY(Util, X509_sign, nullptr),
    PXNET_ENTRY(Util, X509_gmtime_adj, nullptr),
    PXNET_ENTRY(Util, X509_set1_notBefore, "X509_set_notBefore"),
    PXNET_ENTRY(Util, X509_set1_notAfter, "X509_set_notAfter"),
    PXNET_ENTRY(Util, X509_get_serialNumber, nullptr),
    PXNET_ENTRY(Util, X509_VERIFY_PARAM_set1_host, nullptr),
    PXNET_ENTRY(Util, X509_VERIFY_PARAM_set1_ip_asc, nullptr),
    PXNET_ENTRY(Util, X509_verify_cert_error_string, nullptr),
    PXNET_ENTRY(Util, EVP_PKEY_new, nullptr),
    PXNET_ENTRY(Util, EVP_PKEY_free, nullptr),
    PXNET_ENTRY(Util, EVP_PKEY_assign, nullptr),
    PXNET_ENTRY(Util, EVP_PKEY_Q_keygen, nullptr),
    PXNET_ENTRY(Util, EVP_cleanup, nullptr),
    PXNET_ENTRY(Util, EVP_get_digestbyname, nullptr),
    PXNET_ENTRY(Util, EVP_sha256, nullptr),
    PXNET_ENTRY(Util, EVP_MD_get_size, "EVP_MD_size"),
    PXNET_ENTRY(Util, OpenSSL_version, "SSLeay_version"),
    PXNET_ENTRY(Util, ERR_error_string_n, nullptr),
    PXNET_ENTRY(Util, ERR_get_error, nullptr),
    PXNET_ENTRY(Util, ERR_clear_error, nullptr),
    PXNET_ENTRY(Util, ERR_free_strings, nullptr),
    PXNET_ENTRY(Util, ERR_remove_state, nullptr),
    PXNET_ENTRY(Util, OPENSSL_init_crypto, nullptr),
    PXNET_ENTRY(Util, CRYPTO_cleanup_all_ex_data, nullptr),
    PXNET_ENTRY(Util, RAND_screen, nullptr),
    PXNET_ENTRY(Util, BIO_new, nullptr),
    PXNET_ENTRY(Util, BIO_free_all, nullptr),
    PXNET_ENTRY(Util, BIO_s_mem, nullptr),
    PXNET_ENTRY(Util, BIO_ctrl_pending, nullptr),
    PXNET_ENTRY(Util, BIO_read, nullptr),
    PXNET_ENTRY(Util, BIO_write, nullptr),
    PXNET_ENTRY(Util, d2i_PKCS12_bio, nullptr),
    PXNET_ENTRY(Util, PKCS12_parse, nullptr),
    PXNET_ENTRY(Util, PKCS12_free, nullptr),
    PXNET_ENTRY(Util, RSA_generate_key, nullptr),
    PXNET_ENTRY(Util, ASN1_UTCTIME_new, nullptr),
    PXNET_ENTRY(Util, ASN1_UTCTIME_free, nullptr),
    PXNET_ENTRY(Util, ASN1_INTEGER_set, nullptr),
    PXNET_ENTRY(Util, ASN1_INTEGER_get, nullptr),
    PXNET_ENTRY(Util, i2d_X509_bio, nullptr),
    PXNET_ENTRY(Util, d2i_X509_bio, nullptr),
    PXNET_ENTRY(Util, PEM_read_bio_X509, nullptr),
    PXNET_ENTRY(Util, OPENSSL_sk_pop_free, "sk_pop_free"),
    PXNET_ENTRY(Util, i2d_PrivateKey_bio, nullptr),
    PXNET_ENTRY(Util, DES_set_odd_parity, nullptr),
    PXNET_ENTRY(Util, DES_set_key_checked, nullptr),
    PXNET_ENTRY(Util, DES_ecb_encrypt, nullptr),
    PXNET_ENTRY(Util, CRYPTO_num_locks, nullptr),
    PXNET_ENTRY(Util, CRYPTO_set_locking_callback, nullptr),
};

#undef PXNET_ENTRY

}  // namespace

// Rewrites every listed field, so it can run again for another pair of libraries. It takes no lock
// itself and reports nothing; a caller that wants to know what was not found asks
// MissingSSLEntryPoints.
void ResolveSSLEntryPoints(void* SSLLib, void* UtilLib) {
  for (const TEntryPointSlot& Slot : kEntryPoints) {
    void* Library = Slot.Library == TSSLLibrary::Ssl ? SSLLib : UtilLib;
    // The current name goes first, so a library that exports both names is bound to the current
    // one.
    void* Address = SharedLibrarySymbol(Library, Slot.Symbol);
    // With a library that has only EVP_MD_size, the lookup of EVP_MD_get_size gives null and this
    // second lookup fills the same field. A slot without an older name keeps its null.
    if (Address == nullptr && Slot.OlderSymbol != nullptr)
      Address = SharedLibrarySymbol(Library, Slot.OlderSymbol);
    // Stored even when null, so that no address from a previously bound library stays behind.
    Slot.Store(Address);
  }
}

// Puts the whole table back to its initial state. Once a library is unloaded its addresses point
// at code that is no longer there, so they must not stay in use.
void ClearSSLEntryPoints() { SSLEntry = TSSLEntryPoints{}; }

// Gives the current symbol name even where an older one was tried as well: if neither is found,
// the list says "TLS_method", not "SSLv23_method". Before anything is bound it returns every name
// in the list.
std::vector<std::string> MissingSSLEntryPoints() {
  // Keeps the table from changing during the walk for code that holds SSLCS while binding or
  // clearing. The mutex is recursive, so a thread that already holds it can call this.
  std::lock_guard<std::recursive_mutex> Lock(SSLCS);
  std::vector<std::string> Missing;
  for (const TEntryPointSlot& Slot : kEntryPoints)
    if (!Slot.IsBound()) Missing.emplace_back(Slot.Symbol);
  return Missing;
}

}  // namespace pxnet
