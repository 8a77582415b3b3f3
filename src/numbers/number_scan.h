#pragma once
// The number scanner and the field conversions shared by the prompted entries
// and the field reading of files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mesh {

/// 10^0 to 10^19, the powers of ten that fit 64 bits (scanning and writing digits).
inline constexpr std::array<uint64_t, 20> kTens = [] {
  std::array<uint64_t, 20> tens{};
  uint64_t power = 1;
  for (uint64_t& ten : tens) {
    ten = power;
    power *= 10;  // wraps once, after 10^19, unused
  }
  return tens;
}();

struct ScannedNumber {
  bool ok = false;          ///< false: no number at the start, or an overflow
  bool overflow = false;    ///< the failure was a power of ten beyond +-511
  long double value = 0;    ///< with a 64-bit significand
  int significantDigits = 0;
  char exponentLetter = 0;  ///< 0, 'E' (a single) or 'D' (a double)
  /// Whether `value` is a whole number, where the digits tell it without a
  /// look at the value's bits: 1 whole, 0 not, -1 not told (more than 19 digits).
  int8_t whole = -1;
  size_t end = 0;           ///< index of the first byte after the number
};

/// Reads the number at the start of `text` (leading blanks skipped).
ScannedNumber scanNumber(std::string_view text);

/// A text field's value, or nullopt when the field is refused.
std::optional<std::string> convertTextField(std::string_view fieldText);
/// A number field's value rounded once to double, or nullopt when refused.
std::optional<double> convertNumberField(std::string_view fieldText);

}  // namespace mesh
