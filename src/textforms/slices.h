#pragma once
// Byte slices of texts (positions and counts in bytes from 1), their length,
// their comparison and the number a text starts with.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mesh {

/// Slices count bytes from 1; counts and starts from arithmetic are rounded half
/// away from zero.
std::string_view leftBytes(std::string_view text, long double count);
std::string_view rightBytes(std::string_view text, long double count);
std::string_view midBytes(std::string_view text, long double start, long double count);
size_t byteLength(std::string_view text);
/// The slices with whole-number arguments, as the passes mostly compute them:
/// the same results and errors as with the same numbers above (a whole number
/// rounds to itself), without the extended-precision arguments.
std::string_view leftBytesWhole(std::string_view text, int64_t count);
std::string_view rightBytesWhole(std::string_view text, int64_t count);
std::string_view midBytesWhole(std::string_view text, int64_t start, int64_t count);
template <std::integral Count>
std::string_view leftBytes(std::string_view text, Count count) {
  return leftBytesWhole(text, static_cast<int64_t>(count));
}
template <std::integral Count>
std::string_view rightBytes(std::string_view text, Count count) {
  return rightBytesWhole(text, static_cast<int64_t>(count));
}
template <std::integral Start, std::integral Count>
std::string_view midBytes(std::string_view text, Start start, Count count) {
  return midBytesWhole(text, static_cast<int64_t>(start), static_cast<int64_t>(count));
}

/// A slice argument: the nearest whole number, a half away from zero, at most
/// `limit`; run-time error 5 below `lowest`.
size_t sliceArgument(long double value, size_t lowest, size_t limit);
bool textEquals(std::string_view a, std::string_view b);
/// The number at the start of `text` in its precision class (numbers/
/// text_to_number.h), 0 when it does not start with one; run-time error 6 when
/// the number does not fit its class.
long double textToNumber(std::string_view text);

}  // namespace mesh
