#pragma once
// For tests: the code of the run-time error an operation raises.
#include <functional>

#include "console/run_end.h"

namespace mesh::testing {

/// The code of the run-time error that `body` raises, 0 when none.
inline int errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunError& error) {
    return error.code;
  }
  return 0;
}

}  // namespace mesh::testing
