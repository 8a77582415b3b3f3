#include "numbers/tenths_text.h"

#include <bit>
#include <cstdint>

#include "numbers/number_text.h"

namespace mesh {
namespace {

/// The general form of a whole number of tenths below 10^6 in magnitude: the
/// sign, the whole digits without leading zeros, and the point and the tenth
/// unless it is 0; " 0" for 0.
int writeTenths(char* out, int32_t tenths) {
  char* p = out;
  *p++ = tenths < 0 ? '-' : ' ';
  const uint32_t magnitude = static_cast<uint32_t>(tenths < 0 ? -tenths : tenths);
  uint32_t whole = magnitude / 10;
  const uint32_t tenth = magnitude % 10;
  char reversed[8];
  int count = 0;
  for (; whole != 0; whole /= 10) reversed[count++] = static_cast<char>('0' + whole % 10);
  while (count > 0) *p++ = reversed[--count];
  if (tenth != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + tenth);
  } else if (magnitude == 0) {
    *p++ = '0';
  }
  return static_cast<int>(p - out);
}

}  // namespace

int writeSingleGeneral(char* out, float value) {
  if (value > -100000.0f && value < 100000.0f) {
    const double scaled = static_cast<double>(value) * 10;
    const int32_t tenths = static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    // Only the one single that the tenths give: never another value near them, nor -0.
    const float nearest = static_cast<float>(static_cast<double>(tenths) / 10);
    if (std::bit_cast<uint32_t>(nearest) == std::bit_cast<uint32_t>(value)) return writeTenths(out, tenths);
  }
  return writeGeneral(out, value, NumberKind::Single);
}

}  // namespace mesh
