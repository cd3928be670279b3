#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window. While the window
# program is not part of the build, fetches one address with pxfetch
# instead (PXFETCH_URL, default http://example.com/).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

. scripts/build-settings.sh

bash scripts/install-deps.sh
cmake -S . -B "$build_dir" "${build_flags[@]}"
# Only the window and what it needs are built; the tests and the benchmarks
# are left to ./test.sh.
if [ ! -f app/CMakeLists.txt ]; then
  cmake --build "$build_dir" -j "$jobs" --target pxfetch
  exec "$build_dir/tools/pxfetch" "${PXFETCH_URL:-http://example.com/}"
fi
cmake --build "$build_dir" -j "$jobs" --target pxr392fetch_html
app="$build_dir/app/pxr392fetch_html"

# Qt platforms that draw nowhere need no display.
case "${QT_QPA_PLATFORM:-}" in
  offscreen* | minimal* | vnc*) has_display=1 ;;
  *) has_display=0 ;;
esac
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then has_display=1; fi
if [ "$has_display" -eq 0 ]; then
  echo "run.sh: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "run.sh: to open the window on a virtual display, run:  xvfb-run ./run.sh" >&2
  exit 1
fi
exec "$app" "$@"
