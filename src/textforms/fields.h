#pragma once
// Field input from reading channels, text to number, byte slices.
#include <cstdint>
#include <string>
#include <string_view>

namespace mesh {

inline constexpr size_t kFieldLimit = 32767;

std::string readStringField(int channel);
double readNumberField(int channel);
/// The bytes up to the next line end (not included).
std::string readLine(int channel);
/// readLine into `line`, whose room is kept from one line to the next.
void readLineInto(int channel, std::string& line);

/// The number at the start of `text` in its precision class (16-bit integer,
/// 32-bit integer, single or double), 0 when the text does not start with one.
long double textToNumber(std::string_view text);

/// Slices count bytes from 1; counts and starts from arithmetic are rounded half
/// away from zero.
std::string_view leftBytes(std::string_view text, long double count);
std::string_view rightBytes(std::string_view text, long double count);
std::string_view midBytes(std::string_view text, long double start, long double count);
size_t byteLength(std::string_view text);
/// A slice argument: the nearest whole number, a half away from zero, at most
/// `limit`; run-time error 5 (with `place`) below `lowest`.
size_t sliceArgument(long double value, size_t lowest, size_t limit, uint16_t place);
bool textEquals(std::string_view a, std::string_view b);

}  // namespace mesh
