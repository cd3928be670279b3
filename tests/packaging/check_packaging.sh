#!/usr/bin/env bash
# check_packaging.sh pkg-config BUILD_DIR HERE CXX [EXTRA_FLAGS]
#   installs the built library into a temporary prefix, builds uses_pxnet.cpp
#   with what pkg-config says (and EXTRA_FLAGS) and runs it.
# check_packaging.sh subdirectory SOURCE_DIR HERE CXX
#   configures a project that adds the library with add_subdirectory and
#   checks that it has no pxfetch target and installs nothing of the library.
set -euo pipefail
mode=$1 dir=$2 here=$3 cxx=$4 extra=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$mode" in
  pkg-config)
    cmake --install "$dir" --prefix "$work/prefix" > "$work/install.log"
    pc=$(find "$work/prefix" -name pxnet.pc)
    [ -n "$pc" ] || { echo "no pxnet.pc installed"; exit 1; }
    export PKG_CONFIG_PATH=$(dirname "$pc")
    flags=$(pkg-config --cflags --libs --static pxnet)
    # shellcheck disable=SC2086
    "$cxx" -std=c++20 $extra "$here/uses_pxnet.cpp" $flags -o "$work/uses_pxnet"
    out=$("$work/uses_pxnet")
    version=$(pkg-config --modversion pxnet)
    [ "$out" = "$version $version 1.0" ] || { echo "unexpected output: $out (version $version)"; exit 1; }
    echo "built and ran against pxnet $version: $out"
    ;;
  subdirectory)
    mkdir -p "$work/src"
    cat > "$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer CXX)
add_subdirectory("$dir" pxnet)
add_executable(uses_pxnet "$here/uses_pxnet.cpp")
target_link_libraries(uses_pxnet PRIVATE pxnet::pxnet)
CMAKE
    cmake -S "$work/src" -B "$work/build" > "$work/configure.log"
    if cmake --build "$work/build" --target help | grep -q pxfetch; then
      echo "the consumer project got a pxfetch target"; exit 1
    fi
    if grep -q "pxnet" "$work/build/pxnet/cmake_install.cmake" 2>/dev/null &&
       grep -qE "libpxnet|include/pxnet|pxnetConfig" "$work/build/pxnet/lib/cmake_install.cmake"; then
      echo "the consumer project would install the library"; exit 1
    fi
    echo "no pxfetch target and no install rules in the consumer project"
    ;;
esac
