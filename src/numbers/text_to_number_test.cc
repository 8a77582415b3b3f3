#include "numbers/text_to_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_numbers.h"

namespace mesh {
namespace {

using testing::hex;

struct NumberCase {
  const char* text;
  long double value;
};

// Singles and doubles are the 64-bit value of the digits rounded to the class.
const NumberCase textToNumberCases[] = {
    {"-9999", -9999.0L},
    {" 123.4", 0xF6CCCDp-17L},  // the single 123.40000152587890625
    {"135.123456789", 0x10E3F35BA6E72Cp-45L},
    {"35.1", 0x8C6666p-18L},  // the single 35.09999847412109375
    {"1234", 1234.0L},
    {"", 0.0L},
    {"   ", 0.0L},
    {"12a", 12.0L},
    {"a12", 0.0L},
    {"- 12", 0.0L},
    {".5", 0.5L},
    {"1 2", 1.0L},
    {".", 0.0L},
    {"-.25", -0.25L},
    {"0.1", 0xCCCCCDp-27L},               // 1 digit: single
    {"1.234567", 0x9E064Bp-23L},          // 7 digits: single
    {"1.2345678", 0x13C0CA2A5B1D5Dp-52L},  // 8 digits: double
    {"12345678", 12345678.0L},            // whole: a 32-bit integer, exact
    {"3000000000", 3000000000.0L},        // whole beyond 32 bits, 10 digits: double
    {"2.5E0", 2.5L},
    {"1.5D2", 150.0L},
    {"1E-50", 0.0L},  // a single: underflow passes
    {"&H10", 16.0L},
    {"&o17", 15.0L},
    {"&H", 0.0L},  // no byte after the letter
    {"&X1", 0.0L},
};

TEST(TextToNumber, GivesTheValueOfItsPrecisionClass) {
  for (const NumberCase& c : textToNumberCases) {
    SCOPED_TRACE(c.text);
    const TextNumber found = readTextNumber(c.text);
    const long double v = found.value;
    EXPECT_FALSE(found.overflow);
    EXPECT_EQ(v, c.value) << "found " << hex(v) << ", expected " << hex(c.value);
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
  }
}

TEST(TextToNumber, OutOfRangeIsAnOverflow) {
  const std::string texts[] = {"1E39", "1D309", "1E600", "4E38", "&H1" + std::string(256, '0')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(readTextNumber(text).overflow);
  }
}

}  // namespace
}  // namespace mesh
