#pragma once
#include <string>
#include <string_view>

namespace mesh {

/// The description of the error report: a short text for the code, and the
/// file concerned (as built) when there is one; for a missing catalogue, an
/// existing output file and a drive not mapped under /mnt, a second line (after
/// CR LF) says what to do. Empty when none is known.
std::string errorDescription(int code, std::string_view file);

}  // namespace mesh
