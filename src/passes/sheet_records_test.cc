// The records of the medium: the integer path of a point's elevation text
// against the path through the number's value, over every text it takes.
#include "passes/sheet_records.h"

#include <gtest/gtest.h>

#include <string>

#include "textforms/slices.h"

namespace mesh {
namespace {

/// Every text of `blanks` blanks, a minus or none, then `digits` digits.
template <typename Check>
void eachPlainText(int blanks, bool minus, int digits, Check&& check) {
  std::string text(static_cast<size_t>(blanks), ' ');
  if (minus) text += '-';
  const size_t first = text.size();
  text.append(static_cast<size_t>(digits), '0');
  for (;;) {
    check(text);
    size_t i = text.size();
    while (i > first && text[i - 1] == '9') text[--i] = '0';
    if (i == first) return;
    ++text[i - 1];
  }
}

TEST(PlainValueTenths, EveryPlainTextFormsWhatItsValueForms) {
  for (int length = 0; length <= 5; ++length) {
    for (int minus = 0; minus <= 1; ++minus) {
      for (int digits = 0; digits + minus <= length; ++digits) {
        eachPlainText(length - minus - digits, minus != 0, digits, [&](const std::string& text) {
          int32_t tenths = 0;
          ASSERT_TRUE(plainValueTenths(text, tenths)) << '"' << text << '"';
          ASSERT_EQ(static_cast<long double>(tenths), textToNumber(text)) << '"' << text << '"';
          ASSERT_GE(tenths, kLowestTenths);
          ASSERT_LE(tenths, kHighestTenths);
          ElevationText byValue, byTenths;
          ASSERT_EQ(elevationTextOfTenths(tenths, byTenths), formElevationText(text, byValue)) << '"' << text << '"';
        });
      }
    }
  }
}

TEST(PlainValueTenths, OtherTextsKeepTheGeneralPath) {
  using namespace std::string_view_literals;
  for (std::string_view text : {"+5"sv, "1 2"sv, "12 "sv, "1.5"sv, "- 5"sv, "5-"sv, "--1"sv, "123456"sv, "1E2"sv,
                                "&H10"sv, "\t5"sv, "1\0"sv, "\0 1"sv}) {
    SCOPED_TRACE(std::string(text));
    int32_t tenths = 0;
    EXPECT_FALSE(plainValueTenths(text, tenths));
  }
}

}  // namespace
}  // namespace mesh
