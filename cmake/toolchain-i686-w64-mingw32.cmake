# Cross build for 32-bit Windows with Debian's MinGW-w64 compiler
# (g++-mingw-w64-i686-posix); see mingw-w64-common.cmake.
set(PXNET_MINGW_TRIPLET i686-w64-mingw32)
set(PXNET_MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
