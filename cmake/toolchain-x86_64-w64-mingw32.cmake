# Cross build for 64-bit Windows, the same as the 32-bit one otherwise
# (see toolchain-i686-w64-mingw32.cmake). It serves where 32-bit programs
# cannot run, so that the tests still run under (64-bit) Wine.
set(PXNET_MINGW_TRIPLET x86_64-w64-mingw32)
set(PXNET_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
