// The wrappers that adapt their arguments before the entry point sees them:
// byte strings cut to what they hold, buffers sized for what the library
// writes, and calls whose form changed with OpenSSL 3.
#include "openssl_binding_entrypoints.h"

namespace pxnet {

int SslCtxUsePrivateKeyASN1(int pk, SSL_CTX* ctx, const std::string& d, long len) {
  return CallOr<int>(SSLEntry.SSL_CTX_use_PrivateKey_ASN1, [] { return 0; })(
      pk, ctx, BytesOrNull(d), ClampLength(len, d));
}

int SslCtxUseCertificateASN1(SSL_CTX* ctx, int len, const std::string& d) {
  return CallOr<int>(SSLEntry.SSL_CTX_use_certificate_ASN1, [] { return 0; })(
      ctx, static_cast<int>(ClampLength(len, d)), BytesOrNull(d));
}

int SslCipherGetBits(const SSL_CIPHER* c, int* alg_bits) {
  if (alg_bits != nullptr) *alg_bits = 0;
  return CallOr<int>(SSLEntry.SSL_CIPHER_get_bits, [] { return 0; })(c, alg_bits);
}

std::string X509NameOneline(const X509_NAME* a, std::string& buf, int size) {
  const int Size = static_cast<int>(ClampLength(size, buf));
  return TextOf(CallOr<char*>(SSLEntry.X509_NAME_oneline, [] { return nullptr; })(a, buf.data(), Size));
}

unsigned long X509NameHash(const X509_NAME* a) {
  return CallOr<unsigned long>(SSLEntry.X509_NAME_hash_ex, [] { return 0; })(a, nullptr, nullptr,
                                                                            nullptr);
}

int X509Digest(const X509* data, const EVP_MD* type, std::string& md, unsigned int* len) {
  // The library writes as many bytes as the digest has, whatever the
  // caller sized.
  if (md.size() < static_cast<size_t>(EVP_MAX_MD_SIZE)) md.resize(EVP_MAX_MD_SIZE);
  unsigned int Length = 0;
  const int Result = CallOr<int>(SSLEntry.X509_digest, [] { return 0; })(
      data, type, reinterpret_cast<unsigned char*>(md.data()), &Length);
  if (len != nullptr) *len = Length;
  return Result;
}

int X509NameAddEntryByTxt(X509_NAME* name, const std::string& field, int type,
                          const std::string& bytes, int len, int loc, int set) {
  const int Length = len < 0 ? -1 : static_cast<int>(ClampLength(len, bytes));
  return CallOr<int>(SSLEntry.X509_NAME_add_entry_by_txt, [] { return 0; })(
      name, field.c_str(), type, reinterpret_cast<const unsigned char*>(bytes.c_str()), Length, loc,
      set);
}

int X509VerifyParamSet1Host(X509_VERIFY_PARAM* param, const std::string& name) {
  // The explicit length lets the library refuse a name with a NUL inside.
  return CallOr<int>(SSLEntry.X509_VERIFY_PARAM_set1_host, [] { return 0; })(param, name.data(),
                                                                            name.size());
}

EVP_PKEY* EvpRsaGen(unsigned int bits) {
  if (!InitSSLInterface() || SSLEntry.EVP_PKEY_Q_keygen == nullptr) return nullptr;
  return SSLEntry.EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
}

void ErrErrorString(unsigned long e, std::string& buf, size_t len) {
  CallOr<void>(SSLEntry.ERR_error_string_n, [] {})(e, buf.empty() ? nullptr : buf.data(),
                                                   std::min(len, buf.size()));
  const size_t Nul = buf.find('\0');
  if (Nul != std::string::npos) buf.resize(Nul);
}

int BioRead(BIO* b, std::string& buf, int len) {
  return CallOr<int>(SSLEntry.BIO_read, [] { return -2; })(
      b, buf.data(), static_cast<int>(ClampLength(len, buf)));
}

int BioWrite(BIO* b, const std::string& buf, int len) {
  return CallOr<int>(SSLEntry.BIO_write, [] { return -2; })(
      b, buf.data(), static_cast<int>(ClampLength(len, buf)));
}

void SkX509PopFree(STACK_OF_X509* st) {
  // Each certificate goes back through the library's own X509_free; without
  // it the stack is left alone rather than freed with a null function.
  if (!InitSSLInterface() || SSLEntry.OPENSSL_sk_pop_free == nullptr ||
      SSLEntry.X509_free == nullptr)
    return;
  SSLEntry.OPENSSL_sk_pop_free(st, reinterpret_cast<void (*)(void*)>(SSLEntry.X509_free));
}

bool BioSetCallbackEx(BIO* b, BIO_callback_fn_ex callback) {
  if (b == nullptr || !InitSSLInterface() || SSLEntry.BIO_set_callback_ex == nullptr) return false;
  SSLEntry.BIO_set_callback_ex(b, callback);
  return true;
}

std::string I2dX509Pubkey(const X509_PUBKEY* a) {
  const auto Encode = CallOr<int>(SSLEntry.i2d_X509_PUBKEY, [] { return 0; });
  // The first call only measures; the second writes and moves its pointer.
  const int Length = Encode(a, nullptr);
  if (Length <= 0) return "";
  std::string Der(static_cast<size_t>(Length), '\0');
  unsigned char* Out = reinterpret_cast<unsigned char*>(Der.data());
  const int Written = Encode(a, &Out);
  Der.resize(Written > 0 && Written <= Length ? static_cast<size_t>(Written) : 0);
  return Der;
}

std::string EvpDigest(const std::string& data, const EVP_MD* type) {
  std::string Digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int Length = 0;
  const int Ok = CallOr<int>(SSLEntry.EVP_Digest, [] { return 0; })(
      data.data(), data.size(), reinterpret_cast<unsigned char*>(Digest.data()), &Length, type,
      nullptr);
  Digest.resize(Ok == 1 ? std::min<size_t>(Length, Digest.size()) : 0);
  return Digest;
}

}  // namespace pxnet
