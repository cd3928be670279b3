// Wrappers over the SSL library's entry points.
#include "openssl_binding_entrypoints.h"

namespace pxnet {

// The fallback is nonzero because 0 is SSL_ERROR_NONE: with the entry point unbound, a failed call
// must not read as a success.
int SslGetError(const SSL* s, int ret_code) {
  return CallOr(SSLEntry.SSL_get_error, 1, s, ret_code);
}

int SslCtxSetCipherList(SSL_CTX* ctx, const std::string& str) {
  return CallOr(SSLEntry.SSL_CTX_set_cipher_list, 0, ctx, str.c_str());
}

SSL_CTX* SslCtxNew(const SSL_METHOD* method) {
  return CallOr(SSLEntry.SSL_CTX_new, nullptr, method);
}

void SslCtxFree(SSL_CTX* ctx) { CallIfBound(SSLEntry.SSL_CTX_free, ctx); }

int SslSetFd(SSL* s, int fd) { return CallOr(SSLEntry.SSL_set_fd, 0, s, fd); }

// A library built without this protocol version leaves the entry null, so the method is null too,
// and SslCtxNew given a null method yields no context.
const SSL_METHOD* SslMethodV2() { return CallOr(SSLEntry.SSLv2_method, nullptr); }
const SSL_METHOD* SslMethodV3() { return CallOr(SSLEntry.SSLv3_method, nullptr); }
const SSL_METHOD* SslMethodTLSV1() { return CallOr(SSLEntry.TLSv1_method, nullptr); }
const SSL_METHOD* SslMethodV23() { return CallOr(SSLEntry.TLS_method, nullptr); }

int SslCtxUsePrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey) {
  return CallOr(SSLEntry.SSL_CTX_use_PrivateKey, 0, ctx, pkey);
}

// The length is cut to the bytes held: len 500 with a 300-byte d passes 300, and a negative len
// passes 0. An empty d goes as a null pointer with length 0.
int SslCtxUsePrivateKeyASN1(int pk, SSL_CTX* ctx, const std::string& d, long len) {
  return CallOr(SSLEntry.SSL_CTX_use_PrivateKey_ASN1, 0, pk, ctx, BytesOrNull(d),
                ClampLength(len, d));
}

int SslCtxUsePrivateKeyFile(SSL_CTX* ctx, const std::string& file, int type) {
  return CallOr(SSLEntry.SSL_CTX_use_PrivateKey_file, 0, ctx, file.c_str(), type);
}

int SslCtxUseCertificate(SSL_CTX* ctx, X509* x) {
  return CallOr(SSLEntry.SSL_CTX_use_certificate, 0, ctx, x);
}

// Here the length comes before the data, the reverse of the private key call. The cast back to int
// loses nothing, since the clamped value is never above a positive len and is 0 for a negative
// one.
int SslCtxUseCertificateASN1(SSL_CTX* ctx, int len, const std::string& d) {
  return CallOr(SSLEntry.SSL_CTX_use_certificate_ASN1, 0, ctx,
                static_cast<int>(ClampLength(len, d)), BytesOrNull(d));
}

int SslCtxUseCertificateFile(SSL_CTX* ctx, const std::string& file, int type) {
  return CallOr(SSLEntry.SSL_CTX_use_certificate_file, 0, ctx, file.c_str(), type);
}

int SslCtxUseCertificateChainFile(SSL_CTX* ctx, const std::string& file) {
  return CallOr(SSLEntry.SSL_CTX_use_certificate_chain_file, 0, ctx, file.c_str());
}

int SslCtxCheckPrivateKey(const SSL_CTX* ctx) {
  return CallOr(SSLEntry.SSL_CTX_check_private_key, 0, ctx);
}

void SslCtxSetDefaultPasswdCb(SSL_CTX* ctx, pem_password_cb* cb) {
  CallIfBound(SSLEntry.SSL_CTX_set_default_passwd_cb, ctx, cb);
}

void SslCtxSetDefaultPasswdCbUserdata(SSL_CTX* ctx, void* u) {
  CallIfBound(SSLEntry.SSL_CTX_set_default_passwd_cb_userdata, ctx, u);
}

