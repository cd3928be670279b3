// Values of the TLS library's interface that the binding's callers pass or
// test. Private to the library: the TLS library's own headers define these
// names as macros, so a public header must not declare them.
#pragma once

namespace pxnet {

constexpr int SSL_ERROR_NONE = 0;
constexpr int SSL_ERROR_SSL = 1;
constexpr int SSL_ERROR_WANT_READ = 2;
constexpr int SSL_ERROR_WANT_WRITE = 3;
constexpr int SSL_ERROR_SYSCALL = 5;
constexpr int SSL_ERROR_ZERO_RETURN = 6;
constexpr int SSL_VERIFY_NONE = 0;
constexpr int SSL_VERIFY_PEER = 1;
constexpr int SSL_FILETYPE_PEM = 1;
constexpr int SSL_FILETYPE_ASN1 = 2;
constexpr int SSL_CTRL_SET_TLSEXT_HOSTNAME = 55;
constexpr long TLSEXT_NAMETYPE_host_name = 0;
constexpr int SSL_CTRL_SET_MIN_PROTO_VERSION = 123;
constexpr long TLS1_VERSION = 0x0301;
constexpr long TLS1_2_VERSION = 0x0303;
constexpr int EVP_PKEY_RSA = 6;
constexpr int MBSTRING_ASC = 0x1001;
constexpr int OPENSSL_VERSION = 0;
constexpr long X509_V_OK = 0;
// A name's fields in their order, "; " between them.
constexpr unsigned long XN_FLAG_SEP_SPLUS_SPC = 3UL << 16;
constexpr int EVP_MAX_MD_SIZE = 64;
constexpr int CRYPTO_LOCK = 1;
constexpr int BIO_CB_WRITE = 0x03;
constexpr int BIO_CB_RETURN = 0x80;

}  // namespace pxnet
