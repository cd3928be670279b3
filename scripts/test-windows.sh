#!/usr/bin/env bash
# The Windows phase of ./test.sh, also usable alone: installs the cross
# compilers and Wine, builds for 32-bit Windows (scripts/build-windows.sh)
# and runs the tests under Wine, each bounded in time, with Wine's state
# in the build folder (WINEPREFIX=build-win32/wineprefix, WINEDEBUG=-all).
#
# A machine whose kernel runs no 32-bit programs cannot run 32-bit Wine.
# There the 32-bit programs are checked as files (format, DLLs needed),
# and the same tests run from a 64-bit build under 64-bit Wine.
#
# The builds make OpenSSL's DLLs from Debian's source package first
# (scripts/build-openssl-windows.sh, reused from build-win32/openssl/ when
# built before); the TLS tests run with them.
#
# The last line of the output, also written to build-win32/windows-phase.txt,
# says what ran and with which OpenSSL (the line before it how long the
# phase took); the exit status is 0 only when everything passed.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

. scripts/build-settings.sh
summary_file=build-win32/windows-phase.txt
test_timeout="${PXNET_WINDOWS_TEST_TIMEOUT:-300}"
started=$SECONDS

finish() {
  mkdir -p build-win32
  local openssl
  openssl=$(cd build-win32/openssl 2>/dev/null && ls -d -- */ 2>/dev/null | tr -d / | head -n 1)
  echo "=== the Windows phase took $((SECONDS - started)) s"
  # Every outcome ends with ")".
  echo "${1%)}; OpenSSL's DLLs from Debian's openssl ${openssl:-(none built)})" | tee "$summary_file"
  exit "$2"
}

bash scripts/install-deps.sh --windows || finish "FAILED (installing packages)" 1

run_tests() {
  local dir="$1"; shift
  echo "=== ${dir}: test $*"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout "$test_timeout" "$@")
}

echo "=== build-win32: build"
PXNET_WINDOWS_BITS=32 bash scripts/build-windows.sh || finish "FAILED (32-bit build)" 1

# The 32-bit Wine loader is itself a 32-bit program.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  run_tests build-win32 || finish "FAILED (tests under 32-bit Wine)" 1
  finish "passed (tests under 32-bit Wine)" 0
fi

echo "=== this machine runs no 32-bit programs: the 32-bit build is checked as files," \
     "its tests run from a 64-bit build under 64-bit Wine"
run_tests build-win32 -L host || finish "FAILED (32-bit programs as files)" 1
echo "=== build-win64: build"
PXNET_WINDOWS_BITS=64 bash scripts/build-windows.sh || finish "FAILED (64-bit build)" 1
run_tests build-win64 || finish "FAILED (tests under 64-bit Wine)" 1
finish "passed (32-bit programs checked as files; tests under 64-bit Wine, this machine runs no 32-bit programs)" 0
