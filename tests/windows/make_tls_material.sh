#!/usr/bin/env bash
# Certificates for the TLS tests under Wine, made on the building machine
# with the `openssl` command (the programs under Wine read the files):
#   ca.pem            a test CA
#   server.pem/.key   for localhost and 127.0.0.1, signed by the test CA
#   wrong-name.pem    the same key, for another name, signed by the test CA
#   unknown-ca.pem    the same key and names, signed by a CA nobody trusts
# Usage: make_tls_material.sh FOLDER   (made afresh)
set -euo pipefail
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

ca() {  # NAME: a self-signed CA certificate NAME.pem with key NAME.key
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=pxnet test $1" \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
sign() {  # OUT CA NAME SAN: a certificate for server.key
  openssl req -new -key server.key -subj "/CN=$3" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca
ca other-ca
openssl genrsa -out server.key 2048 2>/dev/null
sign server ca localhost "DNS:localhost,IP:127.0.0.1"
sign wrong-name ca other.example "DNS:other.example"
sign unknown-ca other-ca localhost "DNS:localhost,IP:127.0.0.1"
rm -f other-ca.key other-ca.pem ./*.srl
