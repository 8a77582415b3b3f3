#pragma once
// For tests: numbers shown exactly, as hexadecimal floating point, where an
// expected value and the one found are printed.
#include <cstdio>
#include <string>

namespace mesh::testing {

inline std::string hex(long double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%La", v);
  return buffer;
}

inline std::string hex(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", v);
  return buffer;
}

}  // namespace mesh::testing
