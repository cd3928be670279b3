// PXNET_API marks what the library offers to programs. The library is
// compiled with hidden visibility, so a shared build exports these names
// and nothing else (neither its own internals nor the C++ library's).
#pragma once

#if defined(_WIN32)
// A Windows DLL names its exports; the static library (the default there)
// needs no mark.
#if defined(PXNET_SHARED) && defined(PXNET_BUILDING_LIBRARY)
#define PXNET_API __declspec(dllexport)
#elif defined(PXNET_SHARED)
#define PXNET_API __declspec(dllimport)
#else
#define PXNET_API
#endif
#elif defined(__GNUC__)
#define PXNET_API __attribute__((visibility("default")))
#else
#define PXNET_API
#endif
