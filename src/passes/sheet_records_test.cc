// The records of the medium: the integer paths of a point's elevation text
// and of its cell value against the paths through the number's value, over
// every text they take.
#include "passes/sheet_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "textforms/fields.h"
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

/// Whether a text is blanks, a minus or none, then digits.
bool plainShape(std::string_view t) {
  size_t i = t.find_first_not_of(' ');
  if (i == std::string_view::npos) return true;
  if (t[i] == '-') ++i;
  return t.find_first_not_of("0123456789", i) == std::string_view::npos;
}

/// plainValueTenths of `text` against the shape and textToNumber.
void expectGeneralAnswer(const std::string& text) {
  int32_t tenths = 0;
  const bool plain = plainValueTenths(text, tenths);
  ASSERT_EQ(plain, plainShape(text)) << '"' << text << '"';
  if (plain) {
    ASSERT_EQ(static_cast<long double>(tenths), textToNumber(text)) << '"' << text << '"';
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

TEST(PlainValueTenths, EveryElevationTextIsReadBackAsItsTenthsGive) {
  // The point list's third field: cut whole by the field cutter (blanks, then
  // bytes it takes as they stand), a number to the extent pass, and the cell
  // value of the grid pass.
  FieldText latText;
  formFieldText(latText, 35.75);
  for (int32_t tenths = kLowestTenths; tenths <= kHighestTenths; ++tenths) {
    ElevationText formed;
    const std::string_view text = elevationTextOfTenths(tenths, formed);
    const size_t first = text.find_first_not_of(' ');
    ASSERT_NE(first, std::string_view::npos) << tenths;
    const std::string_view field = text.substr(first);
    ASSERT_EQ(field.find_first_of(std::string_view(" ,:\"\r\0\x1A", 7)), std::string_view::npos) << tenths;
    ASSERT_EQ(numberFieldValue(field), static_cast<double>(static_cast<long double>(tenths) / 10)) << tenths;
    ASSERT_EQ(std::bit_cast<uint32_t>(cellValueOfTenths(tenths)),
              std::bit_cast<uint32_t>(cellValueOfPoint(latText, text)))
        << tenths;
  }
}

TEST(PlainValueTenths, OtherTextsKeepTheGeneralPath) {
  // Every text of up to five bytes over bytes next to those of the shape
  // (the digits' neighbours '/' and ':', signs, a point, an exponent, NUL, a
  // byte with its high bit): taken exactly when it is blanks, a minus or
  // none, then digits.
  const std::string_view alphabet("0 -9/:+.E\0\xB0", 11);
  std::string text;
  std::vector<size_t> at;  // the text as digits of the alphabet
  for (;;) {
    text.clear();
    for (size_t a : at) text += alphabet[a];
    int32_t tenths = 0;
    ASSERT_EQ(plainValueTenths(text, tenths), plainShape(text)) << '"' << text << '"';
    size_t k = 0;
    while (k < at.size() && at[k] == alphabet.size() - 1) at[k++] = 0;
    if (k == at.size()) {
      if (at.size() == 5) break;
      at.assign(at.size() + 1, 0);
    } else {
      ++at[k];
    }
  }
  EXPECT_FALSE([] { int32_t t; return plainValueTenths("123456", t); }());
}

TEST(PlainValueTenths, FiveByteTextsAnswerAsTheGeneralRules) {
  // The record's own width: every 5-byte text over the bytes at each edge of
  // the blank, the minus and the digits, and bytes with the high bit (those
  // that differ from a class byte in one bit among them).
  const std::string_view alphabet("\x00\x1F \x21,-./09:\x7F\x80\xA0\xAD\xB0\xB9\xD0\xFF\x10", 20);
  std::string text(5, ' ');
  size_t at[5] = {};
  for (;;) {
    for (size_t i = 0; i < 5; ++i) text[i] = alphabet[at[i]];
    expectGeneralAnswer(text);
    if (HasFatalFailure()) return;
    size_t k = 0;
    while (k < 5 && at[k] == alphabet.size() - 1) at[k++] = 0;
    if (k == 5) break;
    ++at[k];
  }
  // Every byte at each place of plain texts of each shape.
  for (const std::string_view plain : {"  123", "-1234", "    7", " -  1", "98765", "     ", "    -", "  -00"}) {
    for (size_t place = 0; place < 5; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        text.assign(plain);
        text[place] = static_cast<char>(byte);
        expectGeneralAnswer(text);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace mesh
