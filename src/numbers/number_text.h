#pragma once
// Numbers become text only here: the decimal digit string of a binary value and
// the general number form.
#include <cstdint>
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
  char digits[24];  ///< the first `count` bytes hold the digits
  int count = 0;
  int exponent = 0;
};

/// The largest precision decimalDigits takes: the P + 1 digits after the first
/// are read as one 64-bit integer.
inline constexpr int kMaxPrecision = 18;

/// The magnitude rounded to `precision` significant digits, an exact half up.
/// `magnitude` > 0 (the magnitude of a double, single or 16-bit integer);
/// 1 <= `precision` <= kMaxPrecision.
DigitString decimalDigits(long double magnitude, int precision);

/// The magnitude scaled into [1, 10) with a 64-bit significand, read as exact
/// decimal digits: the first digit, its decimal exponent and the binary fraction
/// that the following digits come from. decimalDigits is roundDigits of this.
struct ScaledDigits {
  int first = 0;          ///< 1 to 9
  int exponent = 0;       ///< the decimal exponent of the first digit
  int pending = -1;       ///< a digit already known to come next, or -1
  uint64_t fraction = 0;  ///< the rest of the scaled value: fraction / 2^64
};
ScaledDigits scaleDigits(long double magnitude);
/// The next exact digit of the scaled value (consumes it).
int nextDigit(ScaledDigits& scaled);
/// Rounds the scaled value to `precision` digits (1 to kMaxPrecision), half up.
DigitString roundDigits(ScaledDigits scaled, int precision);
/// The same rounding with the trailing zeros kept: exactly `count` (= the
/// precision) digits as one integer, the first one not 0, and the decimal
/// exponent of the first. A carry past the first digit gives 1 and zeros, one
/// place on. roundDigits is this with the trailing zeros dropped.
struct RoundedDigits {
  uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
};
RoundedDigits roundScaled(const ScaledDigits& scaled, int precision);
/// Writes the `count` lowest decimal digits of `digits` (leading zeros
/// included) into `out`.
void writeDigits(char* out, uint64_t digits, int count);

/// Room for any general form: sign, 15 digits, point, letter, exponent sign and digits.
inline constexpr int kGeneralCapacity = 32;
/// Writes the general form into `out` (kGeneralCapacity bytes of room) and
/// returns its length; allocates nothing.
int writeGeneral(char* out, long double value, NumberKind kind);

/// A sign character (blank or "-") and the body; " 0" for either zero.
/// `value` is a value of `kind` (a double, a single or a 16-bit integer).
std::string formatGeneral(long double value, NumberKind kind);

}  // namespace mesh
