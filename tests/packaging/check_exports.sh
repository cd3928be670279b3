#!/usr/bin/env bash
# check_exports.sh LIBRARY MAJOR
#   checks that the shared library is named libpxnet.so.MAJOR and exports
#   the library's own names only: its public classes and functions, none of
#   its internals, nothing of the C++ library and nothing of OpenSSL.
set -euo pipefail
lib=$1 major=$2
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libpxnet.so.$major" ] || { echo "SONAME is '$soname', not libpxnet.so.$major"; exit 1; }

exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt)
[ -n "$exported" ] || { echo "the library exports nothing"; exit 1; }
# Every name lies in the pxnet namespace: a function or variable, or the
# table, type information or thunk of a pxnet class.
foreign=$(grep -vE '^((vtable|typeinfo|typeinfo name|VTT) for |(non-)?virtual thunk to )?pxnet::' <<<"$exported" || true)
if [ -n "$foreign" ]; then
  echo "exported names outside pxnet:"; head -20 <<<"$foreign"; exit 1
fi
# Names the library's users need are there; the private socket and TLS
# bindings' state and wrappers are not.
for name in 'pxnet::HttpGetText(' 'pxnet::THTTPClient::HTTPMethod(' 'pxnet::Version()' \
            'typeinfo for pxnet::ESocketError'; do
  grep -qF "$name" <<<"$exported" || { echo "not exported: $name"; exit 1; }
done
for name in 'pxnet::SockApiCS' 'pxnet::LibHandle' 'pxnet::FD_SET(' 'pxnet::SslCtxNew(' 'pxnet::SslRead(' \
            'pxnet::MissingSSLEntryPoints(' 'pxnet::SSLCS'; do
  if grep -qF "$name" <<<"$exported"; then echo "internal name exported: $name"; exit 1; fi
done
echo "libpxnet.so.$major exports $(wc -l <<<"$exported") names, all of pxnet"
