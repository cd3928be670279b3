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
constexpr int SSL_CTRL_SET_MAX_PROTO_VERSION = 124;
constexpr long TLS1_VERSION = 0x0301;
constexpr long TLS1_1_VERSION = 0x0302;
constexpr long TLS1_2_VERSION = 0x0303;
constexpr long TLS1_3_VERSION = 0x0304;
// The reason part of a packed error code, and the reasons a handshake
// gives when the two sides share no protocol version.
constexpr unsigned long ERR_REASON_MASK = 0x7FFFFF;
constexpr unsigned long SSL_R_NO_PROTOCOLS_AVAILABLE = 191;
constexpr unsigned long SSL_R_VERSION_TOO_HIGH = 166;
constexpr unsigned long SSL_R_UNSUPPORTED_PROTOCOL = 258;
constexpr unsigned long SSL_R_WRONG_SSL_VERSION = 266;
constexpr unsigned long SSL_R_VERSION_TOO_LOW = 396;
constexpr unsigned long SSL_R_TLSV1_ALERT_PROTOCOL_VERSION = 1070;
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
