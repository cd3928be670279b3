#!/usr/bin/env bash
# Measures this library keeping the body in memory (pxnet) against libcurl
# doing the same and a raw recv() reader, and pxfetch streaming the body to
# /dev/null against the curl command, all on loopback against servers this
# script starts and stops itself:
#   W1  GET of a large static file with Content-Length (nginx, sendfile)
#   W2  the same size of body in 8 KiB chunks (bench_chunked_server)
#   W3  many GETs of a 1 KiB file over one keep-alive connection (nginx)
#   W4  W1's file over https (nginx with TLS; no client verifies the
#       server's certificate)
# raw and raw-thp are the recv() floor for a client that keeps the body,
# into fresh memory as malloc gives it and with huge pages advised;
# raw-tls is the SSL_read floor of W4, into a fresh buffer of the body's
# size.
# Rounds (11 unless --rounds says otherwise) run the rows interleaved, in an
# order that rotates each round, so every row runs after other clients have
# used (and fragmented) memory, as on a user's machine; the table shows
# medians, and the ratios against curl, libcurl and the raw readers are
# taken round by round and shown as their median and spread (lowest and
# highest round). --old-build-dir adds another build's pxnet and pxfetch
# (say, of an earlier commit: cmake -DCMAKE_BUILD_TYPE=Release
# -DPXNET_BUILD_BENCH=ON, the same targets as below) to the same rounds as
# pxnet-old and pxfetch-old, so old and new are measured side by side.
# The machine's load (uptime) is shown with the figures, and each run's CPU
# time, the client's and the serving process's: where the server's work
# bounds the wall time, the clients' CPU time still tells them apart.
#
#   bench/run.sh [--rounds N] [--build-dir DIR] [--no-build]
#                [--old-build-dir DIR] [--body-bytes N] [--requests N]
#                [--settle SECONDS] [--workloads W1,W2,...]
#
# On this virtual machine memory a process freed is cheap to touch again
# for a second or two, then the host takes it back and the first touch of
# each page is slow again. So W1, W2 and W4 runs start after --settle seconds
# of idleness (default 4): every client meets fresh memory, whichever ran
# before it.
#
# It installs nothing: run ./scripts/install-deps.sh first.
set -euo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"   # nginx lives in sbin

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=11
build_dir="$root/build-bench"
old_build_dir=""
build=1
body_bytes=$((256 << 20))
requests=10000
small_bytes=1024
settle=4
only_workloads=()

usage() {
  sed -n '/^#   bench\/run.sh/,/^#$/{/^#$/!s/^#  *//p}' "$0" | sed 's/^/usage: /;2,$s/^usage: /       /' >&2
  exit 2
}
while [ "$#" -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift 2 ;;
    --no-build) build=0; shift ;;
    --old-build-dir) old_build_dir=$(realpath -m "$2"); shift 2 ;;
    --body-bytes) body_bytes=$2; shift 2 ;;
    --requests) requests=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --workloads) IFS=, read -r -a only_workloads <<<"$2"; shift 2 ;;
    *) usage ;;
  esac
