// The check macro the C++ test programs share: a failed check prints where
// it is and what it tested, and counts towards the program's exit status.
#pragma once

#include <cstdio>

namespace {

int failures = 0;

#define CHECK(cond)                                                                  \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                                    \
    }                                                                                \
  } while (0)

}  // namespace
