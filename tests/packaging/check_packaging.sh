#!/usr/bin/env bash
# check_packaging.sh pkg-config BUILD_DIR HERE CXX [EXTRA_FLAGS]
#   installs the built library into a temporary prefix, builds uses_pxnet.cpp
#   with what pkg-config says (and EXTRA_FLAGS) and runs it.
# check_packaging.sh find-package BUILD_DIR HERE CXX [EXTRA_FLAGS]
#   the same, with a CMake project that finds the library with find_package.
# check_packaging.sh subdirectory SOURCE_DIR HERE CXX
#   configures a project that adds the library with add_subdirectory and
#   checks that it has no pxfetch target and installs nothing of the library.
set -euo pipefail
mode=$1 dir=$2 here=$3 cxx=$4 extra=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the program built against the installed library (a shared one is
# found in the prefix) and checks that it reports the installed version.
run_installed() {
  local version out
  version=$(pkg-config --modversion pxnet)
  out=$(LD_LIBRARY_PATH="$(pkg-config --variable=libdir pxnet)" "$work/uses_pxnet")
  [ "$out" = "$version $version 1.0" ] || { echo "unexpected output: $out (version $version)"; exit 1; }
  echo "built and ran against pxnet $version: $out"
}

case "$mode" in
  pkg-config | find-package)
    cmake --install "$dir" --prefix "$work/prefix" > "$work/install.log"
    pc=$(find "$work/prefix" -name pxnet.pc)
    [ -n "$pc" ] || { echo "no pxnet.pc installed"; exit 1; }
    export PKG_CONFIG_PATH=$(dirname "$pc")
    if [ "$mode" = pkg-config ]; then
      flags=$(pkg-config --cflags --libs --static pxnet)
      # shellcheck disable=SC2086
      "$cxx" -std=c++20 $extra "$here/uses_pxnet.cpp" $flags -o "$work/uses_pxnet"
    else
      mkdir -p "$work/src"
      cat > "$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer CXX)
find_package(pxnet REQUIRED)
add_executable(uses_pxnet "$here/uses_pxnet.cpp")
target_link_libraries(uses_pxnet PRIVATE pxnet::pxnet)
set_target_properties(uses_pxnet PROPERTIES RUNTIME_OUTPUT_DIRECTORY "$work")
CMAKE
      cmake -S "$work/src" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" \
        -DCMAKE_PREFIX_PATH="$work/prefix" > "$work/configure.log"
      cmake --build "$work/build" > "$work/build.log" || { cat "$work/build.log"; exit 1; }
    fi
    run_installed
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
    if cmake --build "$work/build" --target help | grep pxfetch > /dev/null; then
      echo "the consumer project got a pxfetch target"; exit 1
    fi
    if grep -q "pxnet" "$work/build/pxnet/cmake_install.cmake" 2>/dev/null &&
       grep -qE "libpxnet|include/pxnet|pxnetConfig" "$work/build/pxnet/lib/cmake_install.cmake"; then
      echo "the consumer project would install the library"; exit 1
    fi
    echo "no pxfetch target and no install rules in the consumer project"
    ;;
esac