// An empty string becomes null, which OpenSSL takes as "not given"; passed as "" it would count as
// a location to load. With both empty the call fails with 0.
int SslCtxLoadVerifyLocations(SSL_CTX* ctx, const std::string& CAfile, const std::string& CApath) {
  return CallOr(SSLEntry.SSL_CTX_load_verify_locations, 0, ctx, TextOrNull(CAfile),
                TextOrNull(CApath));
}

int SslCtxSetDefaultVerifyPaths(SSL_CTX* ctx) {
  return CallOr(SSLEntry.SSL_CTX_set_default_verify_paths, 0, ctx);
}

long SslCtxCtrl(SSL_CTX* ctx, int cmd, long larg, void* parg) {
  return CallOr(SSLEntry.SSL_CTX_ctrl, 0, ctx, cmd, larg, parg);
}

SSL* SslNew(SSL_CTX* ctx) { return CallOr(SSLEntry.SSL_new, nullptr, ctx); }

void SslFree(SSL* s) { CallIfBound(SSLEntry.SSL_free, s); }

// The fallback is -1 because 0 has its own meaning in these calls: from SSL_shutdown it says the
// close notify was sent but the peer's has not yet arrived.
int SslAccept(SSL* s) { return CallOr(SSLEntry.SSL_accept, -1, s); }
int SslConnect(SSL* s) { return CallOr(SSLEntry.SSL_connect, -1, s); }
int SslShutdown(SSL* s) { return CallOr(SSLEntry.SSL_shutdown, -1, s); }

int SslRead(SSL* s, void* buf, int num) { return CallOr(SSLEntry.SSL_read, -1, s, buf, num); }
int SslPeek(SSL* s, void* buf, int num) { return CallOr(SSLEntry.SSL_peek, -1, s, buf, num); }
int SslWrite(SSL* s, const void* buf, int num) {
  return CallOr(SSLEntry.SSL_write, -1, s, buf, num);
}

int SslPending(const SSL* s) { return CallOr(SSLEntry.SSL_pending, 0, s); }

// The get1 form raises the certificate's reference count, so the caller must release a non-null
// result with X509_free.
X509* SslGetPeerCertificate(const SSL* s) {
  return CallOr(SSLEntry.SSL_get1_peer_certificate, nullptr, s);
}

std::string SslGetVersion(const SSL* s) {
  return TextOf(CallOr(SSLEntry.SSL_get_version, nullptr, s));
}

void SslCtxSetVerify(SSL_CTX* ctx, int mode, SSL_verify_cb cb) {
  CallIfBound(SSLEntry.SSL_CTX_set_verify, ctx, mode, cb);
}

const SSL_CIPHER* SslGetCurrentCipher(const SSL* s) {
  return CallOr(SSLEntry.SSL_get_current_cipher, nullptr, s);
}

std::string SslCipherGetName(const SSL_CIPHER* c) {
  return TextOf(CallOr(SSLEntry.SSL_CIPHER_get_name, nullptr, c));
}

// Zeroed first because the fallback path never touches alg_bits, so the caller reads 0 and not an
// uninitialised value.
int SslCipherGetBits(const SSL_CIPHER* c, int* alg_bits) {
  if (alg_bits != nullptr) *alg_bits = 0;
  return CallOr(SSLEntry.SSL_CIPHER_get_bits, 0, c, alg_bits);
}

// The fallback must not be 0, which is X509_V_OK and would report a verified peer when nothing was
// checked. OpenSSL also gives X509_V_OK when the peer sent no certificate, so a caller needs
// SslGetPeerCertificate as well.
long SslGetVerifyResult(const SSL* s) { return CallOr(SSLEntry.SSL_get_verify_result, 50, s); }

long SslCtrl(SSL* s, int cmd, long larg, void* parg) {
  return CallOr(SSLEntry.SSL_ctrl, 50, s, cmd, larg, parg);
}

// The get0 form lends a pointer that belongs to s: it must not be freed, nor used after SslFree.
X509_VERIFY_PARAM* SslGet0Param(SSL* s) { return CallOr(SSLEntry.SSL_get0_param, nullptr, s); }

}  // namespace pxnet
