#pragma once
#include <string>
#include <string_view>

namespace mesh {

/// The description line of the error report: a short text for the code, and
/// the file concerned (as built) when there is one. Empty when none is known.
std::string errorDescription(int code, std::string_view file);

}  // namespace mesh
