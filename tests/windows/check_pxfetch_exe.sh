#!/usr/bin/env bash
# pxfetch.exe under Wine against nginx started here on loopback ports: a
# binary file arrives byte for byte (on standard output and with -o), a
# missing page gives its body or, with -f, exit 22; a refused port and an
# https address (no OpenSSL DLLs beside the program) give their errors.
# Given a folder with OpenSSL's DLLs, a copy of pxfetch.exe with the DLLs
# beside it fetches the file over https trusting the test CA (--cacert),
# and refuses a certificate for another name and one from an unknown CA
# (exit 60).
# Usage: check_pxfetch_exe.sh WINE PXFETCH_EXE [OPENSSL_DLL_FOLDER]
#        (WINEPREFIX set by the caller)
set -u
wine="$1"; pxfetch="$2"; dlls="${3:-}"
here=$(dirname "$0")
nginx=/usr/sbin/nginx
[ -x "$nginx" ] || { echo "$nginx is not installed (Debian package nginx-light)"; exit 1; }

dir=$(mktemp -d /tmp/pxnet-pxfetch-exe-XXXXXX)
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/www" "$dir/tmp"
if [ -n "$dlls" ]; then
  "$here/make_tls_material.sh" "$dir/tls" || { echo "could not make the test certificates"; exit 1; }
fi
# Every byte value, line ends and the byte that ends a text file on
# Windows among them.
head -c 300000 /dev/urandom > "$dir/www/blob.bin"
printf 'a\nb\r\nc\x1a\x00d\n' >> "$dir/www/blob.bin"

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# With the DLLs, the ports after the plain one serve TLS with the right
# certificate, one for another name and one from an unknown CA.
tls_certs=(server wrong-name unknown-ca)
tls_servers() {
  [ -n "$dlls" ] || return 0
  local i
  for i in 0 1 2; do
    cat <<SERVER
  server {
    listen 127.0.0.1:$(($1 + 1 + i)) ssl;
    ssl_certificate $dir/tls/${tls_certs[$i]}.pem;
    ssl_certificate_key $dir/tls/server.key;
    root $dir/www;
  }
SERVER
  done
}

start_nginx() {
  local port="$1"
  cat > "$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $dir/error.log warn;
pid $dir/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
  }
$(tls_servers "$port")
}
CONF
  "$nginx" -p "$dir/" -e "$dir/error.log" -c "$dir/nginx.conf" >/dev/null 2>&1 &
  nginx_pid=$!
  for _ in $(seq 100); do
    if accepts "$port" && { [ -z "$dlls" ] || accepts $((port + 3)); }; then return 0; fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null; nginx_pid=""
  return 1
}

port=""
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 30000))
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "nginx did not start"; cat "$dir/error.log" 2>/dev/null; exit 1; }
closed=""
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 30000))
  if [ "$candidate" != "$port" ] && ! accepts "$candidate"; then closed=$candidate; break; fi
done
[ -n "$closed" ] || { echo "found no closed port"; exit 1; }

status=0
fail() { echo "FAILED: $*"; status=1; }
# Runs pxfetch.exe (bounded); standard output to $dir/out, standard error
# to $dir/err with Windows' line ends made plain.
run() {
  timeout 60 "$wine" "$pxfetch" "$@" > "$dir/out" 2> "$dir/err.raw"
  code=$?
  tr -d '\r' < "$dir/err.raw" > "$dir/err"
  return 0
}
base="http://127.0.0.1:$port"

run "$base/blob.bin"
[ "$code" -eq 0 ] || fail "binary file: exit $code: $(cat "$dir/err")"
cmp -s "$dir/out" "$dir/www/blob.bin" || fail "binary file on standard output differs ($(wc -c < "$dir/out") bytes)"

# Wine maps the Unix folders to a drive, so the path works as it is.
run -o "$dir/copy.bin" "$base/blob.bin"
[ "$code" -eq 0 ] || fail "binary file with -o: exit $code: $(cat "$dir/err")"
cmp -s "$dir/copy.bin" "$dir/www/blob.bin" || fail "binary file written with -o differs"

run "$base/missing.html"
[ "$code" -eq 0 ] || fail "404 without -f: exit $code"
grep -q "404 Not Found" "$dir/out" || fail "404 without -f: no error page on standard output"
run -f "$base/missing.html"
[ "$code" -eq 22 ] || fail "404 with -f: exit $code, expected 22"
[ "$(cat "$dir/err")" = "pxfetch: the server answered 404 Not Found" ] ||
  fail "404 with -f: $(cat "$dir/err")"

run "http://127.0.0.1:$closed/"
[ "$code" -eq 7 ] || fail "refused port: exit $code, expected 7"
[ "$(cat "$dir/err")" = "pxfetch: error 10061: could not connect to 127.0.0.1 port $closed: Connection refused" ] ||
  fail "refused port: $(cat "$dir/err")"

run "https://127.0.0.1:$port/"
[ "$code" -eq 35 ] || fail "https: exit $code, expected 35"
[ "$(cat "$dir/err")" = "pxfetch: error 10091: SSL/TLS support is not compiled! (127.0.0.1 port $port)" ] ||
  fail "https: $(cat "$dir/err")"

if [ -n "$dlls" ]; then
  # A folder as a user would unpack it: the program and the DLLs.
  mkdir -p "$dir/bin"
  cp "$pxfetch" "$dlls"/*.dll "$dir/bin/"
  pxfetch="$dir/bin/$(basename "$pxfetch")"
  run --cacert "$dir/tls/ca.pem" "https://localhost:$((port + 1))/blob.bin"
  [ "$code" -eq 0 ] || fail "https: exit $code: $(cat "$dir/err")"
  cmp -s "$dir/out" "$dir/www/blob.bin" || fail "https: the file differs ($(wc -c < "$dir/out") bytes)"
  run --cacert "$dir/tls/ca.pem" -o "$dir/tls-copy.bin" "https://127.0.0.1:$((port + 1))/blob.bin"
  [ "$code" -eq 0 ] || fail "https to the address with -o: exit $code: $(cat "$dir/err")"
  cmp -s "$dir/tls-copy.bin" "$dir/www/blob.bin" || fail "https to the address: the file written with -o differs"
  for refused in "$((port + 2)) certificate for another name" "$((port + 3)) certificate from an unknown CA"; do
    run --cacert "$dir/tls/ca.pem" "https://localhost:${refused%% *}/blob.bin"
    [ "$code" -eq 60 ] || fail "${refused#* }: exit $code, expected 60: $(cat "$dir/err")"
    grep -q "^pxfetch: error 10091: certificate verify failed: " "$dir/err" ||
      fail "${refused#* }: $(cat "$dir/err")"
    [ -s "$dir/out" ] && fail "${refused#* }: something was written to standard output"
  done
  [ "$status" -eq 0 ] && echo "pxfetch.exe with OpenSSL's DLLs: https byte-exact, other name and unknown CA refused"
fi

[ "$status" -eq 0 ] && echo "pxfetch.exe: binary file, 404, refused port and https as expected"
exit "$status"
