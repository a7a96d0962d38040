// The fuzz targets' way to stop on a broken promise. Used by every target that checks more
// than "does not crash".
#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise stops the run with the line that found it.
#define check(condition)                                                                 \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
