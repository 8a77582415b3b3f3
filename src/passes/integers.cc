// Numbers made 16-bit integers: grid counts, cell indices, mesh-code digits.
#include <cstdint>

#include "console/run_end.h"
#include "numbers/extended_bits.h"
#include "passes/passes.h"

namespace mesh {

int16_t toInt16(long double value) {
  // Nearest, an exact half to the even neighbour, read off the bits of the x87
  // extended format: no rounding-mode switch and no library call per cell
  // index. Infinities and NaNs, and everything from 2^16 on, fail the range test.
  const ExtendedBits bits = bitsOf(value);
  const uint64_t significand = bits.significand;
  const int exponent = bits.exponent();
  int64_t whole = 0;
  if (exponent >= 16) {
    errorStop(ErrorCode::Overflow);
  } else if (exponent == -1) {
    whole = significand > kExtendedLeadingBit ? 1 : 0;  // (0.5, 1) gives 1; 0.5 itself the even 0
  } else if (exponent >= 0) {
    const int fractionBits = kExtendedFractionBits - exponent;
    whole = static_cast<int64_t>(significand >> fractionBits);
    const uint64_t rest = significand & ((uint64_t{1} << fractionBits) - 1);
    const uint64_t half = uint64_t{1} << (fractionBits - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  }
  // Below 0.5 in magnitude (zeros included) the nearest integer is 0.
  if (bits.negative) whole = -whole;
  if (whole < -32768 || whole > 32767) errorStop(ErrorCode::Overflow);
  return static_cast<int16_t>(whole);
}

int16_t stepIndex(long double value, double origin, double step) {
  return toInt16((value - origin) / step + static_cast<long double>(indexBias));
}

}  // namespace mesh
