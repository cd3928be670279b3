#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the window need,
# only when something is missing. Server packages must not start their
# default services on shared ports, so service starts are forbidden while
# apt-get runs. When another apt-get or dpkg holds the package lock, it
# waits for it (up to 10 minutes) instead of failing.
#   install-deps.sh [--window | --windows] [PACKAGE...]
# --window installs only what the library and the window need (run.sh).
# --windows adds the Windows cross builds: the 32-bit compiler and 32-bit
# Wine to run what it builds, the test framework's source to build it
# with, and the 64-bit compiler and Wine for machines that cannot run
# 32-bit programs.
set -euo pipefail

windows=0
window_only=0
case "${1:-}" in
  --windows) windows=1; shift ;;
  --window) window_only=1; shift ;;
esac

# The library (zlib, libpsl, libidn2, whose static link needs libunistring;
# OpenSSL 3 is loaded at run time) and the Qt window.
want=(
  build-essential cmake pkg-config zlib1g-dev libpsl-dev libidn2-dev libunistring-dev libssl3
  qt6-base-dev qt6-base-dev-tools libgl-dev
)
# The tests, the benchmarks and the peers the tests start on loopback.
if [ "$window_only" -eq 0 ]; then
  want+=(
    libgtest-dev libgmock-dev
    libssl-dev openssl
    nginx-light
    dante-server microsocks openssh-server openssh-client
    libcurl4-openssl-dev curl time
    xvfb xauth
    clang libclang-rt-14-dev
    groff-base man-db
  )
fi
[ "$#" -gt 0 ] && want+=("$@")
if [ "$windows" -eq 1 ]; then
  want+=(g++-mingw-w64-i686-posix wine wine32:i386 googletest g++-mingw-w64-x86-64-posix wine64 file libz-mingw-w64-dev)
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' > /dev/null || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
  made_policy=1
fi
# An if, not "a && b": a false test as the trap's last command would become
# the script's exit status.
cleanup() { if [ "$made_policy" -eq 1 ]; then $SUDO rm -f "$policy"; fi; }
trap cleanup EXIT

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine comes from the i386 architecture.
if [ "$windows" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -x i386 > /dev/null; then
  $SUDO dpkg --add-architecture i386
fi
apt_wait=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${apt_wait[@]}" update -qq
$SUDO apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
