#pragma once
// Text to number: the number a text starts with, in its precision class.
#include <string_view>

namespace mesh {

/// The number at the start of `text` in its precision class (16-bit integer,
/// 32-bit integer, single or double), 0 when the text does not start with one.
long double textToNumber(std::string_view text);

}  // namespace mesh
