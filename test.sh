#!/usr/bin/env bash
# Installs what is missing, builds and runs every test twice: a plain
# optimised build in build/, then an AddressSanitizer and
# UndefinedBehaviorSanitizer build in build-san/; then cross-builds for
# Windows and runs the tests under Wine (scripts/test-windows.sh); then
# builds the fuzz targets with clang in build-fuzz/ and runs each briefly
# on its seed corpus. Exits non-zero when any step of any phase fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

. scripts/build-settings.sh
san_build_dir="${PXNET_SAN_BUILD_DIR:-build-san}"
fuzz_build_dir="${PXNET_FUZZ_BUILD_DIR:-build-fuzz}"
# Seconds each fuzz target runs; fuzz/run.sh with more is the longer run.
fuzz_seconds="${PXNET_FUZZ_SECONDS:-5}"
# Generous: a single test that hangs is stopped, a slow one is not.
test_timeout="${PXNET_TEST_TIMEOUT:-900}"

# The window's tests run without a display.
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export CTEST_OUTPUT_ON_FAILURE=1

bash scripts/install-deps.sh || { echo "test.sh: FAILED (installing packages)"; exit 1; }

# Runs configure, build and ctest for one build directory; stops at the
# first failing step and names it.
run_phase() {
  local dir="$1"; shift
  echo "=== ${dir}: configure"
  cmake -S . -B "$dir" "$@" || { failed_step="configure"; return 1; }
  echo "=== ${dir}: build"
  cmake --build "$dir" -j "$jobs" || { failed_step="build"; return 1; }
  echo "=== ${dir}: test"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout "$test_timeout") || { failed_step="tests"; return 1; }
}

results=()
status=0
failed_step=""

if run_phase "$build_dir" "${build_flags[@]}"; then
  results+=("plain build: passed")
else
  results+=("plain build: FAILED (${failed_step})"); status=1
fi

# The benchmarks are not tests; the sanitizer build leaves them out.
if run_phase "$san_build_dir" "${build_flags[@]}" -DPXNET_SANITIZE=ON -DPXNET_BUILD_BENCH=OFF; then
  results+=("sanitizer build: passed")
else
  results+=("sanitizer build: FAILED (${failed_step})"); status=1
fi

# The Windows builds, their tests under Wine; the script's last line (kept
# in build-win32/windows-phase.txt) says what ran.
windows_start=$SECONDS
rm -f build-win32/windows-phase.txt
if bash scripts/test-windows.sh; then windows_status=0; else windows_status=1; fi
windows_outcome=$(cat build-win32/windows-phase.txt 2>/dev/null || echo "FAILED (no outcome)")
results+=("windows build: ${windows_outcome%)}, $((SECONDS - windows_start)) s)")
[ "$windows_status" -eq 0 ] || status=1

# The fuzz targets need clang and libFuzzer; only the library and the
# targets are built there.
run_fuzz_phase() {
  echo "=== ${fuzz_build_dir}: configure"
  CC=clang CXX=clang++ cmake -S . -B "$fuzz_build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPXNET_BUILD_TESTS=OFF -DPXNET_BUILD_APP=OFF -DPXNET_BUILD_BENCH=OFF \
    -DPXNET_SANITIZE=OFF -DPXNET_BUILD_FUZZ=ON || { failed_step="configure"; return 1; }
  echo "=== ${fuzz_build_dir}: build"
  cmake --build "$fuzz_build_dir" -j "$jobs" --target fuzz_targets || { failed_step="build"; return 1; }
  echo "=== ${fuzz_build_dir}: fuzz ${fuzz_seconds}s per target"
  bash fuzz/run.sh "$fuzz_build_dir" "$fuzz_seconds" || { failed_step="a target found a fault"; return 1; }
}

if run_fuzz_phase; then
  results+=("fuzz smoke: passed")
else
  results+=("fuzz smoke: FAILED (${failed_step})"); status=1
fi

echo
for line in "${results[@]}"; do echo "test.sh: ${line}"; done
if [ "$status" -eq 0 ]; then
  echo "test.sh: ALL PASSED"
else
  echo "test.sh: FAILED"
fi
exit "$status"