done
[[ "$rounds" =~ ^[1-9][0-9]*$ && "$body_bytes" =~ ^[1-9][0-9]*$ && "$requests" =~ ^[1-9][0-9]*$ &&
   "$settle" =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage

# ---- what must be there ------------------------------------------------------
missing=()
for tool in cmake c++ pkg-config nginx curl openssl /usr/bin/time awk; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
pkg-config --exists libcurl 2>/dev/null || missing+=("libcurl development files")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "bench: missing: ${missing[*]} (run ./scripts/install-deps.sh)" >&2
  exit 1
fi

# ---- build -------------------------------------------------------------------
if [ "$build" -eq 1 ]; then
  mkdir -p "$build_dir"
  if ! { cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
           -DPXNET_BUILD_TESTS=OFF -DPXNET_BUILD_APP=OFF -DPXNET_BUILD_BENCH=ON &&
         cmake --build "$build_dir" -j2 \
           --target pxfetch bench_chunked_server bench_raw_reader bench_tls_raw_reader \
             bench_curl_client bench_pxnet_client; } \
       >"$build_dir/bench-build.log" 2>&1; then
    tail -n 40 "$build_dir/bench-build.log" >&2
    echo "bench: build failed (log: $build_dir/bench-build.log)" >&2
    exit 1
  fi
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
[ "$build_type" = Release ] || echo "bench: warning: $build_dir is a '${build_type:-?}' build, not Release" >&2
pxfetch=$build_dir/tools/pxfetch
chunked_server=$build_dir/bench/bench_chunked_server
raw_reader=$build_dir/bench/bench_raw_reader
tls_raw_reader=$build_dir/bench/bench_tls_raw_reader
curl_client=$build_dir/bench/bench_curl_client
pxnet_client=$build_dir/bench/bench_pxnet_client
old_pxfetch=""
old_pxnet_client=""
if [ -n "$old_build_dir" ]; then
  old_pxfetch=$old_build_dir/tools/pxfetch
  old_pxnet_client=$old_build_dir/bench/bench_pxnet_client
fi
for exe in "$pxfetch" "$chunked_server" "$raw_reader" "$tls_raw_reader" "$curl_client" "$pxnet_client" \
           ${old_build_dir:+"$old_pxfetch" "$old_pxnet_client"}; do
  [ -x "$exe" ] || { echo "bench: not built: $exe" >&2; exit 1; }
done

# ---- servers -----------------------------------------------------------------
work=$(mktemp -d /tmp/pxbench.XXXXXX)
chmod 755 "$work"   # nginx workers run as an unprivileged user
server_pids=()
stop_servers() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_servers EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/www"
head -c "$body_bytes" /dev/urandom >"$work/www/big.bin"
head -c "$small_bytes" /dev/urandom >"$work/www/small.bin"
chmod 755 "$work/www"
chmod 644 "$work/www/"*.bin
# The certificate of nginx's https port (W4); no client checks it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/tls.key" -out "$work/tls.pem" 2>/dev/null

# Without ss a taken port still shows up: nginx then fails to bind and
# another port is tried.
port_is_free() {
  command -v ss >/dev/null 2>&1 || return 0
  [ -z "$(ss -Htln "sport = :$1")" ]
}

wait_for_http() {  # url pid: true once the server answers, false when it died
  for _ in $(seq 100); do
    kill -0 "$2" 2>/dev/null || return 1
    curl -s -I -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.05
  done
  return 1
}

start_nginx() {
  for _ in $(seq 20); do
    local port=$((20000 + RANDOM % 40000))
    local tls_port=$((port + 1))
    port_is_free "$port" && port_is_free "$tls_port" || continue
    cat >"$work/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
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
    local pid=$!
    # The content check makes sure it is this nginx that answers.
    if wait_for_http "http://127.0.0.1:$port/small.bin" "$pid" &&
       curl -s "http://127.0.0.1:$port/small.bin" | cmp -s - "$work/www/small.bin"; then
      server_pids+=("$pid")
      nginx_port=$port
      nginx_tls_port=$tls_port
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "bench: nginx did not start:" >&2
  cat "$work/nginx-error.log" >&2 || true
  exit 1
}

start_chunked_server() {
  "$chunked_server" --port 0 --size "$body_bytes" --chunk 8192 >"$work/chunked.port" &
  local pid=$!
  server_pids+=("$pid")
  for _ in $(seq 100); do
    chunked_port=$(awk '/^port /{print $2}' "$work/chunked.port")
    [ -n "$chunked_port" ] && wait_for_http "http://127.0.0.1:$chunked_port/" "$pid" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: bench_chunked_server did not start" >&2
  exit 1
}

start_nginx
start_chunked_server
big_url="http://127.0.0.1:$nginx_port/big.bin"
small_url="http://127.0.0.1:$nginx_port/small.bin"
tls_url="https://127.0.0.1:$nginx_tls_port/big.bin"
chunked_url="http://127.0.0.1:$chunked_port/chunked.bin"

# The process that serves each workload, for its CPU time per run: nginx's
# one worker, or the chunked server.
nginx_worker=$(pgrep -P "${server_pids[0]}" | head -n 1)
chunked_server_pid=${server_pids[1]}
server_pid() { [ "$1" = W2 ] && echo "$chunked_server_pid" || echo "$nginx_worker"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
ticks_per_second=$(getconf CLK_TCK)

for _ in $(seq "$requests"); do echo "$small_url"; done >"$work/urls.txt"
for _ in $(seq "$requests"); do echo "url = \"$small_url\""; done >"$work/curl-urls.cfg"

# ---- clients -----------------------------------------------------------------
# client_command WORKLOAD CLIENT OUT: sets `cmd` to the client's command
# line. pxfetch and curl write the body to OUT; the runner sends standard
# output to OUT as well (curl's W3 bodies, the byte counts of the others).
client_command() {
  local out=$3 client=$2 pxfetch=$pxfetch pxnet_client=$pxnet_client
  # The other build's pxfetch and library client run as their own rows.
  if [[ "$client" == *-old ]]; then
    client=${client%-old}
    pxfetch=$old_pxfetch
    pxnet_client=$old_pxnet_client
  fi
  case "$1/$client" in
    W1/pxfetch) cmd=("$pxfetch" --http1.1 -o "$out" "$big_url") ;;
    W2/pxfetch) cmd=("$pxfetch" --http1.1 -o "$out" "$chunked_url") ;;
    W3/pxfetch) cmd=("$pxfetch" -o "$out" --urls-from "$work/urls.txt") ;;
    W1/pxnet) cmd=("$pxnet_client" "$big_url") ;;
    W2/pxnet) cmd=("$pxnet_client" "$chunked_url") ;;
    W3/pxnet) cmd=("$pxnet_client" "$small_url" --count "$requests") ;;
    W4/pxnet) cmd=("$pxnet_client" "$tls_url" --insecure) ;;
    W1/libcurl) cmd=("$curl_client" "$big_url") ;;
    W2/libcurl) cmd=("$curl_client" "$chunked_url" --size-hint "$body_bytes") ;;
    W3/libcurl) cmd=("$curl_client" "$small_url" --count "$requests") ;;
    W1/curl) cmd=(curl -s -o "$out" "$big_url") ;;
    W2/curl) cmd=(curl -s -o "$out" "$chunked_url") ;;
    W3/curl) cmd=(curl -s -K "$work/curl-urls.cfg") ;;
    W1/raw) cmd=("$raw_reader" 127.0.0.1 "$nginx_port" /big.bin "$body_bytes") ;;
    W2/raw) cmd=("$raw_reader" 127.0.0.1 "$chunked_port" /chunked.bin "$body_bytes") ;;
    W1/raw-thp) cmd=("$raw_reader" --huge-pages 127.0.0.1 "$nginx_port" /big.bin "$body_bytes") ;;
    W2/raw-thp) cmd=("$raw_reader" --huge-pages 127.0.0.1 "$chunked_port" /chunked.bin "$body_bytes") ;;
    W4/pxfetch) cmd=("$pxfetch" --http1.1 -k -o "$out" "$tls_url") ;;
    W4/libcurl) cmd=("$curl_client" "$tls_url" --insecure) ;;
    W4/curl) cmd=(curl -s -k -o "$out" "$tls_url") ;;
    W4/raw-tls) cmd=("$tls_raw_reader" 127.0.0.1 "$nginx_tls_port" /big.bin "$body_bytes") ;;
  esac
}
workloads=(W1 W2 W3 W4)
[ "${#only_workloads[@]}" -gt 0 ] && workloads=("${only_workloads[@]}")
clients=(pxnet pxfetch libcurl curl raw raw-thp raw-tls)
[ -n "$old_build_dir" ] && clients+=(pxnet-old pxfetch-old)
applies() {  # WORKLOAD CLIENT: whether the client runs in the workload
  case "$2" in
    raw | raw-thp) [ "$1" = W1 ] || [ "$1" = W2 ] ;;
    raw-tls) [ "$1" = W4 ] ;;
    *) true ;;
  esac
}
expected_bytes() { [ "$1" = W3 ] && echo $((requests * small_bytes)) || echo "$body_bytes"; }

