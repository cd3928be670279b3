#!/usr/bin/env bash
# Cross-builds for Windows: the static library, tools/pxfetch.exe and the
# test programs, linked so that they need no DLL besides Windows' own.
# The window program is built when app/ can be built for Windows. Extra
# arguments go to the build step (e.g. --target pxnet).
#   PXNET_WINDOWS_BITS=32 (default)  32-bit programs in build-win32/
#   PXNET_WINDOWS_BITS=64            64-bit programs in build-win64/
#   PXNET_WINDOWS_BUILD_DIR          another folder
# scripts/install-deps.sh --windows installs the compilers and Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

. scripts/build-settings.sh
bits="${PXNET_WINDOWS_BITS:-32}"
case "$bits" in
  32) toolchain=cmake/toolchain-i686-w64-mingw32.cmake ;;
  64) toolchain=cmake/toolchain-x86_64-w64-mingw32.cmake ;;
  *) echo "build-windows.sh: PXNET_WINDOWS_BITS must be 32 or 64" >&2; exit 2 ;;
esac
dir="${PXNET_WINDOWS_BUILD_DIR:-build-win${bits}}"

# The window's build says itself whether it knows Windows.
app=OFF
if [ -f app/CMakeLists.txt ] && grep -q 'WIN32' app/CMakeLists.txt; then app=ON; fi

cmake -S . -B "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPXNET_BUILD_TESTS=ON \
  -DPXNET_BUILD_TOOLS=ON \
  -DPXNET_BUILD_APP="$app" \
  -DPXNET_BUILD_BENCH=OFF \
  -DPXNET_BUILD_FUZZ=OFF \
  -DPXNET_SANITIZE=OFF
cmake --build "$dir" -j "$jobs" "$@"
