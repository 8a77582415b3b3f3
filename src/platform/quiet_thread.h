#pragma once
// Work on a thread of its own that the console's signals never reach: they
// stay the main thread's, which takes them in at its steps as ever.
#include <functional>
#include <thread>

namespace mesh {

/// Starts `work` on a new thread with every asynchronous signal blocked (the
/// faults of its own instructions still reach it). The caller joins it.
std::thread startQuietThread(std::function<void()> work);

}  // namespace mesh
