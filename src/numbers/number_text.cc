// The decimal digit string of a binary value and the general number form.
//
// The magnitude is scaled into [1, 10) by powers of ten with a 64-bit
// significand (long double on x87), and the scaled value is then read exactly:
// its significand is split into the integer digit and a binary fraction, and
// the digits that follow are the fraction times a power of ten, in integer
// arithmetic. No library formatting is involved, so the bytes depend on nothing
// but the value.
#include "numbers/number_text.h"

#include <array>
#include <cassert>
#include <cstring>
#include <limits>

#include "numbers/extended_bits.h"
#include "numbers/number_scan.h"

namespace mesh {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the digit string needs the x87 extended format (64-bit significand)");

constexpr int kSteps[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};
// 10^1 to 10^16 are exact; the others are the nearest 64-bit-significand values.
constexpr long double kPowers[] = {1e256L, 1e128L, 1e64L, 1e32L, 1e16L,
                                   1e8L,   1e4L,   1e2L,  1e1L};
constexpr long double kReciprocals[] = {1e-256L, 1e-128L, 1e-64L, 1e-32L, 1e-16L,
                                        1e-8L,   1e-4L,   1e-2L,  1e-1L};

struct KindForm {
  int precision;
  char letter;
  int exponentDigits;
};

constexpr KindForm formOf(NumberKind kind) {
  switch (kind) {
    case NumberKind::Double: return {15, 'D', 3};
    case NumberKind::Int16: return {15, 'D', 3};  // never reaches the exponent form
    case NumberKind::Single: return {6, 'E', 2};
  }
  return {15, 'D', 3};
}

[[maybe_unused]] bool holdsKind(long double value, NumberKind kind) {
  switch (kind) {
    case NumberKind::Double: return static_cast<long double>(static_cast<double>(value)) == value;
    case NumberKind::Single: return static_cast<long double>(static_cast<float>(value)) == value;
    case NumberKind::Int16:
      return value >= -32768 && value <= 32767 &&
             static_cast<long double>(static_cast<int>(value)) == value;
  }
  return false;
}

}  // namespace

ScaledDigits scaleDigits(long double magnitude) {
  assert(magnitude > 0 && magnitude < 1e500L);
  long double v = magnitude;
  int exponent = 0;
  if (v >= 1) {
    // Below 10^16 the comparisons with 10^256 to 10^16 all fail: skipping them
    // changes nothing.
    int i = v < kPowers[4] ? 5 : 0;
#pragma GCC unroll 9
    for (; i < 9; ++i) {
      if (v >= kPowers[i]) {
        v = v / kPowers[i];
        exponent += kSteps[i];
      }
    }
  } else {
    int count = 0;
    int i = v > kReciprocals[4] ? 5 : 0;  // likewise above 10^-16
#pragma GCC unroll 9
    for (; i < 9; ++i) {
      if (v <= kReciprocals[i]) {
        v = v / kReciprocals[i];
        count += kSteps[i];
      }
    }
    exponent = -count;
    if (!(v >= 1 && v < 2)) {
      v = v * 10;
      exponent -= 1;
    }
  }

  const ExtendedBits bits = bitsOf(v);
  const uint64_t significand = bits.significand;
  const int binaryExponent = bits.exponent();
  // Each division by 10^k leaves at least 1, each multiplication by 10 follows a
  // value above 1/10 up to rounding: v lies in [1/2, 16), and the fraction below
  // holds every bit of it.
  assert(binaryExponent >= -1 && binaryExponent <= 3);

  ScaledDigits scaled;
  scaled.exponent = exponent;
  unsigned integer = 0;
  if (binaryExponent >= 0) {
    integer = static_cast<unsigned>(significand >> (kExtendedFractionBits - binaryExponent));
    scaled.fraction = significand << (binaryExponent + 1);
  } else {
    scaled.fraction = significand;
  }
  if (integer >= 10) {
    // A rounding reached 10: the digits are those of the same value, one place on.
    scaled.first = 1;
    scaled.pending = static_cast<int>(integer - 10);
    scaled.exponent += 1;
  } else if (integer == 0) {
    int digit = 0;
    while (digit == 0) {
      digit = nextDigit(scaled);
      scaled.exponent -= 1;
    }
    scaled.first = digit;
  } else {
    scaled.first = static_cast<int>(integer);
  }
  return scaled;
}

int nextDigit(ScaledDigits& scaled) {
  if (scaled.pending >= 0) {
    const int digit = scaled.pending;
    scaled.pending = -1;
    return digit;
  }
  const unsigned __int128 times10 = static_cast<unsigned __int128>(scaled.fraction) * 10;
  scaled.fraction = static_cast<uint64_t>(times10);
  return static_cast<int>(times10 >> 64);
}

