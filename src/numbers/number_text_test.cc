#include "numbers/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mesh {
namespace {

std::string digitsOf(const DigitString& d) { return std::string(d.digits, static_cast<size_t>(d.count)); }

TEST(NumberText, DigitStringRoundsTheBinaryValueHalfUp) {
  struct Case {
    long double magnitude;
    int precision;
    const char* digits;
    int exponent;
  };
  const Case cases[] = {
      {2.675, 3, "267", 0},  // the double nearest 2.675 lies below it
      {2.5, 1, "3", 0},      // an exact half rounds up
      {0.25, 1, "3", -1},
      {0.5, 9, "5", -1},
      {139.0003125, 15, "1390003125", 2},
      {46.22369953686898, 15, "46223699536869", 1},  // the fifteenth digit rounds to 0
      {999999999999999.4, 15, "999999999999999", 14},
      {999999999999999.6, 15, "1", 15},  // the carry runs past the first digit
      {0.30000000000000004, 15, "3", -1},
      {1.2e-14, 15, "12", -14},
      {561, 15, "561", 2},
      {32768, 15, "32768", 4},
      {999999.4f, 6, "999999", 5},
      {999999.6f, 6, "1", 6},
      {123456.7f, 6, "123457", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<double>(c.magnitude) << " P=" << c.precision);
    const DigitString d = decimalDigits(c.magnitude, c.precision);
    EXPECT_EQ(digitsOf(d), c.digits);
    EXPECT_EQ(d.exponent, c.exponent);
  }
}

struct FormCase {
  long double value;
  NumberKind kind;
  const char* text;
};

void expectForms(const FormCase* begin, const FormCase* end) {
  for (const FormCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(testing::Message() << c->text);
    EXPECT_EQ(formatGeneral(c->value, c->kind), c->text);
  }
}

TEST(NumberText, GeneralFormOfDoublesAndIntegers) {
  // The number items, without their trailing blank.
  const FormCase cases[] = {
      {139.0003125, NumberKind::Double, " 139.0003125"},
      {35.4997916666667, NumberKind::Double, " 35.4997916666667"},
      {56.699291409256915, NumberKind::Double, " 56.6992914092569"},
      {46.22369953686898, NumberKind::Double, " 46.223699536869"},
      {35.5, NumberKind::Double, " 35.5"},
      {0.0, NumberKind::Double, " 0"},
      {-0.0, NumberKind::Double, " 0"},
      {561, NumberKind::Int16, " 561"},
      {3, NumberKind::Int16, " 3"},
      {-5, NumberKind::Int16, "-5"},
      {0, NumberKind::Int16, " 0"},
      {-32768, NumberKind::Int16, "-32768"},
      {32767, NumberKind::Int16, " 32767"},
      {0.1 + 0.2, NumberKind::Double, " .3"},
      {0.30000000000000004, NumberKind::Double, " .3"},
      {-2.0 / 3.0, NumberKind::Double, "-.666666666666667"},
      {1e15, NumberKind::Double, " 1D+015"},
      {1.5e-15, NumberKind::Double, " 1.5D-015"},
      {1e-15, NumberKind::Double, " .000000000000001"},
      {0.000123456789012345678, NumberKind::Double, " 1.23456789012346D-004"},
      // The choice of the form is made after rounding.
      {999999999999999.4, NumberKind::Double, " 999999999999999"},
      {999999999999999.6, NumberKind::Double, " 1D+015"},
      {1.2e-14, NumberKind::Double, " .000000000000012"},
      {1.25e-14, NumberKind::Double, " 1.25D-014"},
      {1e300, NumberKind::Double, " 1D+300"},
      {-4.9406564584124654e-324, NumberKind::Double, "-4.94065645841247D-324"},
  };
  expectForms(std::begin(cases), std::end(cases));
}

TEST(NumberText, SinglePrecisionTextForm) {
  const FormCase cases[] = {
      {0.0f, NumberKind::Single, " 0"},
      {-0.0f, NumberKind::Single, " 0"},
      {12.3f, NumberKind::Single, " 12.3"},
      {1234.5f, NumberKind::Single, " 1234.5"},
      {-0.7f, NumberKind::Single, "-.7"},
      {0.5f, NumberKind::Single, " .5"},
      {-2.3f, NumberKind::Single, "-2.3"},
      {3776.2f, NumberKind::Single, " 3776.2"},
      {9999.9f, NumberKind::Single, " 9999.9"},
      {-99.9f, NumberKind::Single, "-99.9"},
      {123456.7f, NumberKind::Single, " 123457"},
      {999999.6f, NumberKind::Single, " 1E+06"},
      {999999.4f, NumberKind::Single, " 999999"},
      {1234567.0f, NumberKind::Single, " 1.23457E+06"},
      {0.001234f, NumberKind::Single, " .001234"},
      {0.0001234f, NumberKind::Single, " 1.234E-04"},
      {100.0f, NumberKind::Single, " 100"},
      {101.5f, NumberKind::Single, " 101.5"},
      {-0.5f, NumberKind::Single, "-.5"},
  };
  expectForms(std::begin(cases), std::end(cases));
}

TEST(NumberText, EveryElevationInTenthsIsItsPlainDecimal) {
  // From -99.9 to 9999.9 in steps of 0.1, stored as singles.
  for (int tenths = -999; tenths <= 99999; ++tenths) {
    const float value = static_cast<float>(tenths / 10.0);
    const int whole = std::abs(tenths) / 10;
    const int tenth = std::abs(tenths) % 10;
    std::string expected = tenths < 0 ? "-" : " ";
    if (tenths == 0) expected += "0";
    if (whole != 0) expected += std::to_string(whole);
    if (tenth != 0) {
      expected += '.';
      expected += static_cast<char>('0' + tenth);
    }
    ASSERT_EQ(formatGeneral(value, NumberKind::Single), expected) << tenths;
  }
}

TEST(NumberText, BufferFormMatchesTheString) {
  char buffer[kGeneralCapacity];
  const int length = writeGeneral(buffer, -0.000123456789012345678, NumberKind::Double);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "-1.23456789012346D-004");
}

