// pxfetch's TLS options: the values of --cert, --tls-max and --pinnedpubkey
// read as other clients read them, and the settings of the client's TLS
// layer made from all the TLS options.
#pragma once

#include <string>
#include <vector>

#include "pxfetch_options.h"
#include "pxnet/tls_contract.h"

namespace pxfetch {

// --cert FILE[:PASSWORD]: "\:" is a ':' of the file name and "\\" a
// backslash; the first other ':' starts the key's password.
void SetClientCertificate(const std::string& value, Options& opt);
// --tls-max 1.0, 1.1, 1.2, 1.3 or default; throws UsageError for others.
pxnet::TTLSVersion TlsMaxVersion(const std::string& value);
// The pins of --pinnedpubkey, as the TLS layer takes them: from
// "sha256//BASE64[;sha256//BASE64...]", or from a file holding one public
// key, PEM or DER. A pin that is no SHA-256 digest in base64, and a file
// that cannot be read, pin no key at all: every server is then refused.
std::vector<std::string> PinnedKeys(const std::string& value);
// Why the client certificate cannot be loaded as the options say (its
// type or its key's type is not PEM), or empty.
std::string ClientCertificateRefusal(const Options& opt);
// Puts the TLS options on the client's TLS layer.
void ApplyTlsSettings(const Options& opt, pxnet::TCustomSSL& ssl);

}  // namespace pxfetch
