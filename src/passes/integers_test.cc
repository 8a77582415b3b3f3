// Numbers made 16-bit integers: the nearest, ties to even, error 6 outside.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "console/run_end.h"
#include "passes/passes.h"

namespace mesh {
namespace {

TEST(ToInt16, NearestTiesToEven) {
  struct Case {
    long double value;
    int expected;
  };
  const Case cases[] = {
      {2.5L, 2},          {3.5L, 4},          {-2.5L, -2},        {-3.5L, -4},     {2.4999999L, 2},
      {2.5000001L, 3},    {3.00001L, 3},      {560.60001L, 561},  {560.40001L, 560}, {32767.4L, 32767},
      {-32768.5L, -32768}, {-0.4L, 0},        {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_EQ(toInt16(c.value), c.expected);
  }
}

TEST(ToInt16, OutsideSixteenBitsIsError6) {
  for (long double value : {32767.5L, 32768.0L, -32768.6L, -4799998.88L}) {
    SCOPED_TRACE(static_cast<double>(value));
    try {
      toInt16(value);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, ErrorCode::Overflow);
    }
  }
}

// toInt16 reads its rounding off the value's bits; the rule is the nearest
// integer, ties to even, of the default rounding mode (nearbyint).
TEST(ToInt16, AgreesWithNearbyintEverywhere) {
  std::vector<long double> values = {0.0L, -0.0L, 0.5L, -0.5L, 0.49999999999999999997L, 1e-4950L, -1e-4950L,
                                     32767.5L, 32767.499999999999L, -32768.5L, -32768.500000000001L,
                                     65535.5L, 1e20L, -1e20L, 1e4000L, HUGE_VALL, -HUGE_VALL, NAN};
  for (int k = -70000; k <= 70000; ++k) values.push_back(k / 2.0L);  // every half and whole number near the range
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> wide(-40000, 40000);
  for (int i = 0; i < 200000; ++i) {
    const long double v = wide(random);
    values.push_back(v + std::ldexp(static_cast<long double>(random() >> 11), -70));  // bits beyond a double's
    values.push_back(std::ldexp(v, -static_cast<int>(random() % 20)));
  }
  for (long double v : values) {
    const long double nearest = std::nearbyint(v);
    const bool fits = nearest >= -32768 && nearest <= 32767;
    try {
      const int16_t got = toInt16(v);
      ASSERT_TRUE(fits) << std::hexfloat << v;
      ASSERT_EQ(got, static_cast<int>(nearest)) << std::hexfloat << v;
    } catch (const RunError& error) {
      ASSERT_FALSE(fits) << std::hexfloat << v;
      ASSERT_EQ(error.code, ErrorCode::Overflow);
    }
  }
}

}  // namespace
}  // namespace mesh
