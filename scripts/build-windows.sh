#!/usr/bin/env bash
# Cross-builds for 32-bit Windows into build-win32/ (PXNET_WIN32_BUILD_DIR):
# the static library, tools/pxfetch.exe and the test programs, linked so
# that they need no DLL besides Windows' own. The window program is built
# when app/ can be built for Windows. Extra arguments go to the build
# step (e.g. --target pxnet).
#   scripts/install-deps.sh --windows   installs the compiler and Wine
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

. scripts/build-settings.sh
dir="${PXNET_WIN32_BUILD_DIR:-build-win32}"

# The window's build says itself whether it knows Windows.
app=OFF
if [ -f app/CMakeLists.txt ] && grep -q 'WIN32' app/CMakeLists.txt; then app=ON; fi

cmake -S . -B "$dir" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPXNET_BUILD_TESTS=OFF \
  -DPXNET_BUILD_TOOLS=ON \
  -DPXNET_BUILD_APP="$app" \
  -DPXNET_BUILD_BENCH=OFF \
  -DPXNET_BUILD_FUZZ=OFF \
  -DPXNET_SANITIZE=OFF
cmake --build "$dir" -j "$jobs" "$@"
