# Sourced by run.sh and test.sh: the build settings both share.
# shellcheck shell=bash

jobs="${PXNET_JOBS:-2}"
build_dir="${PXNET_BUILD_DIR:-build}"

# Every part that is present is built; naming each option keeps a build
# directory configured earlier with other choices from silently skipping one.
part_flag() { if [ -f "$1/CMakeLists.txt" ]; then echo ON; else echo OFF; fi; }
build_flags=(
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DPXNET_BUILD_TESTS=ON
  -DPXNET_BUILD_APP="$(part_flag app)"
  -DPXNET_BUILD_BENCH="$(part_flag bench)"
  -DPXNET_SANITIZE=OFF
)
