// Text to number: the number at the start of a text, in its precision class.
#include "numbers/text_to_number.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "numbers/extended_bits.h"
#include "numbers/number_scan.h"

namespace mesh {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Whether floor(value) == value, read off the bits: zero, infinity and every
/// value of 2^63 or more are whole, a NaN is not.
bool isWhole(long double value) {
  const ExtendedBits bits = bitsOf(value);
  if (bits.exponentField == 0) return bits.significand == 0;  // zero, or below the normal range
  if (bits.exponentField == kExtendedExponentMask) return bits.significand == kExtendedLeadingBit;  // infinity
  const int exponent = bits.exponent();
  if (exponent < 0) return false;
  if (exponent >= kExtendedFractionBits) return true;
  return (bits.significand & ((uint64_t{1} << (kExtendedFractionBits - exponent)) - 1)) == 0;
}

}  // namespace

TextNumber readTextNumber(std::string_view text) {
  constexpr TextNumber overflow{0, true};
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  if (start >= text.size()) return {};
  const char first = text[start];
  const char second = start + 1 < text.size() ? text[start + 1] : '\0';
  if (first == '&') {
    const bool radix = second == 'H' || second == 'h' || second == 'O' || second == 'o';
    if (!radix || start + 2 >= text.size()) return {};
    const std::optional<double> value = convertNumberField(text.substr(start));
    if (!value) return overflow;
    return {*value};
  }
  if (first == '+' || first == '-') {
    if (!(isDigit(second) || second == '.')) return {};
  } else if (first == '.') {
    if (!isDigit(second)) return {};
  } else if (!isDigit(first)) {
    return {};
  }

  std::string_view number = text.substr(start);
  number = number.substr(0, number.find(' '));
  const ScannedNumber scanned = scanNumber(number);
  if (!scanned.ok) return overflow;
  const long double value = scanned.value;

  // The precision class, in this order: "E", "D", 16-bit, 32-bit, short, long.
  const auto single = [](long double v) -> std::optional<long double> {
    const float stored = static_cast<float>(v);
    if (std::isinf(stored)) return std::nullopt;
    return stored;
  };
  const auto dual = [&](long double v) -> TextNumber {
    const double stored = static_cast<double>(v);
    if (std::isinf(stored)) return overflow;
    return {stored};
  };
  if (scanned.exponentLetter == 'E') {
    const std::optional<long double> stored = single(value);
    if (!stored) return overflow;
    return {*stored};
  }
  if (scanned.exponentLetter == 'D') return dual(value);
  const bool whole = scanned.whole >= 0 ? scanned.whole == 1 : isWhole(value);
  if (whole && value >= -2147483648.0L && value <= 2147483647.0L) {
    return {value == 0 ? 0.0L : value};  // an integer has no negative zero
  }
  if (scanned.significantDigits < 8) {
    if (const std::optional<long double> stored = single(value)) return {*stored};
  }
  return dual(value);
}

}  // namespace mesh
