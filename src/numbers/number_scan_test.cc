#include "numbers/number_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <algorithm>
#include <string>

#include "test_numbers.h"

namespace mesh {
namespace {

using testing::hex;
// Expected values are those of the scanning rule with a 64-bit significand:
// the significant digits as an integer rounded once to 64 bits, then one
// product by (or quotient by) the nearest long double of the power of ten.
struct ScanCase {
  const char* text;
  long double value;
  int significant;
  char letter;
  size_t end;
};

const ScanCase scanCases[] = {
    {"1.5D2", 0x96p0L, 2, 'D', 5},
    {"2e-3", 0x83126E978D4FDF3Bp-72L, 1, 'E', 4},
    {"+.25x", 0x1p-2L, 2, 0, 4},
    {"-.5", -0x1p-1L, 1, 0, 3},
    {"   7", 7.0L, 1, 0, 4},
    {".", 0.0L, 0, 0, 1},
    {"0.0120", 0xC49BA5E353F7CED9p-70L, 3, 0, 6},
    {"100", 100.0L, 3, 0, 3},
    {"007", 7.0L, 1, 0, 3},
    {"10.05x", 0xA0CCCCCCCCCCCCCDp-60L, 4, 0, 5},
    {"123.4", 0xF6CCCCCCCCCCCCCDp-57L, 4, 0, 5},
    {"135.123456789", 0x871F9ADD3739635Fp-56L, 12, 0, 13},
    // The exponent: letter, optional sign, digits (none means 0).
    {"1.5e", 1.5L, 2, 'E', 4},
    {"3d+", 3.0L, 1, 'D', 3},
    {"1E+2x", 100.0L, 1, 'E', 4},
    {"1.2.3", 0x999999999999999Ap-63L, 2, 0, 3},
    {"35abc", 35.0L, 2, 0, 2},
    // 28 digits are used; a 29th counts only for the magnitude.
    {"1234567890123456789012345678", 0xFF4D7ADB5E5EA470p+26L, 28, 0, 28},
    {"12345678901234567890123456789", 0x9F906CC91AFB26C6p+30L, 29, 0, 29},
    {"1234567890123456789012345678.9", 0xFF4D7ADB5E5EA470p+26L, 29, 0, 30},
    // The integer of digits is rounded once, ties to even: 2^64+1 and 2^64+3.
    {"18446744073709551617", 0x8000000000000000p+1L, 20, 0, 20},
    {"18446744073709551619", 0x8000000000000002p+1L, 20, 0, 20},
    // Powers of ten up to +-511 scale the integer of significant digits.
    {"1E511", 0xB5AE1A2551A5416Cp+1634L, 1, 'E', 5},
    {"1E-511", 0xB45C69BF91ECC6A3p-1761L, 1, 'E', 6},
    {"12345E508", 0x8C2D735F838DFC28p+1638L, 5, 'E', 9},
    {"0E999", 0.0L, 0, 'E', 5},
};

TEST(NumberScan, ReadsTheNumberAtTheStart) {
  for (const ScanCase& c : scanCases) {
    SCOPED_TRACE(c.text);
    const ScannedNumber s = scanNumber(c.text);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.value, c.value) << "found " << hex(s.value) << ", expected " << hex(c.value);
    EXPECT_EQ(std::signbit(s.value), std::signbit(c.value));
    EXPECT_EQ(s.significantDigits, c.significant);
    EXPECT_EQ(s.exponentLetter, c.letter);
    EXPECT_EQ(s.end, c.end);
  }
}

// "1Ek" is the power of ten itself, which must be the nearest long double;
// glibc's strtold rounds correctly and serves as the independent reference.
TEST(NumberScan, PowersOfTenAreNearest) {
  for (int k = 0; k < 512; ++k) {
    const std::string text = "1E" + std::to_string(k);
    SCOPED_TRACE(text);
    const long double expected = std::strtold(text.c_str(), nullptr);
    const ScannedNumber s = scanNumber(text);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.value, expected) << "found " << hex(s.value) << ", expected " << hex(expected);
  }
}

TEST(NumberScan, FailsWithoutMantissaOrBeyondPower511) {
  struct Case {
    const char* text;
    bool overflow;
  };
  const Case cases[] = {
      {"x1", false}, {"-", false}, {"", false}, {"   ", false}, {"+e5", false}, {"- 1", false},
      {"1E512", true}, {"1E-512", true}, {"0.1E-511", true},
      {"1000000000000000000000000000000E509", true},  // 28 digits used, 10^(3+509)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScannedNumber s = scanNumber(c.text);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.overflow, c.overflow);
  }
}

struct NumberFieldCase {
  const char* text;
  bool accepted;
  double value;
};

