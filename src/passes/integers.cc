// Numbers made 16-bit integers: grid counts, cell indices, mesh-code digits.
#include <cmath>

#include "console/run_end.h"
#include "passes/passes.h"

namespace mesh {

int16_t toInt16(long double value, uint16_t detail) {
  // Nearest, an exact half to the even neighbour: the rounding of the default
  // floating-point environment, which the program never changes. A NaN fails
  // both range tests.
  const long double whole = std::nearbyint(value);
  if (!(whole >= -32768.0L && whole <= 32767.0L)) errorStop(6, detail);
  return static_cast<int16_t>(whole);
}

int16_t stepIndex(long double value, double origin, double step, uint16_t detail) {
  return toInt16((value - origin) / step + static_cast<long double>(indexBias), detail);
}

}  // namespace mesh
