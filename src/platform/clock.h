#pragma once
// The monotonic clock at the coarse resolution (a few milliseconds) that the
// run's intervals and waits need: read without a system call.
#include <time.h>

namespace mesh {

inline timespec coarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now;
}

inline long millisecondsSince(const timespec& then) {
  const timespec now = coarseNow();
  return (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

}  // namespace mesh