# Every client runs once before anything is timed, its output checked: a
# client that fails or delivers other bytes than the server sent is left
# out of the rounds. pxfetch and curl are compared byte for byte (the
# chunked body against curl's copy), the others by their own counts.
curl -s -o "$work/chunked.ref" "$chunked_url"
for _ in $(seq "$requests"); do cat "$work/www/small.bin"; done >"$work/small-all.ref"
reference() {
  case "$1" in W1 | W4) echo "$work/www/big.bin" ;; W2) echo "$work/chunked.ref" ;; W3) echo "$work/small-all.ref" ;; esac
}
declare -A broken=()
for w in "${workloads[@]}"; do
  for c in "${clients[@]}"; do
    applies "$w" "$c" || continue
    : >"$work/body"
    client_command "$w" "$c" "$work/body"
    problem=""
    if "${cmd[@]}" >"$work/body.stdout" 2>"$work/err"; then
      case "$c" in
        pxfetch | pxfetch-old | curl)
          cat "$work/body" "$work/body.stdout" | cmp -s - "$(reference "$w")" ||
            problem="delivered $(cat "$work/body" "$work/body.stdout" | wc -c) bytes that differ from the $(stat -c %s "$(reference "$w")") served" ;;
        libcurl | pxnet | pxnet-old)
          got=$(awk '{print $4}' "$work/body.stdout")
          [ "$got" = "$(expected_bytes "$w")" ] || problem="delivered $got bytes, expected $(expected_bytes "$w")" ;;
        raw | raw-thp | raw-tls) ;;  # fails by itself on a short response
      esac
    else
      problem="exit status $?: $(head -c 300 "$work/err" | tr '\n' ' ')"
    fi
    if [ -n "$problem" ]; then
      broken[$w/$c]=$problem
      echo "bench: $w $c left out: $problem" >&2
    fi
  done
