#pragma once
// Numbers become text only here: the decimal digit string of a binary value and
// the general number form.
#include <string>

namespace mesh {

/// The kind of a number decides its precision and exponent form.
enum class NumberKind {
  Double,  ///< 15 digits, "D" and three exponent digits
  Int16,   ///< every digit, never an exponent
  Single,  ///< 6 digits, "E" and two exponent digits
};

/// The digits (1 to P, no trailing zero but a lone one) and the decimal exponent n,
/// so that the magnitude is about d.ddd x 10^n.
struct DigitString {
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

/// The magnitude rounded to `precision` significant digits, an exact half up.
/// `magnitude` > 0; `precision` >= 1.
DigitString decimalDigits(long double magnitude, int precision);

/// A sign character (blank or "-") and the body; " 0" for either zero.
std::string formatGeneral(long double value, NumberKind kind);

}  // namespace mesh
