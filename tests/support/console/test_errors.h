#pragma once
// For tests: the code of the run-time error an operation raises.
#include <functional>
#include <ostream>

#include "console/run_end.h"

namespace mesh {
/// Failures show the number the report would.
inline void PrintTo(ErrorCode code, std::ostream* out) { *out << errorNumber(code); }
}  // namespace mesh

namespace mesh::testing {

/// The code of the run-time error that `body` raises, ErrorCode::None when none.
inline ErrorCode errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunError& error) {
    return error.code;
  }
  return ErrorCode::None;
}

}  // namespace mesh::testing
