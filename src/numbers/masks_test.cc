/*
 * Checks the masked text of doubles in two ways. Two tables pin exact strings, padding and
 * overflow form included, and a random test rebuilds the expected text from the exact decimal
 * expansion of the value. That rebuild rounds and carries on characters, sharing no arithmetic
 * with formatMasked, so an error in the digit scaling cannot hide on both sides. A last test ties
 * the buffer form to the same text.
 */
#include "numbers/masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace mesh {
namespace {

// Positions before and after the point are 4 and 9 here, 5 and 1 for kElevation, 4 and 0 for
// kCounter. A minus sign uses up an integer position, so kCounter holds 9999 but overflows at
// -9999.
constexpr std::string_view kCoordinate = "####.#########";
constexpr std::string_view kElevation = "#####.#";
constexpr std::string_view kCounter = "####";

struct MaskCase {
  double value;
  std::string_view mask;
  const char* text;
};

// Overflow is met on both paths: 12345.6 has five integer digits for four positions before any
// rounding, while 99999.96 fits five positions until it rounds to 100000.0. The overflow form
// shows the unrounded value either way.
TEST(Masks, TextsOfTheThreeMasks) {
  const MaskCase cases[] = {
      {139.0003125, kCoordinate, " 139.000312500"},
      {35.4997916666, kCoordinate, "  35.499791667"},
      {139.00062500004424, kCoordinate, " 139.000625000"},
      {139.12437500880333, kCoordinate, " 139.124375009"},  // its tenth decimal is an 8
      {122, kCoordinate, " 122.000000000"},
      {20, kCoordinate, "  20.000000000"},
      {0.5, kCoordinate, "   0.500000000"},
      {-122.5, kCoordinate, "-122.500000000"},
      {1234.5, kCoordinate, "1234.500000000"},
      {12345.6, kCoordinate, "% 12345.6"},
      {123.4, kElevation, "  123.4"},
      {3776.2, kElevation, " 3776.2"},
      {9999.9, kElevation, " 9999.9"},
      {-99.9, kElevation, "  -99.9"},
      {0, kElevation, "    0.0"},
      {-0.1, kElevation, "   -0.1"},
      {0.25, kElevation, "    0.3"},
      {0.04, kElevation, "    0.0"},
      {-0.04, kElevation, "   -0.0"},
      {9999.96, kElevation, "10000.0"},
      {12345.6, kElevation, "12345.6"},
      {-12345.6, kElevation, "%-12345.6"},
      {99999.96, kElevation, "% 99999.96"},
      {1, kCounter, "   1"},
      {200, kCounter, " 200"},
      {2.5, kCounter, "   3"},
      {-0.5, kCounter, "  -1"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.mask);
    EXPECT_EQ(formatMasked(c.value, c.mask), c.text);
  }
}

// The sign comes from the value before rounding, so -0.004 keeps its minus as -0.0, while a
// negative zero, not being below 0, shows none.
TEST(Masks, EdgeCases) {
  const MaskCase cases[] = {
      {0.15, kElevation, "    0.1"},  // the double nearest 0.15 lies below it
      {0.45, kElevation, "    0.5"},  // the double nearest 0.45 lies above it
      {-0.25, kElevation, "   -0.3"},
      {-1234.5, kElevation, "-1234.5"},
      {-0.0, kElevation, "    0.0"},
      {0.05, kElevation, "    0.1"},  // the first digit is just right of the last place
      {0.004, kElevation, "    0.0"},  // further right still
      {-0.004, kElevation, "   -0.0"},
      {0.4, kCounter, "   0"},
      {-9999, kCounter, "%-9999"},
      {9999.5, kCounter, "% 9999.5"},  // rounds up to a fifth digit
      {0.0000000004, kCoordinate, "   0.000000000"},
      {0.0000000005, kCoordinate, "   0.000000001"},
      {0.000000123456789, kCoordinate, "   0.000000123"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.mask);
    EXPECT_EQ(formatMasked(c.value, c.mask), c.text);
  }
}

// The masked text against the exact binary value, rounded here in fixed point
// to f decimals with an exact half up (glibc's exact expansion as reference).
TEST(Masks, RandomValuesRoundExactly) {
  std::mt19937_64 random(11);
  // Magnitudes from 1e-12 to 1e6 reach values that round to zero under all three masks and values
  // too wide for all three.
  std::uniform_real_distribution<double> logMagnitude(-12, 6);
  struct Shape {
    std::string_view mask;
    int k, f;
  };
  const Shape shapes[] = {{kCoordinate, 4, 9}, {kElevation, 5, 1}, {kCounter, 4, 0}};
  // A double of at least 1e-12 has no bit below 2^-92, so its expansion ends within 92 decimals
  // and the 1100 printed are exact.
  static char expansion[1300];
  int checked = 0;
  for (const Shape& shape : shapes) {
    for (int i = 0; i < 100000 && !testing::Test::HasFailure(); ++i) {
      const double value = (random() & 1 ? -1 : 1) * std::pow(10.0, logMagnitude(random));
      std::snprintf(expansion, sizeof expansion, "%.1100f", std::fabs(value));
      const std::string exact = expansion;
      const size_t point = exact.find('.');
      std::string integer = exact.substr(0, point);
      std::string fraction = exact.substr(point + 1, static_cast<size_t>(shape.f));
      long double rest = 0;  // what lies beyond f decimals, in units of the last place
      // Works from the 25th dropped digit back to the first, so 0.25 with f = 1 leaves 0.5.
      for (int j = 24; j >= 0; --j) rest = (rest + (exact[point + 1 + shape.f + j] - '0')) / 10;
      // The window grows with the value counted in last places: 1234.5 with f = 1 is 12345 units,
      // giving about 1.2e-13.
      const bool nearTie =
          std::fabs(rest - 0.5L) < 1e-17L * std::fabs(value) * std::pow(10.0L, shape.f);
      auto render = [&](bool up) {
        std::string digits = integer + fraction;
        if (up) {
          int j = static_cast<int>(digits.size()) - 1;
          while (j >= 0 && digits[static_cast<size_t>(j)] == '9') digits[static_cast<size_t>(j--)] = '0';
          // All nines have become zeros here, so 999 turns into 1000; splitting from the right
          // below still finds the fraction.
          if (j < 0) digits.insert(digits.begin(), '1');
          else digits[static_cast<size_t>(j)] += 1;
        }
        std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(shape.f));
        while (whole.size() > 1 && whole[0] == '0') whole.erase(0, 1);
        const int s = value < 0 ? 1 : 0;
        if (static_cast<int>(whole.size()) > shape.k - s) return std::string(1, '%');
        std::string text(static_cast<size_t>(shape.k - s) - whole.size(), ' ');
        if (s) text += '-';
        text += whole;
        if (shape.f > 0) {
          text += '.';
          text.append(digits, digits.size() - static_cast<size_t>(shape.f));
        }
        return text;
      };
      std::string found = formatMasked(value, shape.mask);
      if (found[0] == '%') found.resize(1);  // the overflow form itself is checked above
      // On exact digits the first dropped one settles half up alone.
      const bool up = exact[point + 1 + static_cast<size_t>(shape.f)] >= '5';
      if (nearTie) {
        EXPECT_TRUE(found == render(false) || found == render(true)) << exact.substr(0, 40);
      } else {
        ++checked;
        EXPECT_EQ(found, render(up)) << exact.substr(0, 40) << " " << shape.mask;
      }
    }
  }
  // Fewer than 1000 of the 300000 draws may fall in the tie window, or the strict comparison would
  // cover too little.
  EXPECT_GT(checked, 299000);
}

TEST(Masks, BufferFormMatchesTheString) {
  char buffer[kMaskedCapacity];
  // The length is needed to build the string, as writeMasked adds no terminator.
  const int length = writeMasked(buffer, 139.0003125, kCoordinate);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), " 139.000312500");
}

}  // namespace
}  // namespace mesh