const NumberFieldCase numberFieldCases[] = {
    {" 35.5 ", true, 35.5},
    {"35abc", true, 35.0},
    {"35.5.5", true, 35.5},
    {"-35.5", true, -35.5},
    {".5", true, 0.5},
    {"123.4", true, 0x1ED9999999999Ap-46},
    {"135.123456789", true, 0x10E3F35BA6E72Cp-45},
    {"1D308", true, 0x11CCF385EBC8A0p+971},
    {"&H10", true, 16.0},
    {"&h1f", true, 31.0},
    {"&O17", true, 15.0},
    {"&o8", true, 0.0},  // 8 is no octal digit: no digits, 0
    {"&17", true, 7.0},  // any byte after "&" but H makes the bytes after it octal
    {"&HFFFFFFFFFFFFFFFFF", true, 0x1p68},  // 2^68 - 1 rounds once to 2^68
    {"", false, 0},
    {"   ", false, 0},
    {"\"35\"", false, 0},
    {"abc", false, 0},
    {"-", false, 0},
    {"1D309", false, 0},  // beyond the range of a double
    {"1E512", false, 0},
};

TEST(NumberScan, ConvertsNumberFields) {
  for (const NumberFieldCase& c : numberFieldCases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> v = convertNumberField(c.text);
    ASSERT_EQ(v.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*v, c.value) << "found " << hex(*v) << ", expected " << hex(c.value);
    }
  }
}

TEST(NumberScan, HexadecimalBeyondDoubleIsRefused) {
  EXPECT_FALSE(convertNumberField("&H1" + std::string(256, '0')).has_value());  // 2^1024
  EXPECT_FALSE(convertNumberField("&H" + std::string(256, 'F')).has_value());   // rounds to 2^1024
  EXPECT_EQ(convertNumberField("&H1" + std::string(255, '0')), 0x1p1020);
}

TEST(NumberScan, ConvertsTextFields) {
  struct Case {
    const char* text;
    bool accepted;
    const char* value;
  };
  const Case cases[] = {
      {"  mesh  ", true, "mesh"},
      {"my mesh", true, "my mesh"},
      {"\"c:\\work\\mesh\"", true, "c:\\work\\mesh"},
      {"  \" a \"  ", true, " a "},
      {"\"ab  ", true, "ab"},  // no closing quote: trailing blanks removed
      {"a\"b", true, "a\"b"},  // a quote after other bytes is ordinary
      {"", true, ""},
      {"   ", true, ""},
      {"\"ab\"x", false, ""},
      {"\"ab\"\"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> v = convertTextField(c.text);
    ASSERT_EQ(v.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

// scanNumber reads eight digits at a step and tells wholeness from the digits;
// the reading below takes one digit at a time, the plain way: at most 28
// significant digits, later ones counting for the magnitude only. Where the
// digits fit 64 bits and the power of ten is exact (up to 10^27), the value is
// one rounding of the digits times or over that power.
struct DigitReading {
  bool number = false;
  unsigned __int128 digits = 0;
  int used = 0;
  long significant = 0;
  long power = 0;
  char letter = 0;
  size_t end = 0;
};

DigitReading readDigits(std::string_view text) {
  DigitReading r;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return r;
  r.number = true;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (r.significant == 0 && c == '0') {
      if (point) --r.power;
      continue;
    }
    ++r.significant;
    if (r.used < 28) {
      r.digits = r.digits * 10 + static_cast<unsigned>(c - '0');
      ++r.used;
      if (point) --r.power;
    } else if (!point) {
      ++r.power;
    }
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    r.letter = (text[i] == 'E' || text[i] == 'e') ? 'E' : 'D';
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long exponent = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000000L);
    r.power += negative ? -exponent : exponent;
  }
  r.end = i;
  return r;
}

TEST(ScanNumber, AgreesWithADigitByDigitReading) {
  std::mt19937 random(1234);
  const char alphabet[] = "000123456789.eEdD+- x";
  long compared = 0;
  for (int t = 0; t < 300000; ++t) {
    std::string text;
    if (random() % 2) text += "  "[random() % 2];
    if (random() % 3 == 0) text += "+-"[random() % 2];
    const size_t length = random() % 32;
    for (size_t i = 0; i < length; ++i) {
      // Mostly digits, so that runs of eight and more come often.
      text += random() % 4 ? static_cast<char>('0' + random() % 10) : alphabet[random() % (sizeof alphabet - 1)];
    }
    SCOPED_TRACE(text);
    const DigitReading want = readDigits(text);
    const ScannedNumber got = scanNumber(text);
    if (!want.number) {
      ASSERT_FALSE(got.ok);
      continue;
    }
    ASSERT_EQ(got.end, want.end);
    ASSERT_EQ(got.significantDigits, want.significant);
    ASSERT_EQ(got.exponentLetter, want.letter);
    const bool overflow = want.digits != 0 && (want.power >= 512 || want.power <= -512);
    ASSERT_EQ(got.ok, !overflow);
    if (overflow) continue;
    if (got.whole >= 0) {
      ASSERT_EQ(got.whole == 1, std::floor(got.value) == got.value) << hex(got.value);
    }
    if ((want.digits >> 64) == 0 && want.power >= -27 && want.power <= 27) {
      long double ten = 1;
      for (long k = 0; k < std::labs(want.power); ++k) ten *= 10;  // exact up to 10^27
      const long double n = static_cast<long double>(static_cast<uint64_t>(want.digits));
      const long double magnitude = want.power >= 0 ? n * ten : n / ten;
      ASSERT_EQ(std::fabs(got.value), magnitude) << hex(got.value) << " " << hex(magnitude);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace mesh
