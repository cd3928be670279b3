#!/usr/bin/env bash
# Cross-builds for Windows: the static library, tools/pxfetch.exe and the
# test programs, linked so that they need no DLL besides Windows' own.
# The window program is built when app/ can be built for Windows. OpenSSL's
# DLLs are built for the same system from Debian's source package
# (scripts/build-openssl-windows.sh) and used by the TLS tests. A full
# build ends with the folder a Windows user unpacks, dist/ in the build
# folder: the two programs, the DLLs, OpenSSL's licence and a README.txt.
# Extra arguments go to the build step (e.g. --target pxnet).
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

openssl_dlls=$(bash scripts/build-openssl-windows.sh "$bits")

cmake -S . -B "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DPXNET_BUILD_TESTS=ON \
  -DPXNET_BUILD_TOOLS=ON \
  -DPXNET_BUILD_APP="$app" \
  -DPXNET_BUILD_BENCH=OFF \
  -DPXNET_BUILD_FUZZ=OFF \
  -DPXNET_SANITIZE=OFF \
  -DPXNET_OPENSSL_DLL_DIR="$openssl_dlls"
cmake --build "$dir" -j "$jobs" "$@"

[ "$#" -eq 0 ] || exit 0
dist="$dir/dist"
rm -rf "$dist"
mkdir -p "$dist"
cp "$dir/tools/pxfetch.exe" "$openssl_dlls"/*.dll "$dist/"
[ "$app" = ON ] && cp "$dir/app/pxr392fetch_html.exe" "$dist/"
# Windows' own line ends, for every editor there.
sed 's/$/\r/' LICENSE > "$dist/LICENSE.txt"
sed 's/$/\r/' "$(dirname "$openssl_dlls")/LICENSE.txt" > "$dist/OpenSSL-LICENSE.txt"
sed 's/$/\r/' scripts/windows-dist/README.txt > "$dist/README.txt"
echo "=== $dist: $(cd "$dist" && echo *)"
