#!/usr/bin/env bash
# Soak run (not part of the tests): 100,000 keep-alive requests on one
# client object, then 10,000 TLS handshakes with a new object each, against
# an nginx this script starts on 127.0.0.1 with its own configuration and a
# self-signed certificate. Every few seconds it samples the client's open
# descriptors (/proc/PID/fd) and resident memory (VmRSS) and prints a
# table; descriptors or memory that keep growing show a leak.
#
#   scripts/soak.sh [--requests N] [--handshakes N] [--interval SECONDS]
#                   [--time-limit SECONDS] [--build-dir DIR]
#
# It builds bench/soak_client into build-soak/ (or --build-dir) and installs
# nothing: run ./scripts/install-deps.sh first. Exits 1 when a transfer
# failed, the time limit cut the run short, or a server did not start.
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"   # nginx lives in sbin

root=$(cd "$(dirname "$0")/.." && pwd)
requests=100000
handshakes=10000
interval=2
time_limit=1800
build_dir="$root/build-soak"

usage() {
  sed -n '/^#   scripts\/soak.sh/,/^#$/{/^#$/!s/^#  *//p}' "$0" >&2
  exit 2
}
while [ "$#" -gt 0 ]; do
  case "$1" in
    --requests) requests=$2; shift 2 ;;
    --handshakes) handshakes=$2; shift 2 ;;
    --interval) interval=$2; shift 2 ;;
    --time-limit) time_limit=$2; shift 2 ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift 2 ;;
    *) usage ;;
  esac
done
for n in "$requests" "$handshakes" "$interval" "$time_limit"; do
  [[ "$n" =~ ^[0-9]+$ ]] || usage
done
[ "$interval" -ge 1 ] && [ "$time_limit" -ge 1 ] || usage

for tool in cmake nginx openssl curl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "soak: missing $tool (run ./scripts/install-deps.sh)" >&2; exit 1; }
done

# ---- build ---------------------------------------------------------------------
mkdir -p "$build_dir"
if ! { cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DPXNET_BUILD_TESTS=OFF -DPXNET_BUILD_APP=OFF -DPXNET_BUILD_BENCH=ON &&
       cmake --build "$build_dir" -j2 --target soak_client; } >"$build_dir/soak-build.log" 2>&1; then
  tail -n 40 "$build_dir/soak-build.log" >&2
  echo "soak: build failed (log: $build_dir/soak-build.log)" >&2
  exit 1
fi
client="$build_dir/bench/soak_client"

# ---- nginx on loopback -----------------------------------------------------------
work=$(mktemp -d /tmp/pxsoak.XXXXXX)
chmod 755 "$work"   # nginx workers run as an unprivileged user
nginx_pid=""
client_pid=""
cleanup() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; wait "$client_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/www"
body_bytes=1024
head -c "$body_bytes" /dev/urandom >"$work/www/small.bin"
chmod 755 "$work/www"
chmod 644 "$work/www/small.bin"
# The client trusts exactly this certificate, issued for the loopback
# address it connects to.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$work/tls.key" -out "$work/tls.pem" 2>/dev/null

port_is_free() {
  command -v ss >/dev/null 2>&1 || return 0
  [ -z "$(ss -Htln "sport = :$1")" ]
}

start_nginx() {
  for _ in $(seq 20); do
    local port=$((20000 + RANDOM % 40000))
    local tls_port=$((port + 1))
    port_is_free "$port" && port_is_free "$tls_port" || continue
    cat >"$work/nginx.conf" <<EOF
worker_processes 1;
daemon off;
master_process off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  default_type application/octet-stream;
  client_body_temp_path $work/client_body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server {
    listen 127.0.0.1:$port;
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $work/tls.pem;
    ssl_certificate_key $work/tls.key;
    root $work/www;
  }
}
EOF
    nginx -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
    nginx_pid=$!
    for _ in $(seq 100); do
      kill -0 "$nginx_pid" 2>/dev/null || break
      # The content check makes sure it is this nginx that answers.
      if curl -s --max-time 1 "http://127.0.0.1:$port/small.bin" | cmp -s - "$work/www/small.bin"; then
        http_port=$port
        https_port=$tls_port
        return 0
      fi
      sleep 0.05
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  done
  echo "soak: nginx did not start:" >&2
  cat "$work/nginx-error.log" >&2 || true
  exit 1
}
start_nginx

# ---- the run ---------------------------------------------------------------------
"$client" --http "http://127.0.0.1:$http_port/small.bin" --requests "$requests" \
  --https "https://127.0.0.1:$https_port/small.bin" --handshakes "$handshakes" \
  --cacert "$work/tls.pem" --expect-bytes "$body_bytes" --time-limit "$time_limit" \
  >"$work/client.out" 2>"$work/client.err" &
client_pid=$!

sample() {  # seconds-since-start
  local fds rss progress
  fds=$(find "/proc/$client_pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l) || fds="-"
  rss=$(awk '/^VmRSS:/{print $2}' "/proc/$client_pid/status" 2>/dev/null) || rss=""
  progress=$(grep '^progress ' "$work/client.out" | tail -n 1 | cut -d' ' -f2-) || true
  printf '%8s  %-10s %8s  %5s  %9s\n' "$1" "${progress% *}" "${progress##* }" "$fds" "${rss:--}"
}

echo "soak: $requests keep-alive requests, then $handshakes TLS handshakes, against nginx on 127.0.0.1"
printf '%8s  %-10s %8s  %5s  %9s\n' "seconds" "phase" "done" "fds" "rss (kB)"
start=$SECONDS
# The client stops itself at its time limit; the script gives it a little
# more before it stops the client.
while kill -0 "$client_pid" 2>/dev/null; do
  if [ $((SECONDS - start)) -gt $((time_limit + 30)) ]; then
    echo "soak: the client did not stop at its time limit" >&2
    break
  fi
  sample $((SECONDS - start))
  for _ in $(seq "$interval"); do
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 1
  done
done
client_status=0
wait "$client_pid" || client_status=$?
client_pid=""

echo
grep '^summary ' "$work/client.out" | sed 's/^summary /soak: /' || true
if [ -s "$work/client.err" ]; then
  echo "soak: the client reported:"
  head -n 20 "$work/client.err"
fi
if [ "$client_status" -ne 0 ]; then
  echo "soak: FAILED (client exit $client_status)"
  exit 1
fi
echo "soak: passed"
