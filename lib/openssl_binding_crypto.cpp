// Wrappers over the crypto library's entry points.
#include "openssl_binding_entrypoints.h"

namespace pxnet {

// Forwards calls to the crypto library through the function pointers in SSLEntry, any of which can
// be null when its symbol was not found. A wrapper with a result names a fallback for that case:
// null for pointers, usually 0 for numbers. Buffers are std::string, so a length given by the
// caller is bounded by the string before the library sees it. To make a certificate, the calls run
// from X509New through the setters to X509Sign, then I2dX509Bio into a memory BIO, which
// BioCtrlPending and BioRead empty. Objects made here go back through their matching free wrapper.
X509* X509New() { return CallOr(SSLEntry.X509_new, nullptr); }

void X509Free(X509* a) { CallIfBound(SSLEntry.X509_free, a); }

// The caller sizes buf beforehand. Its data pointer is never null, so the library writes there and
// does not allocate a string that someone would have to free.
std::string X509NameOneline(const X509_NAME* a, std::string& buf, int size) {
  const int Size = static_cast<int>(ClampLength(size, buf));
  return TextOf(CallOr(SSLEntry.X509_NAME_oneline, nullptr, a, buf.data(), Size));
}

// The name belongs to the certificate: do not free it, and do not use it after the certificate is
// gone.
X509_NAME* X509GetSubjectName(const X509* a) {
  return CallOr(SSLEntry.X509_get_subject_name, nullptr, a);
}

X509_NAME* X509GetIssuerName(const X509* a) {
  return CallOr(SSLEntry.X509_get_issuer_name, nullptr, a);
}

// The three nulls select the default library context and properties and decline the success flag,
// so a hash of 0 can also mean failure.
unsigned long X509NameHash(const X509_NAME* a) {
  return CallOr(SSLEntry.X509_NAME_hash_ex, 0, a, nullptr, nullptr, nullptr);
}

// md only ever grows and is not cut to the digest, so the caller must go by *len: with SHA-256 and
// an empty md, md ends up EVP_MAX_MD_SIZE bytes long and *len is 32.
int X509Digest(const X509* data, const EVP_MD* type, std::string& md, unsigned int* len) {
  // The library writes as many bytes as the digest has, whatever the
  // caller sized.
  if (md.size() < static_cast<size_t>(EVP_MAX_MD_SIZE)) md.resize(EVP_MAX_MD_SIZE);
  // A local count lets the caller pass a null len and starts from 0 if no digest is made.
  unsigned int Length = 0;
  const int Result = CallOr(SSLEntry.X509_digest, 0, data, type,
                            reinterpret_cast<unsigned char*>(md.data()), &Length);
  if (len != nullptr) *len = Length;
  return Result;
}

int X509Print(BIO* bp, X509* x) { return CallOr(SSLEntry.X509_print, 0, bp, x); }

// The encoded version counts from zero: 2 makes a v3 certificate.
int X509SetVersion(X509* x, long version) {
  return CallOr(SSLEntry.X509_set_version, 0, x, version);
}

int X509SetPubkey(X509* x, EVP_PKEY* pkey) { return CallOr(SSLEntry.X509_set_pubkey, 0, x, pkey); }

int X509SetIssuerName(X509* x, const X509_NAME* name) {
  return CallOr(SSLEntry.X509_set_issuer_name, 0, x, name);
}

// Any negative len becomes -1, which tells the library to measure the text up to its NUL; c_str()
// supplies that NUL. A len of 0 or more is bounded by bytes instead.
int X509NameAddEntryByTxt(X509_NAME* name, const std::string& field, int type,
                          const std::string& bytes, int len, int loc, int set) {
  const int Length = len < 0 ? -1 : static_cast<int>(ClampLength(len, bytes));
  return CallOr(SSLEntry.X509_NAME_add_entry_by_txt, 0, name, field.c_str(), type,
                reinterpret_cast<const unsigned char*>(bytes.c_str()), Length, loc, set);
}

// The signature covers the fields as they stand, so every setter has to run first. Success is the
// signature's length, not 1.
int X509Sign(X509* x, EVP_PKEY* pkey, const EVP_MD* md) {
  return CallOr(SSLEntry.X509_sign, 0, x, pkey, md);
}

// Sets s to the current time plus adj seconds, so 3600 means an hour from now; with a null s the
// library allocates the time and the caller owns it.
ASN1_TIME* X509GmtimeAdj(ASN1_TIME* s, long adj) {
  return CallOr(SSLEntry.X509_gmtime_adj, nullptr, s, adj);
}

// The time is copied into the certificate, so the caller still frees tm.
int X509SetNotBefore(X509* x, const ASN1_TIME* tm) {
  return CallOr(SSLEntry.X509_set1_notBefore, 0, x, tm);
}

int X509SetNotAfter(X509* x, const ASN1_TIME* tm) {
  return CallOr(SSLEntry.X509_set1_notAfter, 0, x, tm);
}

// Points inside the certificate, so Asn1IntegerSet on it changes the serial number in place; it
// must not be freed.
ASN1_INTEGER* X509GetSerialNumber(X509* x) {
  return CallOr(SSLEntry.X509_get_serialNumber, nullptr, x);
}

int X509VerifyParamSet1Host(X509_VERIFY_PARAM* param, const std::string& name) {
  // The explicit length lets the library refuse a name with a NUL inside.
  return CallOr(SSLEntry.X509_VERIFY_PARAM_set1_host, 0, param, name.data(), name.size());
}

int X509VerifyParamSet1IpAsc(X509_VERIFY_PARAM* param, const std::string& ipasc) {
  return CallOr(SSLEntry.X509_VERIFY_PARAM_set1_ip_asc, 0, param, ipasc.c_str());
}

std::string X509VerifyCertErrorString(long n) {
  return TextOf(CallOr(SSLEntry.X509_verify_cert_error_string, nullptr, n));
}

EVP_PKEY* EvpPkeyNew() { return CallOr(SSLEntry.EVP_PKEY_new, nullptr); }

void EvpPkeyFree(EVP_PKEY* pkey) { CallIfBound(SSLEntry.EVP_PKEY_free, pkey); }

// On success pkey owns key and frees it with itself; on 0 the caller still has to free key.
int EvpPkeyAssign(EVP_PKEY* pkey, int type, void* key) {
  return CallOr(SSLEntry.EVP_PKEY_assign, 0, pkey, type, key);
}

// EVP_PKEY_Q_keygen is variadic, so it is called directly after the same kind of check that
// SkX509PopFree makes.
EVP_PKEY* EvpRsaGen(unsigned int bits) {
  if (!InitSSLInterface() || SSLEntry.EVP_PKEY_Q_keygen == nullptr) return nullptr;
  // The library reads the RSA size as a size_t, and variadic arguments are not converted to fit;
  // an unsigned int here could be read at the wrong width.
  return SSLEntry.EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
}

void EvpCleanup() { CallIfBound(SSLEntry.EVP_cleanup); }

const EVP_MD* EvpGetDigestByName(const std::string& name) {
  return CallOr(SSLEntry.EVP_get_digestbyname, nullptr, name.c_str());
}

const EVP_MD* EvpSha256() { return CallOr(SSLEntry.EVP_sha256, nullptr); }

int EvpMdGetSize(const EVP_MD* md) { return CallOr(SSLEntry.EVP_MD_get_size, 0, md); }

std::string SSLeayVersion(int t) { return TextOf(CallOr(SSLEntry.OpenSSL_version, nullptr, t)); }

// Cuts buf at the first NUL so that it holds only the message. That shortens it, so a caller
// reusing buf must size it again.
void ErrErrorString(unsigned long e, std::string& buf, size_t len) {
  CallIfBound(SSLEntry.ERR_error_string_n, e, buf.empty() ? nullptr : buf.data(),
              std::min(len, buf.size()));
  const size_t Nul = buf.find('\0');
  if (Nul != std::string::npos) buf.resize(Nul);
}

// The library answers 0 for an empty error queue, so the fallback is 1: a missing function does
// not pass for "no error".
unsigned long ErrGetError() { return CallOr(SSLEntry.ERR_get_error, 1); }

void ErrClearError() { CallIfBound(SSLEntry.ERR_clear_error); }

void ErrRemoveState(unsigned long pid) { CallIfBound(SSLEntry.ERR_remove_state, pid); }

void CryptoCleanupAllExData() { CallIfBound(SSLEntry.CRYPTO_cleanup_all_ex_data); }

BIO* BioNew(const BIO_METHOD* type) { return CallOr(SSLEntry.BIO_new, nullptr, type); }

void BioFreeAll(BIO* a) { CallIfBound(SSLEntry.BIO_free_all, a); }

const BIO_METHOD* BioSMem() { return CallOr(SSLEntry.BIO_s_mem, nullptr); }

size_t BioCtrlPending(BIO* b) { return CallOr(SSLEntry.BIO_ctrl_pending, 0, b); }

// buf keeps its size, and only the returned count says how many bytes are valid. The fallback -2
// is the library's own answer for an unsupported operation.
int BioRead(BIO* b, std::string& buf, int len) {
  return CallOr(SSLEntry.BIO_read, -2, b, buf.data(), static_cast<int>(ClampLength(len, buf)));
}

int BioWrite(BIO* b, const std::string& buf, int len) {
  return CallOr(SSLEntry.BIO_write, -2, b, buf.data(), static_cast<int>(ClampLength(len, buf)));
}

PKCS12* D2iPkcs12Bio(BIO* bp, PKCS12** p12) {
  return CallOr(SSLEntry.d2i_PKCS12_bio, nullptr, bp, p12);
}

// On success the caller owns the key, the certificate and the stack, to be released with
// EvpPkeyFree, X509Free and SkX509PopFree.
int Pkcs12Parse(PKCS12* p12, const std::string& pass, EVP_PKEY** pkey, X509** cert,
                STACK_OF_X509** ca) {
  return CallOr(SSLEntry.PKCS12_parse, 0, p12, TextOrNull(pass), pkey, cert, ca);
}

void Pkcs12Free(PKCS12* a) { CallIfBound(SSLEntry.PKCS12_free, a); }

// Yields a bare RSA key, which needs EvpPkeyAssign to become an EVP_PKEY; EvpRsaGen returns one
// directly.
RSA* RsaGenerateKey(int bits, unsigned long e, RSA_keygen_progress_cb callback, void* cb_arg) {
  return CallOr(SSLEntry.RSA_generate_key, nullptr, bits, e, callback, cb_arg);
}

ASN1_UTCTIME* Asn1UtctimeNew() { return CallOr(SSLEntry.ASN1_UTCTIME_new, nullptr); }

void Asn1UtctimeFree(ASN1_UTCTIME* a) { CallIfBound(SSLEntry.ASN1_UTCTIME_free, a); }

int Asn1IntegerSet(ASN1_INTEGER* a, long v) { return CallOr(SSLEntry.ASN1_INTEGER_set, 0, a, v); }

// A 0 may be the number itself or the fallback; the result alone does not tell them apart.
long Asn1IntegerGet(const ASN1_INTEGER* a) { return CallOr(SSLEntry.ASN1_INTEGER_get, 0, a); }

int I2dX509Bio(BIO* bp, const X509* x) { return CallOr(SSLEntry.i2d_X509_bio, 0, bp, x); }

X509* D2iX509Bio(BIO* bp, X509** x) { return CallOr(SSLEntry.d2i_X509_bio, nullptr, bp, x); }

X509* PemReadBioX509(BIO* bp, X509** x, pem_password_cb* cb, void* u) {
  return CallOr(SSLEntry.PEM_read_bio_X509, nullptr, bp, x, cb, u);
}

void SkX509PopFree(STACK_OF_X509* st) {
  // Each certificate goes back through the library's own X509_free; without
  // it the stack is left alone rather than freed with a null function.
  if (!InitSSLInterface() || SSLEntry.OPENSSL_sk_pop_free == nullptr ||
      SSLEntry.X509_free == nullptr)
    return;
  // Frees the stack and drops one reference per certificate, so a certificate also held elsewhere
  // survives.
  SSLEntry.OPENSSL_sk_pop_free(st, reinterpret_cast<void (*)(void*)>(SSLEntry.X509_free));
}

// The key is written as unencrypted DER, so the BIO's contents are as secret as the key.
int I2dPrivateKeyBio(BIO* bp, const EVP_PKEY* pkey) {
  return CallOr(SSLEntry.i2d_PrivateKey_bio, 0, bp, pkey);
}

}  // namespace pxnet
