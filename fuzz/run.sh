#!/usr/bin/env bash
# Runs every fuzz target for a while on a copy of its seed corpus and fails
# when one of them finds a crash, a leak, a time-out or a sanitizer report.
# The checked-in corpus is never changed; what a failing run found is kept
# and its path printed.
#
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]   (default 5 seconds)
# Example of a longer run: fuzz/run.sh build-fuzz 600
set -uo pipefail

fuzz_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]}"
seconds="${2:-5}"
targets=(fuzz_url_text fuzz_http_reply fuzz_line_reader fuzz_ip6_text fuzz_socks_reply
  fuzz_socks_reply_memory fuzz_http_reply_parser)

# The largest input each target is given. The socket targets' inputs fit
# the loopback socket buffers; larger ones only make each run slower.
declare -A max_len=([fuzz_url_text]=4096 [fuzz_http_reply]=16384 [fuzz_line_reader]=16384
  [fuzz_ip6_text]=256 [fuzz_socks_reply]=4096 [fuzz_socks_reply_memory]=512
  [fuzz_http_reply_parser]=4096)

work="$(mktemp -d "${TMPDIR:-/tmp}/pxnet-fuzz.XXXXXX")"
status=0
summary=()

for t in "${targets[@]}"; do
  bin="$build_dir/fuzz/$t"
  name="${t#fuzz_}"
  if [ ! -x "$bin" ]; then
    summary+=("$t: FAILED (no binary at $bin)"); status=1; continue
  fi
  corpus="$work/$name/corpus"
  artifacts="$work/$name/artifacts"
  log="$work/$name/log"
  mkdir -p "$corpus" "$artifacts"
  cp "$fuzz_dir/corpus/$name/"* "$corpus/"
  dict=()
  [ -f "$fuzz_dir/$name.dict" ] && dict=(-dict="$fuzz_dir/$name.dict")

  # -timeout: no single input may take longer (the slowest legitimate one
  # waits a few read time-outs of at most 1 s). The outer timeout only
  # guards against libFuzzer itself not stopping.
  timeout --kill-after=10 $((seconds + 120)) "$bin" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="${max_len[$t]}" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${dict[@]}" "$corpus" >"$log" 2>&1
  rc=$?

  # libFuzzer's last status line holds the figures.
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
  execs="$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')"
  cov="$(grep -oE 'cov: [0-9]+' <<<"$last" | tail -n 1)"
  ft="$(grep -oE 'ft: [0-9]+' <<<"$last" | tail -n 1)"
  figures="${execs:-?} runs, ${cov:-cov: ?}, ${ft:-ft: ?}, $(find "$corpus" -type f | wc -l) corpus files"

  # A report that did not end the run still fails it.
  if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$log"; then
    summary+=("$t: FAILED (exit $rc; $figures)")
    status=1
    echo "=== $t: the end of its log ($log)"
    tail -n 60 "$log"
    for a in "$artifacts"/*; do [ -e "$a" ] && echo "=== $t: reproducer: $a"; done
  else
    summary+=("$t: passed ($figures in ${seconds}s)")
  fi
done

for line in "${summary[@]}"; do echo "fuzz: $line"; done
if [ "$status" -eq 0 ]; then
  rm -rf "$work"
else
  echo "fuzz: logs, corpora and reproducers are kept in $work"
fi
exit "$status"