done
rm -f "$work/body" "$work/body.stdout" "$work/chunked.ref" "$work/small-all.ref"

# ---- rounds ------------------------------------------------------------------
# workload client round wall_seconds peak_kib exit_status cpu_seconds server_cpu_seconds
samples=$work/samples
: >"$samples"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
uptime_before=$(uptime)
for round in $(seq "$rounds"); do
  for w in "${workloads[@]}"; do
    n=${#clients[@]}
    for i in $(seq 0 $((n - 1))); do
      c=${clients[$(((i + round - 1) % n))]}   # rotate the order each round
      applies "$w" "$c" && [ -z "${broken[$w/$c]:-}" ] || continue
      client_command "$w" "$c" /dev/null
      [ "$w" = W3 ] || sleep "$settle"
      server_before=$(cpu_ticks "$(server_pid "$w")")
      start=$EPOCHREALTIME
      if /usr/bin/time -f '%M %U %S' -o "$work/usage" "${cmd[@]}" >/dev/null 2>"$work/err"
      then status=0; else status=$?; fi
      end=$EPOCHREALTIME
      server_ticks=$(($(cpu_ticks "$(server_pid "$w")") - server_before))
      read -r rss user sys < <(tail -n1 "$work/usage")
      echo "$w $c $round $(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.4f", b-a}') $rss $status" \
        "$(awk -v u="$user" -v s="$sys" -v t="$server_ticks" -v hz="$ticks_per_second" \
             'BEGIN{printf "%.2f %.2f", u+s, t/hz}')" >>"$samples"
      [ "$status" -eq 0 ] || echo "bench: $w $c round $round failed ($status): $(head -c 300 "$work/err")" >&2
    done
  done
  echo "bench: round $round of $rounds done" >&2
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
uptime_after=$(uptime)

