#!/usr/bin/env bash
# Fails when a file of a lower module of the library includes a header of
# a higher one. The modules are the folders of LIBDIR, named lowest first;
# a private header belongs to the folder it lies in, a public header
# (INCLUDEDIR/pxnet) to the module the table below gives it.
# Usage: check_layers.sh LIBDIR INCLUDEDIR MODULE...
set -u
lib_dir="${1%/}"
include_dir="${2%/}"
shift 2

declare -A public_module=(
  [export.h]=os [version.h]=os [osutil.h]=os
  [textutil.h]=text [codec.h]=text [iptext.h]=text [time_budget.h]=text [idna.h]=text
  [socktypes.h]=sockapi [sockapi.h]=sockapi
  [http_reply_grammar.h]=http_wire
  [blocksock.h]=sockets [block_socket.h]=sockets [socks_socket.h]=sockets
  [tcp_socket.h]=sockets [udp_socket.h]=sockets [socket_error.h]=sockets
  [socket_options.h]=sockets [socket_hooks.h]=sockets [tls_contract.h]=sockets
  [wait_deadline.h]=sockets [netmodules.h]=sockets
  [tls_library.h]=tls [tls_openssl.h]=tls
  [httpclient.h]=http [http_request.h]=http [http_reply.h]=http [http_session.h]=http [redirects.h]=http [multipart_form.h]=http
)

status=0
fail() {
  echo "$1"
  status=1
}

declare -A rank=()
position=0
for module in "$@"; do
  rank[$module]=$position
  position=$((position + 1))
done

# Every private header by name, with its module.
declare -A private_module=()
while IFS= read -r -d '' header; do
  relative="${header#"$lib_dir"/}"
  name="$(basename "$header")"
  if [ -n "${private_module[$name]:-}" ]; then
    fail "$header: a header of this name is also in ${private_module[$name]}/"
  fi
  private_module[$name]="${relative%%/*}"
done < <(find "$lib_dir" -mindepth 2 -type f -name '*.h' -print0)

for header in "$include_dir"/pxnet/*.h; do
  name="$(basename "$header")"
  [ -n "${public_module[$name]:-}" ] ||
    fail "$header: a public header that is not in the layer table; add it, with its module, to public_module in $0"
done

# The module of every file checked: its folder below LIBDIR, or for a
# public header its entry in the table.
declare -A file_module=()
while IFS= read -r -d '' file; do
  relative="${file#"$lib_dir"/}"
  module="${relative%%/*}"
  if [[ "$relative" != */* ]]; then
    fail "$file: a source outside the module folders"
  elif [ -z "${rank[$module]:-}" ]; then
    fail "$file: its folder $module is not in the module order"
  else
    file_module[$file]="$module"
  fi
done < <(find "$lib_dir" -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
for header in "$include_dir"/pxnet/*.h; do
  module="${public_module[$(basename "$header")]:-}"
  [ -n "$module" ] && [ -n "${rank[$module]:-}" ] && file_module[$header]="$module"
done

include_line='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
while IFS= read -r hit; do
  [[ "$hit" =~ $include_line ]] || continue
  file="${BASH_REMATCH[1]}" number="${BASH_REMATCH[2]}" included="${BASH_REMATCH[4]}"
  module="${file_module[$file]:-}"
  [ -n "$module" ] || continue
  # System and standard headers are not the library's.
  if [ "${BASH_REMATCH[3]}" = '<' ] && [[ "$included" != pxnet/* ]]; then continue; fi
  if [[ "$included" == pxnet/* ]]; then
    target="${public_module[${included#pxnet/}]:-}"
  else
    target="${private_module[$included]:-}"
  fi
  if [ -z "$target" ] && [[ "$included" == pxnet/* ]]; then
    fail "$file:$number: includes $included, a public header that is not in the layer table of $0"
  elif [ -z "$target" ]; then
    fail "$file:$number: includes $included, which no module folder holds"
  elif [ -z "${rank[$target]:-}" ]; then
    fail "$file:$number: includes $included of $target, which is not in the module order"
  elif [ "${rank[$target]}" -gt "${rank[$module]}" ]; then
    fail "$file:$number: module $module includes $included of the higher module $target"
  fi
done < <(for file in "${!file_module[@]}"; do printf '%s\0' "$file"; done |
         xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]')

[ "$status" -eq 0 ] && echo "no module includes a higher one"
exit "$status"
