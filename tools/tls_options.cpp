// pxfetch's TLS options: the values of --cert, --tls-max and --pinnedpubkey
// read as other clients read them, and the settings of the client's TLS
// layer made from all the TLS options.
#include "tls_options.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "pxnet/codec.h"
#include "pxnet/textutil.h"
#include "pxnet/tls_openssl.h"

namespace pxfetch {

namespace {

constexpr size_t kPinDigestSize = 32;
// A key file larger than this holds no single public key.
constexpr std::streamsize kMostKeyFileBytes = 1 << 20;
const std::string kShaPrefix = "sha256//";
const std::string kPemBegin = "-----BEGIN PUBLIC KEY-----";
const std::string kPemEnd = "\n-----END PUBLIC KEY-----";

// "C:\file" or "C:/file" on Windows: that colon belongs to the drive.
bool IsWindowsDriveColon(const std::string& value) {
#if defined(_WIN32)
  return value.size() > 2 && std::isalpha(static_cast<unsigned char>(value[0])) &&
         (value[2] == '\\' || value[2] == '/');
#else
  (void)value;
  return false;
#endif
}

// The DER bytes of the first PEM public key in text, or empty: the BEGIN
// line must start a line, and the base64 between the two lines is read
// without its line breaks.
std::string PemPublicKey(const std::string& text) {
  const size_t begin = text.find(kPemBegin);
  if (begin == std::string::npos || (begin > 0 && text[begin - 1] != '\n')) return "";
  const size_t from = begin + kPemBegin.size();
  const size_t end = text.find(kPemEnd, from);
  if (end == std::string::npos) return "";
  std::string base64 = text.substr(from, end - from);
  std::erase_if(base64, [](char c) { return c == '\r' || c == '\n'; });
  std::string der;
  return pxnet::DecodeBase64(base64, der) ? der : "";
}

// The pins a key file gives: its bytes taken as DER, and the key of its
// PEM text when it has one.
std::vector<std::string> KeyFilePins(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string content;
  if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::vector<std::string> pins;
  if (in.bad() || content.empty() || static_cast<std::streamsize>(content.size()) > kMostKeyFileBytes)
    return {""};
  pins.push_back(pxnet::PublicKeyPin(content));
  if (const std::string der = PemPublicKey(content); !der.empty()) pins.push_back(pxnet::PublicKeyPin(der));
  return pins;
}

}  // namespace

void SetClientCertificate(const std::string& value, Options& opt) {
  std::string file;
  for (size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == '\\' && at + 1 < value.size() && (value[at + 1] == '\\' || value[at + 1] == ':')) {
      file += value[++at];
    } else if (c == ':' && !(at == 1 && IsWindowsDriveColon(value))) {
      // An empty password leaves the one --pass gave.
      if (at + 1 < value.size()) opt.keyPassword = value.substr(at + 1);
      break;
    } else {
      file += c;
    }
  }
  opt.certFile = file;
}

pxnet::TTLSVersion TlsMaxVersion(const std::string& value) {
  const struct {
    const char* name;
    pxnet::TTLSVersion version;
  } kVersions[] = {{"1.0", pxnet::TV_TLSv1_0}, {"1.1", pxnet::TV_TLSv1_1}, {"1.2", pxnet::TV_TLSv1_2},
                   {"1.3", pxnet::TV_TLSv1_3}, {"default", pxnet::TV_Default}};
  for (const auto& v : kVersions)
    if (value == v.name) return v.version;
  throw UsageError("--tls-max needs 1.0, 1.1, 1.2, 1.3 or default, not '" + value + "'");
}

std::vector<std::string> PinnedKeys(const std::string& value) {
  if (!value.starts_with(kShaPrefix)) return KeyFilePins(value);
  std::vector<std::string> pins;
  for (size_t begin = 0;;) {
    const size_t end = value.find(";" + kShaPrefix, begin);
    const size_t from = begin + kShaPrefix.size();
    const std::string text = value.substr(from, end == std::string::npos ? end : end - from);
    std::string digest;
    const bool usable = pxnet::DecodeBase64(text, digest) && digest.size() == kPinDigestSize;
    pins.push_back(usable ? digest : "");
    if (end == std::string::npos) return pins;
    begin = end + 1;
  }
}

std::string ClientCertificateRefusal(const Options& opt) {
  if (opt.certFile.empty()) return "";
  if (!pxnet::SameTextNoCase(opt.certType, "PEM"))
    return "not supported file type '" + opt.certType + "' for certificate";
  if (!pxnet::SameTextNoCase(opt.keyType, "PEM")) return "not supported file type for private key";
  return "";
}

void ApplyTlsSettings(const Options& opt, pxnet::TCustomSSL& ssl) {
  if (!opt.caFile.empty()) ssl.SetCertCAFile(opt.caFile);
  if (opt.insecure) ssl.SetVerifyCert(false);
  ssl.SetMinTLSVersion(opt.tlsMin);
  ssl.SetMaxTLSVersion(opt.tlsMax);
  // A certificate file without --key holds the key too; a key alone is
  // of no use.
  if (!opt.certFile.empty()) {
    ssl.SetCertificateFile(opt.certFile);
    ssl.SetPrivateKeyFile(opt.keyFile.empty() ? opt.certFile : opt.keyFile);
    ssl.SetKeyPassword(opt.keyPassword);
  }
  if (opt.hasPinnedPubKey) ssl.SetPinnedPublicKeys(PinnedKeys(opt.pinnedPubKey));
}

}  // namespace pxfetch
