#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the run with a finding when a property does not hold; libFuzzer then
/// saves the input that broke it.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}
