// The number scanner and the conversions of a field text.
//
// A decimal number is built the most exact way that a 64-bit significand
// allows, so that every reader of the same text gets the same bits: the
// significant digits (at most 28) are taken as an exact integer N, N is rounded
// once to 64 bits, and the result is multiplied by 10^p (or divided by 10^-p)
// in one operation, 10^p itself being the long double nearest to it. Here p is
// the power that scales the integer N, not the decimal exponent of the value:
// "12345E508" has p = 508 and is read, "0.1E-511" has p = -512 and overflows.
#include "numbers/number_scan.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mesh {
namespace {

using u128 = unsigned __int128;

constexpr int kSignificantLimit = 28;
/// A nonzero number scaled by 10^p with |p| at this or beyond overflows.
constexpr int64_t kPowerLimit = 512;
/// Exponent digits beyond this magnitude cannot change the outcome (overflow).
constexpr int64_t kExponentCap = 1'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

static_assert(std::endian::native == std::endian::little, "eight digits are read as one little-endian word");

/// Whether the eight bytes of `bytes` (in memory order) are all ASCII digits:
/// each byte is 0x3N with N + 6 not carrying past 0xF.
bool allDigits(uint64_t bytes) {
  return ((bytes & 0xF0F0F0F0F0F0F0F0) | (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
         0x3333333333333333;
}

/// The eight ASCII digits of `bytes`, the first in memory the most significant,
/// as a number: pairs, then fours, then the eight combined.
uint64_t valueOfDigits(uint64_t bytes) {
  bytes -= 0x3030303030303030;
  bytes = bytes * 10 + (bytes >> 8);  // each even byte: two digits
  bytes = (((bytes & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
           (((bytes >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
          32;
  return bytes;
}

int bitLength(u128 n) {
  const uint64_t high = static_cast<uint64_t>(n >> 64);
  if (high != 0) return 128 - __builtin_clzll(high);
  const uint64_t low = static_cast<uint64_t>(n);
  return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

/// Rounds `n` (times 2^shift, plus a nonzero remainder below 2^shift when
/// `sticky`) to `bits` significant bits, to nearest with ties to even. The
/// result is `significand` x 2^`shift` with the significand below 2^bits.
struct Rounded {
  uint64_t significand = 0;
  int64_t shift = 0;
};

Rounded roundToBits(u128 n, int64_t shift, bool sticky, int bits) {
  const int length = bitLength(n);
  if (length <= bits) return {static_cast<uint64_t>(n), shift};
  const int drop = length - bits;
  uint64_t top = static_cast<uint64_t>(n >> drop);
  const u128 rest = n & ((u128{1} << drop) - 1);
  const u128 half = u128{1} << (drop - 1);
  const bool up = rest > half || (rest == half && (sticky || (top & 1) != 0));
  shift += drop;
  if (up) {
    ++top;
    if (bits < 64 ? top == (uint64_t{1} << bits) : top == 0) {
      top = uint64_t{1} << (bits - 1);
      ++shift;
    }
  }
  return {top, shift};
}

/// 10^k for k = 0 to 511, each the long double nearest to it. 5^k is held
/// exactly as a big integer (64-bit words, least significant first), its top 64
/// bits are rounded once, ties to even, and 2^k is applied exactly; 10^0 to
/// 10^27 come out exact.
const std::array<long double, kPowerLimit>& powersOfTen() {
  static const std::array<long double, kPowerLimit> table = [] {
    std::array<long double, kPowerLimit> powers{};
    std::vector<uint64_t> five{1};
    for (int k = 0; k < kPowerLimit; ++k) {
      if (k > 0) {
        uint64_t carry = 0;
        for (uint64_t& word : five) {
          const u128 product = u128{word} * 5 + carry;
          word = static_cast<uint64_t>(product);
          carry = static_cast<uint64_t>(product >> 64);
        }
        if (carry != 0) five.push_back(carry);
      }
      // The top two words hold at least 65 bits once there are two; every
      // lower word only decides whether a remainder is left (sticky).
      const size_t words = five.size();
      u128 top = five[words - 1];
      int64_t shift = 0;
      bool sticky = false;
      if (words >= 2) {
        top = (top << 64) | five[words - 2];
        shift = 64 * static_cast<int64_t>(words - 2);
        for (size_t w = 0; w + 2 < words; ++w) sticky = sticky || five[w] != 0;
      }
      const Rounded r = roundToBits(top, shift, sticky, 64);
      powers[k] = std::ldexp(static_cast<long double>(r.significand), static_cast<int>(r.shift + k));
    }
    return powers;
  }();
  return table;
}

/// The integer of significant digits rounded once to a 64-bit significand.
long double roundedInteger(u128 n) {
  if ((n >> 64) == 0) return static_cast<long double>(static_cast<uint64_t>(n));  // exact
  const Rounded r = roundToBits(n, 0, false, 64);
  return std::ldexp(static_cast<long double>(r.significand), static_cast<int>(r.shift));
}

/// Whether the value that `digits` scaled by 10^power gives is a whole number,
/// told from the digits alone where they fit 64 bits (ScannedNumber::whole).
/// A power of 0 or more makes whole numbers only: the product of two whole
/// numbers is exact below 2^64, and from 2^63 on every 64-bit-significand value
/// is whole. For a power -k, the exact quotient q = N / 10^k is whole when 10^k
/// divides N; otherwise it lies at least 10^-k from every whole number, while
/// one rounding to 64 bits moves it at most q x 2^-64 < 2^64 / 10^k x 2^-64 =
/// 10^-k, so it stays off them (for k over 19, q < 1).
int8_t wholeness(u128 digits, int64_t power) {
  if (power >= 0) return 1;
  if ((digits >> 64) != 0) return -1;
  if (-power > 19) return 0;
  return static_cast<uint64_t>(digits) % kTens[static_cast<size_t>(-power)] == 0 ? 1 : 0;
}

int radixDigit(char c, int bitsPerDigit) {
  if (c >= '0' && c <= '7') return c - '0';
  if (bitsPerDigit == 3) return -1;
  if (c == '8' || c == '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// The hexadecimal (4 bits a digit) or octal (3 bits) digits from `from` on,
/// up to the first byte that is not such a digit, rounded once to double;
/// nullopt beyond the range of a double. No digit at all gives 0.
std::optional<double> radixValue(std::string_view text, size_t from, int bitsPerDigit) {
  u128 kept = 0;  // the leading bits, at most 124 of them
  int64_t shift = 0;
  bool sticky = false;
  for (size_t i = from; i < text.size(); ++i) {
    const int digit = radixDigit(text[i], bitsPerDigit);
    if (digit < 0) break;
    if ((kept >> 120) == 0) {
      kept = (kept << bitsPerDigit) | static_cast<unsigned>(digit);
    } else {
      shift += bitsPerDigit;
      sticky = sticky || digit != 0;
    }
  }
  const Rounded r = roundToBits(kept, shift, sticky, 53);
  if (r.significand == 0) return 0.0;
  if (r.shift > 1024) return std::nullopt;
  const double value = std::ldexp(static_cast<double>(r.significand), static_cast<int>(r.shift));
  if (std::isinf(value)) return std::nullopt;
  return value;
}

/// The significant digits of a mantissa as they are read: the first 19
/// gather in 64 bits, the rest (up to 28) in 128.
struct MantissaDigits {
  uint64_t leading = 0;
  u128 digits = 0;          ///< all of them, once there are more than 19
  int used = 0;             ///< the digits taken into the integer
  int64_t significant = 0;  ///< every significant digit, those beyond the 28th too
  int64_t power = 0;        ///< scales the integer to the mantissa's value
};

/// Reads the digits of one side of the point from `i` on (from its first
/// significant one) into `m`; gives the index of the first byte after them.
/// This and readExponent are inlined into scanNumber, whose state then stays
/// in registers.
[[gnu::always_inline]] inline size_t readDigitRun(std::string_view text, size_t i, bool afterPoint, MantissaDigits& m) {
  const size_t n = text.size();
  // Eight digits a step while they fit among the 19 gathered in 64 bits.
  while (m.used <= 19 - 8 && n - i >= 8) {
    uint64_t eight = 0;
    std::memcpy(&eight, text.data() + i, 8);
    if (!allDigits(eight)) break;
    m.leading = m.leading * 100'000'000 + valueOfDigits(eight);
    m.used += 8;
    m.significant += 8;
    if (afterPoint) m.power -= 8;
    i += 8;
  }
  for (; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    ++m.significant;
    if (m.used < 19) {
      m.leading = m.leading * 10 + digit;
    } else if (m.used < kSignificantLimit) {
      if (m.used == 19) m.digits = m.leading;
      m.digits = m.digits * 10 + digit;
    } else {
      if (!afterPoint) ++m.power;  // beyond the 28th digit a digit counts only for the magnitude
      continue;
    }
    ++m.used;
    if (afterPoint) --m.power;
  }
  return i;
}

/// The exponent part: a letter (E or e for a single, D or d for a double), a
/// sign and digits; none at all gives letter 0 and value 0.
struct ExponentPart {
  char letter = 0;  ///< 0, 'E' or 'D'
  int64_t value = 0;
};

/// Reads the exponent part from `i` on into `exponent`; gives the index of the
/// first byte after it.
[[gnu::always_inline]] inline size_t readExponent(std::string_view text, size_t i, ExponentPart& exponent) {
  const size_t n = text.size();
  if (!(i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd'))) return i;
  exponent.letter = (text[i] == 'E' || text[i] == 'e') ? 'E' : 'D';
  ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  for (; i < n && isDigit(text[i]); ++i) {
    if (exponent.value < kExponentCap) exponent.value = exponent.value * 10 + (text[i] - '0');
  }
  if (negative) exponent.value = -exponent.value;
  return i;
}

}  // namespace

ScannedNumber scanNumber(std::string_view text) {
  ScannedNumber result;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= n || !(isDigit(text[i]) || text[i] == '.')) return result;

  MantissaDigits m;
  while (i < n && text[i] == '0') ++i;  // leading zeros before the point place nothing
  i = readDigitRun(text, i, false, m);
  if (i < n && text[i] == '.') {
    ++i;
    if (m.significant == 0) {
      // Zeros right after the point are not significant, but they place the digits.
      for (; i < n && text[i] == '0'; ++i) --m.power;
    }
    i = readDigitRun(text, i, true, m);
  }
  ExponentPart exponent;
  i = readExponent(text, i, exponent);
  result.exponentLetter = exponent.letter;
  result.end = i;
  result.significantDigits = static_cast<int>(m.significant);
  const u128 digits = m.used <= 19 ? u128{m.leading} : m.digits;

  if (digits == 0) {
    result.ok = true;
    result.whole = 1;
    result.value = negative ? -0.0L : 0.0L;
    return result;
  }
  const int64_t power = m.power + exponent.value;
  if (power >= kPowerLimit || power <= -kPowerLimit) {
    result.overflow = true;
    return result;
  }
  const long double integer = roundedInteger(digits);
  const auto& tens = powersOfTen();
  long double value = power >= 0 ? integer * tens[power] : integer / tens[-power];
  result.ok = true;
  result.whole = wholeness(digits, power);
  result.value = negative ? -value : value;
  return result;
}

std::optional<std::string> convertTextField(std::string_view fieldText) {
  size_t first = 0;
  while (first < fieldText.size() && fieldText[first] == ' ') ++first;
  if (first < fieldText.size() && fieldText[first] == '"') {
    const size_t open = first + 1;
    const size_t close = fieldText.find('"', open);
    if (close == std::string_view::npos) {
      size_t last = fieldText.size();
      while (last > open && fieldText[last - 1] == ' ') --last;
      return std::string(fieldText.substr(open, last - open));
    }
    for (size_t i = close + 1; i < fieldText.size(); ++i) {
      if (fieldText[i] != ' ') return std::nullopt;
    }
    return std::string(fieldText.substr(open, close - open));
  }
  size_t last = fieldText.size();
  while (last > first && fieldText[last - 1] == ' ') --last;
  return std::string(fieldText.substr(first, last - first));
}

std::optional<double> convertNumberField(std::string_view fieldText) {
  size_t i = 0;
  while (i < fieldText.size() && fieldText[i] == ' ') ++i;
  if (i >= fieldText.size() || fieldText[i] == '"') return std::nullopt;
  if (fieldText[i] == '&') {
    // "&H" is hexadecimal; "&" and any other byte is octal from the byte after it.
    const bool hex = i + 1 < fieldText.size() && (fieldText[i + 1] == 'H' || fieldText[i + 1] == 'h');
    return radixValue(fieldText, i + 2, hex ? 4 : 3);
  }
  const ScannedNumber scanned = scanNumber(fieldText.substr(i));
  if (!scanned.ok) return std::nullopt;
  const double value = static_cast<double>(scanned.value);
  if (std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace mesh
