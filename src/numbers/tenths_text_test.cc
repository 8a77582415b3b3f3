#include "numbers/tenths_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "numbers/number_text.h"

namespace mesh {
namespace {

std::string shortWay(float value) {
  char out[kGeneralCapacity];
  return std::string(out, static_cast<size_t>(writeSingleGeneral(out, value)));
}

// Every value the short way can take, the single nearest each whole number of
// tenths up to 100 000 either way, has the general form's bytes; so have the
// values near them that it leaves to the general form.
TEST(SingleGeneral, EveryWholeNumberOfTenthsHasTheGeneralForm) {
  for (int32_t tenths = -1000000; tenths <= 1000000; ++tenths) {
    const float value = static_cast<float>(static_cast<double>(tenths) / 10);
    const std::string general = formatGeneral(value, NumberKind::Single);
    if (shortWay(value) != general) {
      ADD_FAILURE() << tenths << " tenths: " << shortWay(value) << " against " << general;
      break;
    }
  }
  const float others[] = {-0.0f, 0.05f, 0.04f, 123.45f, std::nextafter(123.4f, 200.0f), std::nextafter(123.4f, 0.0f),
                          99999.95f, -99999.96f, 100000.1f, 1234567.0f, 1e30f, -1e-10f, 3e-39f};
  for (float value : others) {
    SCOPED_TRACE(value);
    EXPECT_EQ(shortWay(value), formatGeneral(value, NumberKind::Single));
  }
}

TEST(SingleGeneral, Examples) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {{0.0f, " 0"}, {-0.0f, " 0"}, {101.5f, " 101.5"}, {0.5f, " .5"}, {-0.5f, "-.5"},
                        {3776.0f, " 3776"}, {-99999.9f, "-99999.9"}, {0.05f, " .05"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortWay(c.value), c.text);
  }
}

}  // namespace
}  // namespace mesh
