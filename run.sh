#!/usr/bin/env bash
# Installs what the library and the window need when something is missing,
# builds the window, and opens it. The tests, their servers and the
# benchmarks are left to ./test.sh. While the window program is not part
# of the build, fetches one address with pxfetch instead (PXFETCH_URL,
# default http://example.com/).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

. scripts/build-settings.sh
say() { echo "run.sh: $*"; }

# Qt platforms that draw nowhere need no display. Without one, say so
# before anything is installed or built.
has_display=0
case "${QT_QPA_PLATFORM:-}" in
  offscreen* | minimal* | vnc*) has_display=1 ;;
esac
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then has_display=1; fi
if [ -f app/CMakeLists.txt ] && [ "$has_display" -eq 0 ]; then
  say "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  say "to open the window on a virtual display, run:  xvfb-run ./run.sh" >&2
  exit 1
fi

say "checking the packages the window needs (installs what is missing)"
bash scripts/install-deps.sh --window
say "configuring the build in $build_dir/"
# Only the library and the window: the tests and benchmarks, and what they
# need, stay out of this build until ./test.sh asks for them.
cmake -S . -B "$build_dir" "${build_flags[@]}" -DPXNET_BUILD_TESTS=OFF -DPXNET_BUILD_BENCH=OFF > /dev/null
if [ ! -f app/CMakeLists.txt ]; then
  say "building pxfetch"
  cmake --build "$build_dir" -j "$jobs" --target pxfetch
  exec "$build_dir/tools/pxfetch" "${PXFETCH_URL:-http://example.com/}"
fi
say "building the window (the first build takes a few minutes)"
cmake --build "$build_dir" -j "$jobs" --target pxr392fetch_html
say "opening the window"
exec "$build_dir/app/pxr392fetch_html" "$@"
