# Shared by the MinGW-w64 toolchain files, which set PXNET_MINGW_TRIPLET
# and PXNET_MINGW_PROCESSOR. The compiler is the one that uses POSIX
# threads (std::thread and std::mutex need them). Its own runtime (libgcc,
# libstdc++, winpthread) is linked in statically, so a built program needs
# no DLL beside it other than Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PXNET_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${PXNET_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PXNET_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PXNET_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${PXNET_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PXNET_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PXNET_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# CTest starts the built programs under Wine: the 32-bit loader for a
# 32-bit build, the 64-bit one for a 64-bit build.
if(PXNET_MINGW_PROCESSOR STREQUAL "x86_64")
  find_program(PXNET_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(PXNET_WINE NAMES wine64)
else()
  find_program(PXNET_WINE NAMES wine)
endif()
if(PXNET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PXNET_WINE})
endif()
find_program(PXNET_WINESERVER NAMES wineserver)
