#!/usr/bin/env bash
# Installs what is missing, builds and runs every test twice: a plain
# optimised build in build/, then an AddressSanitizer and
# UndefinedBehaviorSanitizer build in build-san/; then cross-builds for
# Windows and runs the tests under Wine (scripts/test-windows.sh); then
# builds the fuzz targets with clang in build-fuzz/ and runs each briefly
# on its seed corpus; then builds the shared library and the Debian
# packages in build-pkg/, runs the tests made for the shared library and
# installs, uses and removes the packages. Exits non-zero when any step of
# any phase fails.
#   test.sh [--phase plain|sanitizers|windows|fuzz|packaging]...
# runs only the phases named (default: all, in that order).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

all_phases=(plain sanitizers windows fuzz packaging)
phases=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --phase) [ "$#" -ge 2 ] || { echo "test.sh: --phase needs a name" >&2; exit 2; }
             phase=$2; shift 2 ;;
    --phase=*) phase=${1#--phase=}; shift ;;
    *) echo "usage: test.sh [--phase $(IFS='|'; echo "${all_phases[*]}")]..." >&2; exit 2 ;;
  esac
  [[ " ${all_phases[*]} " == *" $phase "* ]] || { echo "test.sh: no phase '$phase' (${all_phases[*]})" >&2; exit 2; }
  phases+=("$phase")
done
[ "${#phases[@]}" -gt 0 ] || phases=("${all_phases[@]}")
wanted() { [[ " ${phases[*]} " == *" $1 "* ]]; }

. scripts/build-settings.sh
san_build_dir="${PXNET_SAN_BUILD_DIR:-build-san}"
fuzz_build_dir="${PXNET_FUZZ_BUILD_DIR:-build-fuzz}"
pkg_build_dir="${PXNET_PACKAGE_BUILD_DIR:-build-pkg}"
# Seconds each fuzz target runs; fuzz/run.sh with more is the longer run.
fuzz_seconds="${PXNET_FUZZ_SECONDS:-5}"
# Generous: a single test that hangs is stopped, a slow one is not.
test_timeout="${PXNET_TEST_TIMEOUT:-900}"

# The window's tests run without a display.
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export CTEST_OUTPUT_ON_FAILURE=1

# The Windows phase installs its own packages (scripts/test-windows.sh).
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

if wanted plain; then
  if run_phase "$build_dir" "${build_flags[@]}"; then
    results+=("plain build: passed")
  else
    results+=("plain build: FAILED (${failed_step})"); status=1
  fi
fi

# The benchmarks are not tests; the sanitizer build leaves them out.
if wanted sanitizers; then
  if run_phase "$san_build_dir" "${build_flags[@]}" -DPXNET_SANITIZE=ON -DPXNET_BUILD_BENCH=OFF; then
    results+=("sanitizer build: passed")
  else
    results+=("sanitizer build: FAILED (${failed_step})"); status=1
  fi
fi

# The Windows builds, their tests under Wine; the script's last line (kept
# in build-win32/windows-phase.txt) says what ran.
if wanted windows; then
  windows_start=$SECONDS
  rm -f build-win32/windows-phase.txt
  if bash scripts/test-windows.sh; then windows_status=0; else windows_status=1; fi
  windows_outcome=$(cat build-win32/windows-phase.txt 2>/dev/null || echo "FAILED (no outcome)")
  results+=("windows build: ${windows_outcome%)}, $((SECONDS - windows_start)) s)")
  [ "$windows_status" -eq 0 ] || status=1
fi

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

if wanted fuzz; then
  if run_fuzz_phase; then
    results+=("fuzz smoke: passed")
  else
    results+=("fuzz smoke: FAILED (${failed_step})"); status=1
  fi
fi

# The shared library in a Release build: the packages are built (and
# checked by lintian) first, then the tests of the programs that use the
# shared library run in the same build, then the packages are installed,
# used and removed again.
run_packaging_phase() {
  echo "=== ${pkg_build_dir}: packages"
  rm -rf "$pkg_build_dir/debs"
  PXNET_PACKAGE_BUILD_DIR="$pkg_build_dir" PXNET_PACKAGE_TESTS=ON \
    bash scripts/package-deb.sh "$pkg_build_dir/debs" || { failed_step="packages"; return 1; }
  echo "=== ${pkg_build_dir}: build"
  cmake --build "$pkg_build_dir" -j "$jobs" || { failed_step="build"; return 1; }
  echo "=== ${pkg_build_dir}: test"
  (cd "$pkg_build_dir" && ctest --output-on-failure -j "$jobs" --timeout "$test_timeout") || { failed_step="tests"; return 1; }
  echo "=== ${pkg_build_dir}: install, use and remove the packages"
  bash tests/packaging/check_debs.sh "$pkg_build_dir/debs" || { failed_step="package test"; return 1; }
}

if wanted packaging; then
  if run_packaging_phase; then
    results+=("packaging: passed")
  else
    results+=("packaging: FAILED (${failed_step})"); status=1
  fi
fi

echo
for line in "${results[@]}"; do echo "test.sh: ${line}"; done
if [ "$status" -eq 0 ]; then
  echo "test.sh: ALL PASSED"
else
  echo "test.sh: FAILED"
fi
exit "$status"
