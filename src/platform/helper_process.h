#pragma once
// A copy of this program started beside the run, for work that must not
// share the run's address space, and what it writes back on a pipe.
#include <cstddef>
#include <string>

namespace mesh {

struct HelperProcess {
  int pid = -1;
  int output = -1;  ///< the pipe's end the helper's standard output writes to
};

/// Starts `program` (this program's own file) with the one argument `argument`: its
/// standard output a pipe to `helper.output`, its input and standard error
/// /dev/null, no signal blocked or ignored. 0 or the errno of the failure
/// (nothing started).
int startHelperProcess(const char* program, const char* argument, HelperProcess& helper);
/// What the helper writes until it ends: true only when it wrote at most
/// `limit` bytes and exited with status 0 within `seconds`. A helper still
/// running then, or whose bytes are not wanted, is killed. The helper is
/// reaped either way. A console signal that cuts the wait short gives false.
bool helperAnswer(HelperProcess& helper, std::string& answer, size_t limit, int seconds);
/// Kills and reaps a helper whose answer is no longer wanted; nothing when none runs.
void stopHelperProcess(HelperProcess& helper);

}  // namespace mesh
