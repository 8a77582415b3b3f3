#pragma once
// The x87 extended format (long double on x86-64), named once for the code
// that reads a value off its bits rather than through library calls: the
// 64-bit significand with its leading bit written out, then 16 bits holding
// the sign and the 15-bit biased exponent.
#include <cstdint>
#include <cstring>
#include <limits>

namespace mesh {

static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
              "long double must be the x87 extended format (64-bit significand)");

/// The sign in the 16 bits above the significand.
inline constexpr unsigned kExtendedSignBit = 0x8000;
/// The biased exponent in those 16 bits; all ones for infinities and NaNs,
/// 0 for zeros and values below the normal range.
inline constexpr unsigned kExtendedExponentMask = 0x7FFF;
/// The biased exponent of 1.0: a normal value is
/// significand x 2^(exponentField - kExtendedBias - kExtendedFractionBits).
inline constexpr int kExtendedBias = 16383;
/// The bits of the significand below its leading bit.
inline constexpr int kExtendedFractionBits = 63;
/// The leading bit of the significand, which the format stores: set in every
/// normal value (and in an infinity, whose significand is this bit alone).
inline constexpr uint64_t kExtendedLeadingBit = uint64_t{1} << kExtendedFractionBits;

struct ExtendedBits {
  uint64_t significand = 0;
  unsigned exponentField = 0;  ///< the biased exponent, 0 to kExtendedExponentMask
  bool negative = false;
  /// The unbiased exponent of the leading bit (meaningful for normal values).
  int exponent() const { return static_cast<int>(exponentField) - kExtendedBias; }
};

inline ExtendedBits bitsOf(long double value) {
  ExtendedBits bits;
  uint16_t signExponent = 0;
  std::memcpy(&bits.significand, &value, sizeof bits.significand);
  std::memcpy(&signExponent, reinterpret_cast<const char*>(&value) + sizeof bits.significand, sizeof signExponent);
  bits.exponentField = signExponent & kExtendedExponentMask;
  bits.negative = (signExponent & kExtendedSignBit) != 0;
  return bits;
}

}  // namespace mesh
