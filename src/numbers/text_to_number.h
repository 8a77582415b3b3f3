#pragma once
// Text to number: the number a text starts with, in its precision class.
#include <string_view>

namespace mesh {

/// What readTextNumber found: one result record, nothing raised. The caller
/// that runs the conversion raises the overflow (textforms' textToNumber).
struct TextNumber {
  long double value = 0;  ///< 0 when the text does not start with a number
  bool overflow = false;  ///< the number does not fit its class; `value` is then 0
};

/// The number at the start of `text` in its precision class (16-bit integer,
/// 32-bit integer, single or double), 0 when the text does not start with one.
TextNumber readTextNumber(std::string_view text);

}  // namespace mesh
