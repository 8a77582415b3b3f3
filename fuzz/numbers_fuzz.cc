// The number scanner and the field conversions over arbitrary text: each
// gives a value or a refusal, textToNumber a value in its precision class or
// error 6; the values are finite and agree with one another.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "numbers/number_scan.h"
#include "textforms/slices.h"

namespace {

using namespace mesh;
using namespace mesh::fuzz;

bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

void checkScan(std::string_view text) {
  const ScannedNumber scanned = scanNumber(text);
  require(scanned.end <= text.size(), "the scan ends within the text");
  if (!scanned.ok) return;
  require(!scanned.overflow, "a number is no overflow");
  require(std::isfinite(scanned.value), "a scanned number is finite");
  require(scanned.exponentLetter == 0 || scanned.exponentLetter == 'E' || scanned.exponentLetter == 'D',
          "the exponent letter is E or D");
  require(scanned.significantDigits >= 0, "significant digits are counted");
  const size_t start = text.find_first_not_of(' ');
  require(start != std::string_view::npos && scanned.end > start, "a number takes at least one byte");
  for (size_t i = start; i < scanned.end; ++i) require(isNumberByte(text[i]), "a number is made of number bytes");
}

void checkFields(std::string_view text) {
  const std::optional<double> number = convertNumberField(text);
  if (number) require(std::isfinite(*number), "a number field is finite");

  // Past the blanks, a field that does not start with "&" or a quote is the scanned number rounded once.
  const size_t start = text.find_first_not_of(' ');
  if (start != std::string_view::npos && text[start] != '&' && text[start] != '"') {
    const ScannedNumber scanned = scanNumber(text);
    const bool inRange = scanned.ok && std::isfinite(static_cast<double>(scanned.value));
    require(number.has_value() == inRange, "a number field takes the scanned number when it is a double");
    if (number) require(*number == static_cast<double>(scanned.value), "a number field is rounded once to double");
  }

  const std::optional<std::string> value = convertTextField(text);
  if (value) require(text.find(*value) != std::string_view::npos, "a text field is a part of its field text");
}

void checkTextToNumber(std::string_view text) {
  try {
    const long double value = textToNumber(text);
    require(std::isfinite(value), "textToNumber is finite");
    // Every precision class (16-bit, 32-bit, single, double) is held exactly by a double.
    require(static_cast<long double>(static_cast<double>(value)) == value, "textToNumber gives a value of its class");
  } catch (const RunError& error) {
    require(error.code == ErrorCode::Overflow, "textToNumber stops only with error 6");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkScan(text);
  checkFields(text);
  checkTextToNumber(text);
  return 0;
}
