// Numbers made 16-bit integers: the nearest, ties to even, error 6 outside.
#include <gtest/gtest.h>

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
    EXPECT_EQ(toInt16(c.value, 0), c.expected);
  }
}

TEST(ToInt16, OutsideSixteenBitsIsError6) {
  for (long double value : {32767.5L, 32768.0L, -32768.6L, -4799998.88L}) {
    SCOPED_TRACE(static_cast<double>(value));
    try {
      toInt16(value, 0x1234);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code, 6);
      EXPECT_EQ(error.detail, 0x1234);
    }
  }
}

}  // namespace
}  // namespace mesh
