// The fuzz targets' check: a property that does not hold stops the run
// with the failed condition, so libFuzzer saves the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(Cond)                                                              \
  do {                                                                                \
    if (!(Cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #Cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)
