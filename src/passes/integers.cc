// Numbers made 16-bit integers: grid counts, cell indices, mesh-code digits.
#include <cstdint>
#include <cstring>

#include "console/run_end.h"
#include "passes/passes.h"

namespace mesh {

int16_t toInt16(long double value) {
  // Nearest, an exact half to the even neighbour, read off the bits of the x87
  // extended format (64-bit significand with its leading bit, then sign and
  // biased exponent): no rounding-mode switch and no library call per cell
  // index. Infinities and NaNs, and everything from 2^16 on, fail the range test.
  uint64_t significand = 0;
  uint16_t signExponent = 0;
  std::memcpy(&significand, &value, sizeof significand);
  std::memcpy(&signExponent, reinterpret_cast<const char*>(&value) + 8, sizeof signExponent);
  const bool negative = (signExponent & 0x8000u) != 0;
  const int exponent = static_cast<int>(signExponent & 0x7FFFu) - 16383;
  int64_t whole = 0;
  if (exponent >= 16) {
    errorStop(ErrorCode::Overflow);
  } else if (exponent == -1) {
    whole = significand > (uint64_t{1} << 63) ? 1 : 0;  // (0.5, 1) gives 1; 0.5 itself the even 0
  } else if (exponent >= 0) {
    const int fractionBits = 63 - exponent;
    whole = static_cast<int64_t>(significand >> fractionBits);
    const uint64_t rest = significand & ((uint64_t{1} << fractionBits) - 1);
    const uint64_t half = uint64_t{1} << (fractionBits - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  }
  // Below 0.5 in magnitude (zeros included) the nearest integer is 0.
  if (negative) whole = -whole;
  if (whole < -32768 || whole > 32767) errorStop(ErrorCode::Overflow);
  return static_cast<int16_t>(whole);
}

int16_t stepIndex(long double value, double origin, double step) {
  return toInt16((value - origin) / step + static_cast<long double>(indexBias));
}

}  // namespace mesh
