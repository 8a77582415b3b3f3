// Numeric masks: a fixed field of digit positions, right-justified, with the
// fraction rounded half away from zero through the decimal digit string.
#include "numbers/masks.h"

#include <cassert>

#include "numbers/number_text.h"

namespace mesh {
namespace {

struct MaskShape {
  int integerPositions = 0;   // k: "#" before the point, or all of them
  int fractionPositions = 0;  // f: "#" after the point
  bool point = false;
};

MaskShape shapeOf(std::string_view mask) {
  assert(mask.find_first_not_of("#.") == std::string_view::npos);
  MaskShape shape;
  const size_t point = mask.find('.');
  shape.point = point != std::string_view::npos;
  shape.integerPositions = static_cast<int>(shape.point ? point : mask.size());
  shape.fractionPositions = shape.point ? static_cast<int>(mask.size() - point - 1) : 0;
  assert(!shape.point || mask.find('.', point + 1) == std::string_view::npos);
  assert(shape.integerPositions + shape.fractionPositions <= kMaxPrecision);
  return shape;
}

int writeOverflow(char* out, double value) {
  out[0] = kOverflowMark;
  return 1 + writeGeneral(out + 1, value, NumberKind::Double);
}

}  // namespace

int writeMasked(char* out, double value, std::string_view mask) {
  const MaskShape shape = shapeOf(mask);
  const int k = shape.integerPositions;
  const int f = shape.fractionPositions;
  const int s = value < 0 ? 1 : 0;  // a negative zero shows no sign

  // The digits (all `count` of them, trailing zeros too: the positions after
  // the string is used up are zeros all the same) and their exponent n after
  // rounding to f decimals; none with n = 0 when the value rounds to zero.
  char digits[kMaxPrecision + 1];
  int count = 0;
  int n = 0;
  if (value == 0) {
    digits[0] = '0';
    count = 1;
  } else {
    const long double magnitude = s ? -static_cast<long double>(value) : value;
    const ScaledDigits scaled = scaleDigits(magnitude);
    const int e = scaled.exponent;
    // Early overflow: more integer digits than positions, before any rounding.
    if (magnitude >= 1 && e + 1 > k - s) return writeOverflow(out, value);
    const int precision = f + e + 1;  // the digits down to the last fraction position
    if (precision >= 1) {
      const RoundedDigits rounded = roundScaled(scaled, precision);
      writeDigits(digits, rounded.digits, rounded.count);
      count = rounded.count;
      n = rounded.exponent;
    } else if (precision == 0 && scaled.first >= 5) {
      // The first digit stands just right of the last position and rounds it up.
      digits[0] = '1';
      count = 1;
      n = e + 1;
    }
  }
  const int integerDigits = n >= 0 ? n + 1 : 1;
  // Late overflow: the rounding carried into one more integer digit.
  if (integerDigits > k - s) return writeOverflow(out, value);

  char* p = out;
  for (int i = 0; i < k - s - integerDigits; ++i) *p++ = ' ';
  if (s) *p++ = '-';
  int used = 0;  // digits of the string written so far
  auto nextOrZero = [&]() { return used < count ? digits[used++] : '0'; };
  if (n >= 0) {
    for (int i = 0; i < integerDigits; ++i) *p++ = nextOrZero();
  } else {
    *p++ = '0';
  }
  if (shape.point) *p++ = '.';
  int fraction = 0;
  if (n < 0) {
    for (; fraction < -n - 1 && fraction < f; ++fraction) *p++ = '0';
  }
  for (; fraction < f; ++fraction) *p++ = nextOrZero();
  assert(p - out <= kMaskedCapacity);
  return static_cast<int>(p - out);
}

std::string formatMasked(double value, std::string_view mask) {
  char buffer[kMaskedCapacity];
  return std::string(buffer, static_cast<size_t>(writeMasked(buffer, value, mask)));
}

}  // namespace mesh