# ---- table -------------------------------------------------------------------
median() {  # WORKLOAD CLIENT COLUMN: median of the successful runs
  awk -v w="$1" -v c="$2" -v col="$3" '$1==w && $2==c && $6==0 {print $col}' "$samples" |
    sort -g | awk '{v[NR]=$1} END{if (NR==0) exit; if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'
}
ok_runs() { awk -v w="$1" -v c="$2" '$1==w && $2==c && $6==0 {n++} END{print n+0}' "$samples"; }
# round_ratios WORKLOAD OURS BASE [COLUMN]: the baseline's wall time (or
# the column's figure) over ours in each round where both ran successfully,
# as "median lowest highest count".
round_ratios() {
  awk -v w="$1" -v a="$2" -v b="$3" -v col="${4:-4}" '
    $1==w && $6==0 && $2==a {ours[$3]=$col}
    $1==w && $6==0 && $2==b {base[$3]=$col}
    END {for (r in ours) if (r in base && ours[r] > 0) print base[r]/ours[r]}' "$samples" |
    sort -g | awk '{v[NR]=$1} END{if (NR==0) exit;
      m = (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2;
      printf "%.2f %.2f %.2f %d", m, v[1], v[NR], NR}'
}
# ratio_cell WORKLOAD OURS BASE [COLUMN]: "/BASE median [lowest-highest]"
ratio_cell() {
  local r
  r=$(round_ratios "$1" "$2" "$3" "${4:-4}")
  [ -n "$r" ] || { echo "/$3 -"; return; }
  set -- "$3" $r
  echo "/$1 $2 [$3-$4]"
}
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}' || echo "-"; }
verdict() {  # VALUE OP LIMIT
  [ "$1" = - ] && { echo "n/a"; return; }
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN{ok = (op==">=") ? v>=l : v<=l; print ok ? "met" : "NOT met"}'
}

ratio_rows() {  # COLUMN: ours against the baselines, round by round
  local col=$1 suffixes=("") line
  [ -n "$old_build_dir" ] && suffixes+=(-old)
  for w in "${workloads[@]}"; do
    for sfx in "${suffixes[@]}"; do
      line=$(printf '%-4s %-12s' "$w" "pxnet$sfx")
      applies "$w" raw && line+="  $(ratio_cell "$w" "pxnet$sfx" raw "$col")  $(ratio_cell "$w" "pxnet$sfx" raw-thp "$col")"
      applies "$w" raw-tls && line+="  $(ratio_cell "$w" "pxnet$sfx" raw-tls "$col")"
      line+="  $(ratio_cell "$w" "pxnet$sfx" libcurl "$col")"
      echo "$line"
    done
    for sfx in "${suffixes[@]}"; do
      line=$(printf '%-4s %-12s' "$w" "pxfetch$sfx")
      if [ "$w" = W3 ]; then
        line+="  $(ratio_cell "$w" "pxfetch$sfx" libcurl "$col")"
      else
        line+="  $(ratio_cell "$w" "pxfetch$sfx" curl "$col")"
      fi
      echo "$line"
    done
  done
}

