// Byte slices of texts, their length, their comparison and the number a text starts with.
#include "textforms/slices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "console/run_end.h"
#include "numbers/extended_bits.h"
#include "numbers/text_to_number.h"

namespace mesh {
namespace {

/// A slice argument that is already a whole number from 0 to 2^63 - 1 (the
/// rounding leaves it as it is), or -1 for any other value.
int64_t wholeArgument(long double value) {
  const ExtendedBits bits = bitsOf(value);
  if (bits.exponentField == 0) return bits.significand == 0 ? 0 : -1;  // either zero
  if (bits.negative || (bits.significand & kExtendedLeadingBit) == 0) return -1;
  const int exponent = bits.exponent();
  if (exponent < 0 || exponent >= kExtendedFractionBits) return -1;
  const int drop = kExtendedFractionBits - exponent;
  if ((bits.significand & ((uint64_t{1} << drop) - 1)) != 0) return -1;
  return static_cast<int64_t>(bits.significand >> drop);
}

}  // namespace

/// A whole-number slice argument: error 5 below `lowest`, at most `limit`.
size_t wholeSliceArgument(int64_t whole, size_t lowest, size_t limit) {
  if (whole < 0 || static_cast<uint64_t>(whole) < lowest) errorStop(ErrorCode::InvalidArgument);
  return std::min(static_cast<size_t>(whole), limit);
}

size_t sliceArgument(long double value, size_t lowest, size_t limit) {
  // Whole numbers, the arguments that the passes give, need no rounding.
  if (const int64_t whole = wholeArgument(value); whole >= 0) return wholeSliceArgument(whole, lowest, limit);
  // The nearest integer, a half away from zero; error 5 below `lowest` (NaN included).
  const long double rounded = std::round(value);
  if (!(rounded >= static_cast<long double>(lowest))) errorStop(ErrorCode::InvalidArgument);
  if (rounded >= static_cast<long double>(limit)) return limit;
  return static_cast<size_t>(rounded);
}

std::string_view leftBytes(std::string_view text, long double count) {
  return text.substr(0, sliceArgument(count, 0, text.size()));
}

std::string_view rightBytes(std::string_view text, long double count) {
  return text.substr(text.size() - sliceArgument(count, 0, text.size()));
}

std::string_view midBytes(std::string_view text, long double start, long double count) {
  // The start is checked first, then the count: a start beyond the end gives
  // the empty text, and a negative count is refused there all the same.
  const size_t s = sliceArgument(start, 1, text.size() + 1);
  const size_t available = text.size() + 1 - s;
  return text.substr(s - 1, sliceArgument(count, 0, available));
}

std::string_view leftBytesWhole(std::string_view text, int64_t count) {
  return text.substr(0, wholeSliceArgument(count, 0, text.size()));
}

std::string_view rightBytesWhole(std::string_view text, int64_t count) {
  return text.substr(text.size() - wholeSliceArgument(count, 0, text.size()));
}

std::string_view midBytesWhole(std::string_view text, int64_t start, int64_t count) {
  const size_t s = wholeSliceArgument(start, 1, text.size() + 1);
  const size_t available = text.size() + 1 - s;
  return text.substr(s - 1, wholeSliceArgument(count, 0, available));
}

size_t byteLength(std::string_view text) { return text.size(); }

bool textEquals(std::string_view a, std::string_view b) { return a == b; }

long double textToNumber(std::string_view text) {
  const TextNumber number = readTextNumber(text);
  if (number.overflow) errorStop(ErrorCode::Overflow);
  return number.value;
}

}  // namespace mesh