// ---------------------------------------------------------------------------
// The digit string against the exact binary value. The reference is glibc's
// exact decimal expansion of the value (long enough to hold every digit of a
// double), rounded here to P digits with an exact half up.

struct Reference {
  std::string exact;  // the significant digits, exactly
  int exponent = 0;
};

Reference exactDigits(long double value) {
  static char buffer[1200];
  std::snprintf(buffer, sizeof buffer, "%.1100Le", value);
  Reference r;
  const char* e = std::strchr(buffer, 'e');
  r.exact.assign(1, buffer[0]);
  r.exact.append(buffer + 2, static_cast<size_t>(e - (buffer + 2)));
  r.exponent = std::atoi(e + 1);
  return r;
}

/// Digits 0..P-1 rounded down or up, trailing zeros dropped, with the exponent.
std::pair<std::string, int> roundedReference(const Reference& r, int precision, bool up) {
  std::string d = r.exact.substr(0, static_cast<size_t>(precision));
  int exponent = r.exponent;
  if (up) {
    int i = precision - 1;
    while (i >= 0 && d[static_cast<size_t>(i)] == '9') d[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      d.assign(1, '1');
      exponent += 1;
    } else {
      d[static_cast<size_t>(i)] += 1;
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return {d, exponent};
}

/// Whether the exact value lies within a relative 1e-17 of the tie at digit P.
bool nearTie(const Reference& r, int precision) {
  long double rest = 0;  // the digits after P, as a fraction of one unit of digit P
  for (int i = 24; i >= 0; --i) rest = (rest + (r.exact[static_cast<size_t>(precision + i)] - '0')) / 10;
  const long double lead = (r.exact[0] - '0') + (r.exact[1] - '0') / 10.0L;
  return std::fabs(rest - 0.5L) < 1e-17L * lead * std::pow(10.0L, precision - 1);
}

struct Tally {
  int checked = 0;
  int nearTies = 0;
};

void checkAgainstExact(long double magnitude, int precision, Tally& tally) {
  const Reference r = exactDigits(magnitude);
  ASSERT_EQ(r.exact.find_first_not_of('0', 1000), std::string::npos) << "expansion not exact";
  const DigitString d = decimalDigits(magnitude, precision);
  const std::pair<std::string, int> found{digitsOf(d), d.exponent};
  const bool up = r.exact[static_cast<size_t>(precision)] >= '5';
  if (nearTie(r, precision)) {
    // The 64-bit scaling decides: either neighbour is right.
    ++tally.nearTies;
    EXPECT_TRUE(found == roundedReference(r, precision, false) ||
                found == roundedReference(r, precision, true))
        << r.exact.substr(0, 30) << "e" << r.exponent << " P=" << precision;
    return;
  }
  ++tally.checked;
  const auto expected = roundedReference(r, precision, up);
  EXPECT_EQ(found, expected) << r.exact.substr(0, 30) << "e" << r.exponent << " P=" << precision;
}

TEST(NumberText, DigitStringOfRandomDoublesIsExact) {
  std::mt19937_64 random(20240501);
  // Biased binary exponents from 2^-997 to 2^996: 1e-300 to 1e300.
  std::uniform_int_distribution<uint64_t> exponent(1023 - 997, 1023 + 996);
  Tally tally;
  for (int i = 0; i < 100000 && !testing::Test::HasFailure(); ++i) {
    const uint64_t bits = (exponent(random) << 52) | (random() & ((uint64_t{1} << 52) - 1));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    checkAgainstExact(value, 15, tally);
    checkAgainstExact(value, 6, tally);
  }
  EXPECT_GT(tally.checked, 190000);
}

TEST(NumberText, DigitStringOfRandomSinglesIsExact) {
  std::mt19937 random(7);
  Tally tally;
  for (int i = 0; i < 100000 && !testing::Test::HasFailure(); ++i) {
    // Every positive finite single, subnormals included.
    const uint32_t bits = random() % 0x7F800000u;
    if (bits == 0) continue;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    checkAgainstExact(value, 6, tally);
    checkAgainstExact(value, 15, tally);
  }
  EXPECT_GT(tally.checked, 190000);
}

TEST(NumberText, DigitStringOfEverySixteenBitInteger) {
  for (int value = 1; value <= 32768; ++value) {
    const std::string exact = std::to_string(value);
    const DigitString d = decimalDigits(value, 15);
    std::string expected = exact;
    while (expected.size() > 1 && expected.back() == '0') expected.pop_back();
    ASSERT_EQ(digitsOf(d), expected) << value;
    ASSERT_EQ(d.exponent, static_cast<int>(exact.size()) - 1) << value;
    Tally tally;
    checkAgainstExact(value, 6, tally);
    checkAgainstExact(value, 2, tally);
    ASSERT_FALSE(testing::Test::HasFailure()) << value;
  }
}

// roundScaled takes the P + 1 digits after the first as one integer; the
// rule reads them one by one: write down the first P + 2 digits of the scaled
// value, add one at digit P when digit P + 1 is 5 or more, carrying over 9s.
// Near ties included, both must give the same digits; roundDigits is the same
// with the trailing zeros dropped, and writeDigits writes them all.
TEST(NumberText, RoundedDigitsAreTheRulesDigitsOneByOne) {
  std::mt19937_64 random(99);
  std::uniform_int_distribution<uint64_t> exponent(1023 - 400, 1023 + 400);
  for (int i = 0; i < 60000; ++i) {
    const uint64_t bits = (exponent(random) << 52) | (random() & ((uint64_t{1} << 52) - 1));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Now and then a value with few digits, whose later digits are zeros or nines.
    if (i % 3 == 0) value = static_cast<double>(random() % 100000) / (i % 2 ? 10 : 1000) + 1;
    for (int precision = 1; precision <= kMaxPrecision; ++precision) {
      ScaledDigits scaled = scaleDigits(value);
      const ScaledDigits start = scaled;
      std::vector<int> digits = {scaled.first};
      for (int j = 0; j <= precision; ++j) digits.push_back(nextDigit(scaled));
      int exponentAfter = start.exponent;
      std::vector<int> kept(digits.begin(), digits.begin() + precision);
      if (digits[static_cast<size_t>(precision)] >= 5) {
        int j = precision - 1;
        while (j >= 0 && kept[static_cast<size_t>(j)] == 9) kept[static_cast<size_t>(j--)] = 0;
        if (j < 0) {
          kept.assign(static_cast<size_t>(precision), 0);
          kept[0] = 1;
          exponentAfter += 1;
        } else {
          kept[static_cast<size_t>(j)] += 1;
        }
      }
      std::string want;
      for (int d : kept) want += static_cast<char>('0' + d);
      const RoundedDigits rounded = roundScaled(start, precision);
      char written[kMaxPrecision + 1];
      writeDigits(written, rounded.digits, rounded.count);
      ASSERT_EQ(std::string(written, static_cast<size_t>(rounded.count)), want) << value << " P=" << precision;
      ASSERT_EQ(rounded.exponent, exponentAfter) << value << " P=" << precision;
      std::string stripped = want;
      while (stripped.size() > 1 && stripped.back() == '0') stripped.pop_back();
      const DigitString d = roundDigits(start, precision);
      ASSERT_EQ(digitsOf(d), stripped) << value << " P=" << precision;
      ASSERT_EQ(d.exponent, exponentAfter);
    }
  }
}

}  // namespace
}  // namespace mesh