report() {
  body_mib=$(awk -v b="$body_bytes" 'BEGIN{printf "%.0f", b/1048576}')
  echo "pxnet and pxfetch benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, kernel $(uname -r)"
  local thp=/sys/kernel/mm/transparent_hugepage
  echo "transparent huge pages: enabled $(cat $thp/enabled 2>/dev/null || echo unknown)," \
    "defrag $(cat $thp/defrag 2>/dev/null || echo unknown)," \
    "khugepaged defrag $(cat $thp/khugepaged/defrag 2>/dev/null || echo unknown)"
  echo "memory: $(awk '/MemTotal|MemFree|MemAvailable/{printf "%s %d MiB  ", $1, $2/1024}' /proc/meminfo)"
  echo "free pages by order (node 0 Normal, /proc/buddyinfo): $(awk '$4=="Normal"{$1=$2=$3=$4=""; print; exit}' /proc/buddyinfo)"
  echo "build: $build_dir (${build_type:-?}); load average before: $load_before, after: $load_after"
  [ -n "$old_build_dir" ] && echo "old build (pxnet-old, pxfetch-old): $old_build_dir"
  echo "uptime before: $uptime_before"
  echo "uptime after:  $uptime_after"
  echo "W1: GET $body_mib MiB with Content-Length (nginx, sendfile)"
  echo "W2: GET $body_mib MiB chunked in 8 KiB chunks (bench_chunked_server)"
  echo "W3: $requests GETs of $small_bytes bytes on one keep-alive connection (nginx)"
  echo "W4: GET $body_mib MiB over https (nginx with TLS; no client verifies the certificate)"
  echo "pxnet: the library keeping the body in memory (bench_pxnet_client); pxfetch: -o /dev/null"
  echo "raw: recv() into one fresh malloc'd buffer; raw-thp: the same buffer advised for huge pages"
  echo "raw-tls: SSL_read() into one fresh malloc'd buffer of the body's size"
  echo "medians of $rounds interleaved rounds; W1, W2 and W4 runs each after $settle s idle"
  echo
  printf '%-4s %-11s %10s %16s %14s %6s %9s %6s\n' work client "wall s" throughput "peak RSS MiB" "CPU s" "server s" runs
  for w in "${workloads[@]}"; do
    for c in "${clients[@]}"; do
      applies "$w" "$c" || continue
      if [ -n "${broken[$w/$c]:-}" ]; then
        printf '%-4s %-11s left out: %s\n' "$w" "$c" "${broken[$w/$c]}"
        continue
      fi
      wall=$(median "$w" "$c" 4)
      kib=$(median "$w" "$c" 5)
      if [ -z "$wall" ]; then
        printf '%-4s %-11s %10s %16s %14s %6s %9s %3s/%s\n' "$w" "$c" - - - - - "$(ok_runs "$w" "$c")" "$rounds"
        continue
      fi
      if [ "$w" = W3 ]; then
        rate=$(awk -v n="$requests" -v t="$wall" 'BEGIN{printf "%.0f req/s", n/t}')
      else
        rate=$(awk -v b="$body_bytes" -v t="$wall" 'BEGIN{printf "%.1f MiB/s", b/1048576/t}')
      fi
      printf '%-4s %-11s %10.3f %16s %14.1f %6.2f %9.2f %3s/%s\n' "$w" "$c" "$wall" "$rate" \
        "$(awk -v k="$kib" 'BEGIN{print k/1024}')" "$(median "$w" "$c" 7)" "$(median "$w" "$c" 8)" \
        "$(ok_runs "$w" "$c")" "$rounds"
    done
  done
  echo
  echo "speed ratios of median wall times (>1: ours faster)"
  for w in "${workloads[@]}"; do
    px=$(median "$w" pxnet 4)
    line="$w  pxnet:"
    if applies "$w" raw; then
      r=$(ratio "$(median "$w" raw 4)" "$px")
      line+=" /raw $r (>= 0.95: $(verdict "$r" '>=' 0.95)) /raw-thp $(ratio "$(median "$w" raw-thp 4)" "$px")"
    fi
    if applies "$w" raw-tls; then
      r=$(ratio "$(median "$w" raw-tls 4)" "$px")
      line+=" /raw-tls $r (>= 0.95: $(verdict "$r" '>=' 0.95))"
    fi
    target=1.0; [ "$w" = W3 ] && target=1.1
    r=$(ratio "$(median "$w" libcurl 4)" "$px")
    line+=" /libcurl $r (>= $target: $(verdict "$r" '>=' "$target"))"
    fx=$(median "$w" pxfetch 4)
    if [ "$w" = W3 ]; then
      r=$(ratio "$(median "$w" libcurl 4)" "$fx")
      line+="  pxfetch: /libcurl $r (>= 1.1: $(verdict "$r" '>=' 1.1))"
    else
      r=$(ratio "$(median "$w" curl 4)" "$fx")
      line+="  pxfetch: /curl $r (>= 0.9: $(verdict "$r" '>=' 0.9))"
    fi
    echo "$line"
  done
  echo
  echo "ratios round by round, baseline wall time / ours (>1: ours faster): median [lowest-highest]"
  ratio_rows 4
  echo
  echo "client CPU time (user + system) round by round, baseline / ours (>1: ours uses less)"
  ratio_rows 7
  echo
  echo "pxfetch peak memory streaming the body (target <= 16 MiB)"
  for w in W1 W2 W4; do
    kib=$(median "$w" pxfetch 5)
    mib=$([ -n "$kib" ] && awk -v k="$kib" 'BEGIN{printf "%.1f", k/1024}' || echo -)
    echo "$w  $mib MiB ($(verdict "$mib" '<=' 16))"
  done
  echo
  echo "all runs: workload client round wall_s peak_KiB exit_status cpu_s server_cpu_s"
  cat "$samples"
}

report | tee "$root/bench/results-latest.txt"