RoundedDigits roundScaled(const ScaledDigits& scaled, int precision) {
  assert(precision >= 1 && precision <= kMaxPrecision);
  // The first P + 2 digits, exactly: the first one, and the P + 1 after it as
  // one integer, floor(rest x 10^(P + 1)) of the fraction rest. Nothing further
  // right is looked at.
  uint64_t following = 0;
  if (scaled.pending >= 0) {
    following = static_cast<uint64_t>(scaled.pending) * kTens[precision] +
                static_cast<uint64_t>((static_cast<unsigned __int128>(scaled.fraction) *
                                       kTens[precision]) >> 64);
  } else {
    following = static_cast<uint64_t>(
        (static_cast<unsigned __int128>(scaled.fraction) * kTens[precision + 1]) >> 64);
  }
  // Digits 1 to P, plus one when digit P + 1 is 5 or more; the carry over 9s
  // leaves zeros behind the digit that received it.
  const uint64_t lastTwo = following % 100;
  uint64_t kept = static_cast<uint64_t>(scaled.first) * kTens[precision - 1] + following / 100;
  if (lastTwo >= 50) kept += 1;
  RoundedDigits rounded;
  rounded.digits = kept;
  rounded.count = precision;
  rounded.exponent = scaled.exponent;
  if (kept == kTens[precision]) {  // the carry ran past the first digit: 1 and zeros, one place on
    rounded.digits = kTens[precision - 1];
    rounded.exponent += 1;
  }
  return rounded;
}

namespace {

/// "00" to "99": two digits a step.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

}  // namespace

void writeDigits(char* out, uint64_t digits, int count) {
  int at = count;
  while (at >= 2) {
    at -= 2;
    std::memcpy(out + at, &kDigitPairs[2 * (digits % 100)], 2);
    digits /= 100;
  }
  if (at == 1) out[0] = static_cast<char>('0' + digits % 10);
}

DigitString roundDigits(ScaledDigits scaled, int precision) {
  const RoundedDigits rounded = roundScaled(scaled, precision);
  uint64_t kept = rounded.digits;
  int count = rounded.count;
  while (count > 1 && kept % 10 == 0) {  // trailing zeros go, the first digit stays
    kept /= 10;
    --count;
  }
  DigitString result;
  writeDigits(result.digits, kept, count);
  result.count = count;
  result.exponent = rounded.exponent;
  return result;
}

DigitString decimalDigits(long double magnitude, int precision) {
  return roundDigits(scaleDigits(magnitude), precision);
}

int writeGeneral(char* out, long double value, NumberKind kind) {
  assert(holdsKind(value, kind));
  char* p = out;
  if (value == 0) {  // also a negative zero
    *p++ = ' ';
    *p++ = '0';
    return static_cast<int>(p - out);
  }
  const KindForm form = formOf(kind);
  *p++ = value < 0 ? '-' : ' ';
  const DigitString d = decimalDigits(value < 0 ? -value : value, form.precision);
  const int n = d.exponent;
  const int t = d.count;
  if (n >= 0 && n < form.precision) {
    for (int i = 0; i <= n; ++i) *p++ = i < t ? d.digits[i] : '0';
    if (t > n + 1) {
      *p++ = '.';
      for (int i = n + 1; i < t; ++i) *p++ = d.digits[i];
    }
  } else if (n < 0 && (-n - 1) + t <= form.precision) {
    *p++ = '.';
    for (int i = 0; i < -n - 1; ++i) *p++ = '0';
    for (int i = 0; i < t; ++i) *p++ = d.digits[i];
  } else {
    *p++ = d.digits[0];
    if (t > 1) {
      *p++ = '.';
      for (int i = 1; i < t; ++i) *p++ = d.digits[i];
    }
    *p++ = form.letter;
    *p++ = n >= 0 ? '+' : '-';
    const int magnitude = n >= 0 ? n : -n;
    char reversed[8];
    int used = 0;
    for (int rest = magnitude; rest > 0 || used < form.exponentDigits; rest /= 10) {
      reversed[used++] = static_cast<char>('0' + rest % 10);
    }
    while (used > 0) *p++ = reversed[--used];
  }
  assert(p - out <= kGeneralCapacity);
  return static_cast<int>(p - out);
}

std::string formatGeneral(long double value, NumberKind kind) {
  char buffer[kGeneralCapacity];
  return std::string(buffer, static_cast<size_t>(writeGeneral(buffer, value, kind)));
}

}  // namespace mesh
