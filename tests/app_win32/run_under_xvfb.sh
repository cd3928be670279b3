#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual display of its own,
# then stops that Wine session, so that nothing started for the test
# outlives it. A Wine session draws on the display it started with, so
# the caller gives the program a Wine folder (WINEPREFIX) of its own.
# Usage: run_under_xvfb.sh WINE WINESERVER PROGRAM [ARG...]
set -u
wine="$1"; wineserver="$2"; shift 2
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (Debian package xvfb)"; exit 1; }
export PXTEST_WINESERVER="$wineserver"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  sh -c '"$@"; status=$?; "$PXTEST_WINESERVER" -k 2>/dev/null; exit $status' sh "$wine" "$@"
